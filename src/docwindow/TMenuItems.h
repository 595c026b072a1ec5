#pragma once

#include <map>

#include <QAction>
#include <QMenu>
#include <QPointer>

// The menu items by command id, filled where the menus are built. Every
// lookup of an item goes through here: an item's place in its menu differs
// between key sets and is never used to find it.
class TMenuItems {
public:
    void Add(int command, QAction* item) { items[command] = item; }

    QAction* Find(int command) const
    {
        const auto found = items.find(command);
        return found == items.end() ? nullptr : found->second.data();
    }

    // The popup that holds the command's item.
    QMenu* PopupOf(int command) const
    {
        QAction* item = Find(command);
        return item ? qobject_cast<QMenu*>(item->parent()) : nullptr;
    }

private:
    std::map<int, QPointer<QAction>> items;
};

// The main window that builds the menus; a document window inside it finds
// its items through it.
class TMenuOwner {
public:
    virtual const TMenuItems& MenuItems() const = 0;

protected:
    ~TMenuOwner() = default;
};

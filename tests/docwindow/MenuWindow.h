#pragma once

#include <map>
#include <vector>

#include <QAction>
#include <QMainWindow>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>

#include "docwindow/TMenuItems.h"
#include "docwindow/TWaveWindow.h"
#include "resources/MainMenu.h"

// A main window with a document area whose menus are the frame's, item for
// item (separators included), known by command; an item hands its command
// to the active document window, as the frame's do.
class TMenuWindow : public QMainWindow, public TMenuOwner {
public:
    TMenuWindow()
    {
        area = new QMdiArea;
        setCentralWidget(area);
        for (const TMenuPopupResource& popupResource : MainMenuResource()) {
            QMenu* popup = menuBar()->addMenu(QString::fromUtf8(popupResource.text));
            popups.push_back(popup);
            for (const TMenuItemResource& item : popupResource.items) {
                if (item.flags & MF::Separator) {
                    popup->addSeparator();
                    continue;
                }
                QAction* action = popup->addAction(QString::fromUtf8(item.text));
                action->setEnabled(!(item.flags & MF::Greyed));
                action->setCheckable((item.flags & MF::Checked) != 0);
                action->setChecked((item.flags & MF::Checked) != 0);
                items[item.command] = action;
                menuItems.Add(item.command, action);
                const int command = item.command;
                QObject::connect(action, &QAction::triggered, [this, command] {
                    if (auto* window = dynamic_cast<TWaveWindow*>(area->activeSubWindow()))
                        window->HandleCommand(command);
                });
            }
        }
    }
    const TMenuItems& MenuItems() const override { return menuItems; }

    QMdiArea* area = nullptr;
    TMenuItems menuItems;
    std::vector<QMenu*> popups;
    std::map<int, QAction*> items;
};

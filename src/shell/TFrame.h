#pragma once

#include <map>
#include <string>
#include <vector>

#include <QMainWindow>

#include "foundation/TApplicationBase.h"
#include "platform/gui/TCommandTarget.h"

class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QAction;
class TWaveWindow;

// The main window: document windows in its client area, the menu bar, the
// accelerators, and the transport bar along the bottom edge.
class TFrame : public QMainWindow, public TWindowBase, public TCommandTarget {
    Q_OBJECT

public:
    explicit TFrame(const std::string& title);
    ~TFrame() override;

    TApplicationBase* Application() const override { return TheApplication; }
    const char* ClassName() const { return "TFrame"; }

    // Offers the command to the active document window, then to the frame.
    void DispatchCommand(int command);
    // The frame's own commands.
    bool HandleCommand(int command) override;

    QMdiArea* Client() const { return client; }
    QWidget* Bar() const { return bar; }
    QMenu* Popup(int position) const;
    QAction* PopupAction(int position) const;
    QAction* MenuItem(int command) const;
    // The active document window as a command target, or nullptr.
    TCommandTarget* ActiveDocumentWindow() const;
    // Asks every document window whether it may close.
    bool CanCloseChildren();
    // A new document window, empty or over a file; nullptr when it failed
    // (the reason has been shown).
    TWaveWindow* NewDocument();
    TWaveWindow* OpenFile(const std::string& path);
    void GreyAllMenus();
    void EnableAllMenus();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildMenu();
    void BuildAccelerators();
    TWaveWindow* Adopt(TWaveWindow* window);

    QMdiArea* client;
    QWidget* bar;
    std::vector<QMenu*> popups;
    std::map<int, QAction*> items;
    bool menusEnabled = false;
};

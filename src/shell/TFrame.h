#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QDialog>
#include <QMainWindow>
#include <QPointer>
#include <QSize>

#include "foundation/TApplicationBase.h"
#include "docwindow/TMenuItems.h"
#include "platform/gui/TCommandTarget.h"
#include "resources/MainMenu.h"

class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QAction;
class QTimer;
class QUrl;
class THelpViewer;
class TTransportBar;
class TWaveWindow;

// The main window: document windows in its client area, the menu bar, the
// accelerators, and the transport bar along the bottom edge.
class TFrame : public QMainWindow, public TWindowBase, public TCommandTarget, public TMenuOwner {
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
    TTransportBar* Bar() const { return bar; }
    // The popup at this place in the bar, for a look at the bar's layout;
    // the frame itself finds its popups and items by command.
    QMenu* Popup(int position) const;
    QAction* PopupAction(int position) const;
    QAction* MenuItem(int command) const;
    const TMenuItems& MenuItems() const override { return items; }
    // The keys in force ("Keys" in the frame's section: Standard, the default, or Classic).
    TKeySet KeySet() const { return keySet; }
    // The active document window as a command target, or nullptr.
    TCommandTarget* ActiveDocumentWindow() const;
    TWaveWindow* ActiveWaveWindow() const;
    // Asks every document window whether it may close.
    bool CanCloseChildren();
    // Asked before the frame closes by its close button: the application's
    // answer whether it may end.
    void SetCloseCheck(std::function<bool()> check) { closeCheck = std::move(check); }
    // A new document window, empty or over a file; nullptr when it failed
    // (the reason has been shown).
    TWaveWindow* NewDocument();
    TWaveWindow* OpenFile(const std::string& path);
    void GreyAllMenus();
    void EnableAllMenus();

    // The play-position timer; each tick goes to every document window.
    QTimer* PlayTimer() const { return playTimer; }
    void TickChildren();
    // Tiling mode: 0 after Cascade and at start, 1 after Tile, 2 after Tile Horizontal.
    int TilingMode() const { return tilingMode; }
    bool KeepTiled() const { return keepTiled; }
    // With "KeepTiled", posts the last tiling again.
    void Retile();
    // Before a popup opens: greys what no document window can use, lists
    // the recent files under the File menu and the document windows under
    // the Window menu.
    void MenuSelected(QMenu* popup);
    void UpdateWindowList();
    // The files opened last, newest first, at most eight ("Recent1" … in
    // the frame's section).
    static std::vector<std::string> RecentFiles();
    // Opens a file of the list; one that is gone is said so and leaves the list.
    void OpenRecent(const std::string& path);
    // The list of every document window, while More Windows… shows it.
    QDialog* WindowsDialog() const { return windowsDialog; }
    // Stores the placement and closes, once every document window agrees.
    void Exit();
    std::unique_ptr<QDialog> MakeAboutBox();
    // How help pages are shown; the desktop's browser unless replaced.
    // For tests: opens help pages in place of the desktop; false: it could not.
    void SetUrlOpener(std::function<bool(const QUrl&)> opener) { urlOpener = std::move(opener); }
    // The in-program viewer, once a help page needed it.
    THelpViewer* HelpViewer() const { return helpViewer; }
    // Whether the desktop has a program for web pages.
    static bool DesktopOpensHtml();

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void changeEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TKeySet keySet = TKeySet::Standard;
    void BuildMenu();
    void BuildAccelerators();
    TWaveWindow* Adopt(TWaveWindow* window);
    void RestorePlacement();
    // No placement stored at all: the editor starts for the first time.
    static bool FirstStart();
    // Once the window's borders are known, the restored outer size becomes the inner one less them.
    void TakeBordersOffRestoredSize();
    // Stores the outer placement, the normal one of a maximised frame, and whether it is maximised.
    void StorePlacement();
    // Follows the outer placement while the frame is neither maximised nor minimised.
    void NoteNormalPlacement();
    // Side by side (Tile) or one above the other (Tile Horizontal).
    // Windows of two thirds of the area, each a title bar below and right of the last.
    // The document windows shown neither minimised nor hidden, in the area's order.
    QList<QMdiSubWindow*> OpenWindows() const;
    void CascadeWindows();
    // Lines minimised windows up along the bottom of the area, row above
    // row; the height their rows take.
    int ArrangeIcons();
    void TileWindows(bool horizontal);
    // After the client area changed from oldArea: windows that filled it
    // fill it again, the others are brought inside it.
    void FitWindows(QSize oldArea);
    void ChildDestroyed();
    void ShowHelp(const char* page);
    // The document windows a list shows: open or minimised, in the area's order.
    QList<QMdiSubWindow*> ListedWindows() const;
    void ShowWindowsDialog();
    static void RememberFile(const std::string& path);
    static void StoreRecentFiles(const std::vector<std::string>& files);
    void UpdateRecentList();

    QMdiArea* client;
    TTransportBar* bar;
    QTimer* playTimer;
    std::vector<QAction*> windowList;
    std::vector<QAction*> recentList;
    QPointer<QDialog> windowsDialog;
    std::function<bool(const QUrl&)> urlOpener;
    THelpViewer* helpViewer = nullptr;
    bool keepTiled = false;
    int tilingMode = 0;
    bool closeApproved = false;
    std::function<bool()> closeCheck;
    // The stored outer size, until the borders are known at the first showing.
    QSize restoredOuter;
    // The outer placement in the normal state, the one before it, for a maximised frame to store.
    QRect normalOuter;
    QRect previousNormalOuter;
    std::vector<QMenu*> popups;
    TMenuItems items;
    bool menusEnabled = false;
};

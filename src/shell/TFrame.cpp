#include "shell/TFrame.h"

#include <algorithm>

#include <QCloseEvent>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QListWidget>
#include <QMimeData>
#include <QGuiApplication>
#include <QKeySequence>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QProcess>
#include <QResizeEvent>
#include <QShortcut>
#include <QStandardPaths>
#include <QStyle>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include "docwindow/TWaveWindow.h"
#include "foundation/Profile.h"
#include "foundation/TError.h"
#include "foundation/TTime.h"
#include "platform/FileServices.h"
#include "platform/gui/AppIcons.h"
#include "platform/gui/TDialogBuilder.h"
#include "shell/HelpPages.h"
#include "shell/TTransportBar.h"
#include "resources/Commands.h"
#include "resources/DialogTemplates.h"
#include "shell/TFileDialogResize.h"
#include "resources/MainMenu.h"
#include "resources/StringTable.h"
#include "shell/THelpViewer.h"

namespace {

// The target may be the subwindow itself or the widget inside it, and the subwindow is tried
// first. A null window, or one where neither is a target, gives null, so callers must test the
// result.
TCommandTarget* TargetOf(QMdiSubWindow* window)
{
    if (!window)
        return nullptr;
    if (auto* target = dynamic_cast<TCommandTarget*>(window))
        return target;
    return dynamic_cast<TCommandTarget*>(window->widget());
}

// The profile section that the reads and writes in this code share; RestorePlacement finds only
// what StorePlacement wrote under the same name.
constexpr const char* Section = "TFrame";

constexpr std::size_t RecentCount = 8;
// The profile keeps texts of at most this many characters.
constexpr std::size_t LongestStoredPath = 254;

// A menu item's text shows "&" itself only doubled.
QString ItemText(QString text)
{
    return text.replace('&', "&&");
}

std::string AbsolutePath(const std::string& path)
{
    return QFileInfo(QString::fromStdString(path)).absoluteFilePath().toStdString();
}

// The screen area a full-screen window's client gets.
QSize FullScreen()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    // The available geometry leaves out desktop panels. Without a primary screen a small fixed
    // size keeps the callers' limits positive.
    return screen ? screen->availableGeometry().size() : QSize(640, 480);
}

// True when enough of the rectangle lies on some screen to grab it.
bool Reachable(const QRect& rect)
{
    // At least this many pixels must show both across and down; a rectangle smaller than that must
    // show whole. On a screen 1920 wide, a window 800 wide at x 1900 shows 20 pixels and is not
    // reachable there.
    constexpr int Grip = 32;
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRect common = screen->availableGeometry().intersected(rect);
        if (common.width() >= std::min(Grip, rect.width()) && common.height() >= std::min(Grip, rect.height()))
            return true;
    }
    // With no screen to compare against, the place is accepted as it stands.
    return QGuiApplication::screens().isEmpty();
}

} // namespace

TFrame::TFrame(const std::string& title)
{
    setWindowTitle(QString::fromStdString(title));
    setObjectName("TFrame");

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);
    client = new QMdiArea(central);
    client->setObjectName("MDIClient");
    layout->addWidget(client, 1);
    bar = new TTransportBar(
        this, [this] { return client->activeSubWindow(); },
        [this](int command) {
            if (ActiveDocumentWindow())
                DispatchCommand(command);
        });
    bar->Clear();
    layout->addWidget(bar, 0);
    setCentralWidget(central);
    setWindowIcon(SonivalIcon());

    // The desktop's keys unless the settings ask for the classic table by name.
    keySet = QString::fromStdString(ReadProfileString(Section, "Keys", "Standard")).trimmed().compare("Classic", Qt::CaseInsensitive) == 0
                 ? TKeySet::Classic
                 : TKeySet::Standard;
    BuildMenu();
    BuildAccelerators();
    // Through every document, in the order they were opened.
    for (const auto& [keys, forward] : {std::pair{QKeySequence(Qt::CTRL | Qt::Key_Tab), true},
                                         std::pair{QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), false},
                                         std::pair{QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab), false}}) {
        auto* shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [this, forward] {
            if (forward)
                client->activateNextSubWindow();
            else
                client->activatePreviousSubWindow();
        });
    }
    setAcceptDrops(true);
    // No narrower than the bar, no lower than the bar and the menu bar.
    setMinimumSize(bar->minimumWidth(), bar->minimumHeight() + menuBar()->sizeHint().height() + 1);
    resize(800, 600);

    keepTiled = ReadProfileInt(Section, "KeepTiled", 0, 0, 1) == 1;
    RestorePlacement();
    SetShowMicroSeconds(ReadProfileInt(Section, "ShowMicroSeconds", 0, 0, 32767) != 0);

    const int frequency = ReadProfileInt(Section, "UpdatePlayPositionFrequency", 4, 1, 20);
    playTimer = new QTimer(this);
    playTimer->setInterval(1000 / frequency);
    connect(playTimer, &QTimer::timeout, this, &TFrame::TickChildren);
    playTimer->start();

    client->viewport()->installEventFilter(this);
    connect(client, &QMdiArea::subWindowActivated, this, [](QMdiSubWindow* window) {
        // The bar shows the document that has become active.
        if (auto* wave = dynamic_cast<TWaveWindow*>(window))
            wave->ActivateDisplay();
    });
}

TFrame::~TFrame()
{
    // No tick may reach TickChildren while the frame's parts are being taken down.
    playTimer->stop();
}

// Tells a profile without any placement from one with an incomplete placement: a single key found
// among the four is enough for false.
bool TFrame::FirstStart()
{
    // Serves as the default and the lower limit, so reading it back means that the key is missing.
    constexpr std::int16_t Absent = -32768;
    for (const char* key : {"X", "Y", "W", "H"})
        if (ReadProfileInt(Section, key, Absent, Absent, 32767) != Absent)
            return false;
    return true;
}

// Applies the stored placement, or a centred one at the first start. It runs before the frame is
// shown, when the border widths are still unknown, so the size set here is provisional.
void TFrame::RestorePlacement()
{
    const QSize screen = FullScreen();
    const auto maxWidth = static_cast<std::int16_t>(std::min(screen.width(), 32767));
    const auto maxHeight = static_cast<std::int16_t>(std::min(screen.height(), 32767));
    // A missing X or W comes back negative and so fails the tests below, which take a position or
    // a size only as a pair. The default 0 for Y and H therefore cannot bring in half a placement.
    const int x = ReadProfileInt(Section, "X", -32768, -1, maxWidth);
    const int y = ReadProfileInt(Section, "Y", 0, -1, maxHeight);
    const int w = ReadProfileInt(Section, "W", -32768, -1, maxWidth);
    const int h = ReadProfileInt(Section, "H", 0, -1, maxHeight);
    if (w >= 0 && h >= 0) {
        // The outer size is used as the inner one for now. Setting restoredOuter marks the
        // correction as pending, and TakeBordersOffRestoredSize carries it out once.
        resize(std::max(w, minimumWidth()), std::max(h, minimumHeight()));
        restoredOuter = QSize(w, h);
    } else if (FirstStart()) {
        // The first start: two thirds of the screen, in its middle.
        const QScreen* primary = QGuiApplication::primaryScreen();
        const QRect available = primary ? primary->availableGeometry() : QRect(0, 0, 640, 480);
        // An available area of 1920 by 1080 gives 1280 by 720, raised to the minimum size where
        // that is larger.
        resize(QSize(available.width() * 2 / 3, available.height() * 2 / 3).expandedTo(minimumSize()));
        QRect placed(QPoint(), frameGeometry().size());
        placed.moveCenter(available.center());
        move(placed.topLeft());
        return;
    }
    // A place off every screen is left to the platform.
    if (x >= 0 && y >= 0 && Reachable(QRect(QPoint(x, y), size())))
        move(x, y);
    // Noted before the frame is maximised below, so that closing it while still maximised stores
    // this placement again and not the screen's size.
    if (w >= 0 && h >= 0)
        normalOuter = QRect(pos(), QSize(w, h));
    // Maximised as it was left; the placement above is the one it returns to.
    if (ReadProfileInt(Section, "Maximized", 0, 0, 1) == 1)
        setWindowState(windowState() | Qt::WindowMaximized);
}

void TFrame::StorePlacement()
{
    // A maximised frame keeps the placement it returns to.
    const bool maximized = isMaximized();
    // The frame geometry includes the borders, which is why restoring has to take them off again.
    // It also stands in when a maximised frame has no normal placement noted.
    const QRect outer = maximized && normalOuter.isValid() ? normalOuter : frameGeometry();
    WriteProfileInt(Section, "Maximized", maximized ? 1 : 0);
    WriteProfileInt(Section, "X", static_cast<std::int16_t>(outer.left()));
    WriteProfileInt(Section, "Y", static_cast<std::int16_t>(outer.top()));
    WriteProfileInt(Section, "W", static_cast<std::int16_t>(outer.width()));
    WriteProfileInt(Section, "H", static_cast<std::int16_t>(outer.height()));
}

// Makes the popups and items from the resource for the chosen key set. The popups are kept in menu
// bar order for Popup, and each command's action is registered in items, through which the other
// methods find an action or its popup.
void TFrame::BuildMenu()
{
    int position = 0;
    for (const TMenuPopupResource& popupResource : MainMenuResource(keySet)) {
        QMenu* popup = menuBar()->addMenu(QString::fromUtf8(popupResource.text));
        popup->setObjectName(QString("popup%1").arg(position));
        popup->setToolTipsVisible(true);
        // A popup's own action is its entry in the menu bar; disabling it greys the whole popup,
        // which GreyAllMenus relies on too.
        popup->menuAction()->setEnabled(!(popupResource.flags & MF::Greyed));
        for (const TMenuItemResource& item : popupResource.items) {
            if (item.flags & MF::Separator) {
                popup->addSeparator();
                continue;
            }
            QAction* action = popup->addAction(QString::fromUtf8(item.text));
            action->setEnabled(!(item.flags & MF::Greyed));
            if (item.flags & MF::Checked) {
                action->setCheckable(true);
                action->setChecked(true);
            }
            // Copied out so that the lambda, which outlives the loop, holds a plain value.
            const int command = item.command;
            connect(action, &QAction::triggered, this, [this, command] { DispatchCommand(command); });
            items.Add(command, action);
        }
        // Enabled states and the window list are brought up to date just before the popup opens.
        connect(popup, &QMenu::aboutToShow, this, [this, popup] { MenuSelected(popup); });
        popups.push_back(popup);
        ++position;
    }
}

void TFrame::BuildAccelerators()
{
    for (const TAcceleratorResource& accelerator : AcceleratorResource(keySet)) {
        auto* shortcut = new QShortcut(QKeySequence(accelerator.key | accelerator.modifiers), this);
        shortcut->setContext(Qt::WindowShortcut);
        const int command = accelerator.command;
        connect(shortcut, &QShortcut::activated, this, [this, command] { DispatchCommand(command); });
        // Qt sends this signal in place of activated when another shortcut in reach has the same
        // keys. Without the connection such a key press would do nothing.
        connect(shortcut, &QShortcut::activatedAmbiguously, this, [this, command] { DispatchCommand(command); });
    }
}

// Positions count from 0 in menu bar order; one out of range gives null.
QMenu* TFrame::Popup(int position) const
{
    return position >= 0 && position < static_cast<int>(popups.size()) ? popups[position] : nullptr;
}

QAction* TFrame::PopupAction(int position) const
{
    QMenu* popup = Popup(position);
    return popup ? popup->menuAction() : nullptr;
}

QAction* TFrame::MenuItem(int command) const
{
    return items.Find(command);
}

TCommandTarget* TFrame::ActiveDocumentWindow() const
{
    return TargetOf(client->activeSubWindow());
}

TWaveWindow* TFrame::ActiveWaveWindow() const
{
    // Narrower than ActiveDocumentWindow: only a subwindow that is itself a wave window counts,
    // not a command target inside another kind of subwindow.
    return dynamic_cast<TWaveWindow*>(client->activeSubWindow());
}

// The document comes first, so it can take over a command that the frame knows as well. A command
// that neither knows is dropped silently, since the frame's answer is not used.
void TFrame::DispatchCommand(int command)
{
    if (TCommandTarget* document = ActiveDocumentWindow()) {
        if (document->HandleCommand(command))
            return;
    }
    HandleCommand(command);
}

bool TFrame::HandleCommand(int command)
{
    switch (command) {
    case CM::FileNew:
        NewDocument();
        Retile();
        return true;
    case CM::FileOpen: {
        std::string path = "*.wav";
        TFileDialogResize dialog(this, DLG::FileOpen, path);
        // A file that fails shows its message; the others still open.
        if (dialog.Execute() == ID::Ok)
            for (const std::string& chosen : dialog.ChosenPaths())
                OpenFile(chosen);
        Retile();
        return true;
    }
    case CM::FileSave:
    case CM::FileSaveAs:
        if (TCommandTarget* document = ActiveDocumentWindow())
            document->HandleCommand(command);
        Retile();
        return true;
    case CM::Exit:
        Exit();
        return true;
    case CM::FileClose:
        if (QMdiSubWindow* active = client->activeSubWindow())
            active->close();
        // A closed window may linger until its deletion comes round.
        if (!client->activeSubWindow() || !client->activeSubWindow()->isVisible())
            GreyAllMenus();
        Retile();
        return true;
    case CM::Cascade:
        tilingMode = 0;
        CascadeWindows();
        return true;
    case CM::Tile:
        tilingMode = 1;
        TileWindows(false);
        return true;
    case CM::TileHorizontal:
        tilingMode = 2;
        TileWindows(true);
        return true;
    case CM::ArrangeIcons:
        ArrangeIcons();
        return true;
    case CM::HelpIndex:
        ShowHelp("index.html");
        return true;
    case CM::UsingHelp:
        ShowHelp("using-help.html");
        return true;
    case CM::About:
        MakeAboutBox()->exec();
        return true;
    case CM::MoreWindows:
        ShowWindowsDialog();
        return true;
    default:
        return false;
    }
}

TWaveWindow* TFrame::Adopt(TWaveWindow* window)
{
    if (window->Status != 0) {
        delete window;
        return nullptr;
    }
    window->SetupWindow();
    window->setWindowIcon(WaveIcon());
    bar->Attach(window, ReadProfileInt(Section, "ShowPositionSamples", 1, 0, 32767) != 0);
    // Counted once the window has left the client's list.
    connect(window, &QObject::destroyed, this, &TFrame::ChildDestroyed, Qt::QueuedConnection);
    // A document saved under a new name is a file the user will look for again.
    connect(window, &QWidget::windowTitleChanged, this, [window] {
        if (!window->FullPath().isEmpty())
            RememberFile(window->FullPath().toStdString());
    });
    client->addSubWindow(window);
    const QRect area = client->viewport()->rect();
    bool alone = true;
    for (QMdiSubWindow* other : client->subWindowList())
        alone = alone && (other == window || !other->isVisible() || other->isMinimized());
    if (alone) {
        // The first document fills the area.
        window->setGeometry(area);
        window->show();
    } else {
        window->resize(std::max(window->minimumSizeHint().width(), client->width() / 2),
                       std::max(window->minimumSizeHint().height(), client->height() / 2));
        window->show();
        // Wherever the area placed it, all of it is in view.
        const QRect placed = window->geometry();
        window->move(std::clamp(placed.x(), 0, std::max(area.width() - placed.width(), 0)),
                     std::clamp(placed.y(), 0, std::max(area.height() - placed.height(), 0)));
    }
    client->setActiveSubWindow(window);
    window->ActivateDisplay();
    EnableAllMenus();
    if (QAction* close = MenuItem(CM::FileClose))
        close->setEnabled(true);
    return window;
}

TWaveWindow* TFrame::NewDocument()
{
    auto* window = new TWaveWindow(nullptr);
    // A window that failed to construct is not given a document; it goes straight to Adopt, which
    // deletes it.
    if (window->Status == 0)
        window->NewDocument();
    return Adopt(window);
}

TWaveWindow* TFrame::OpenFile(const std::string& path)
{
    TWaveWindow* window = Adopt(new TWaveWindow(path.c_str()));
    if (window)
        RememberFile(path);
    return window;
}

std::vector<std::string> TFrame::RecentFiles()
{
    std::vector<std::string> files;
    for (std::size_t i = 1; i <= RecentCount; ++i) {
        const std::string file = ReadProfileString(Section, "Recent" + std::to_string(i), "");
        if (!file.empty() && std::find(files.begin(), files.end(), file) == files.end())
            files.push_back(file);
    }
    return files;
}

void TFrame::StoreRecentFiles(const std::vector<std::string>& files)
{
    // Each write rewrites the settings file: only the entries that changed.
    for (std::size_t i = 0; i < RecentCount; ++i) {
        const std::string key = "Recent" + std::to_string(i + 1);
        const std::string file = i < files.size() ? files[i] : "";
        if (ReadProfileString(Section, key, "") != file && !WriteProfileString(Section, key, file))
            return;
    }
}

void TFrame::RememberFile(const std::string& path)
{
    const std::string full = AbsolutePath(path);
    // A name the profile would cut off could never be opened again from the list.
    if (full.size() > LongestStoredPath || full.find_first_of("\r\n") != std::string::npos)
        return;
    std::vector<std::string> files = RecentFiles();
    std::erase(files, full);
    files.insert(files.begin(), full);
    if (files.size() > RecentCount)
        files.resize(RecentCount);
    StoreRecentFiles(files);
}

void TFrame::OpenRecent(const std::string& path)
{
    if (!FileExists(path)) {
        std::vector<std::string> files = RecentFiles();
        std::erase(files, path);
        StoreRecentFiles(files);
        TError(this).Warning(180, path);
        return;
    }
    OpenFile(path);
    Retile();
}

void TFrame::UpdateRecentList()
{
    QMenu* file = items.PopupOf(CM::FileOpen);
    QAction* exit = MenuItem(CM::Exit);
    if (!file || !exit)
        return;
    for (QAction* action : recentList) {
        file->removeAction(action);
        delete action;
    }
    recentList.clear();
    const std::vector<std::string> files = RecentFiles();
    if (files.empty())
        return;
    // Above the separator before Exit.
    const QList<QAction*> actions = file->actions();
    const qsizetype exitAt = actions.indexOf(exit);
    QAction* before = exitAt > 0 && actions[exitAt - 1]->isSeparator() ? actions[exitAt - 1] : exit;
    recentList.push_back(file->insertSeparator(before));
    for (std::size_t i = 0; i < files.size(); ++i) {
        auto* action = new QAction(QString("&%1 ").arg(i + 1) + ItemText(QString::fromStdString(files[i])), file);
        const std::string path = files[i];
        connect(action, &QAction::triggered, this, [this, path] { OpenRecent(path); });
        file->insertAction(before, action);
        recentList.push_back(action);
    }
}

void TFrame::dragEnterEvent(QDragEnterEvent* event)
{
    // Only files of this computer open; anything else is not taken.
    const QList<QUrl> urls = event->mimeData()->hasUrls() ? event->mimeData()->urls() : QList<QUrl>();
    if (std::any_of(urls.begin(), urls.end(), [](const QUrl& url) { return url.isLocalFile(); }))
        event->acceptProposedAction();
    else
        event->ignore();
}

void TFrame::dropEvent(QDropEvent* event)
{
    if (!event->mimeData()->hasUrls()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    // A file that fails shows its message; the others still open.
    std::vector<std::string> files;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile())
            files.push_back(url.toLocalFile().toStdString());
    // Opened after the drop has ended, so the source is not kept waiting by a message.
    QMetaObject::invokeMethod(
        this,
        [this, files] {
            for (const std::string& file : files)
                OpenFile(file);
            Retile();
        },
        Qt::QueuedConnection);
}

// Asks the windows in turn and stops at the first that refuses, so later ones are not asked. While
// Exit is closing the frame the answer is yes without asking again.
bool TFrame::CanCloseChildren()
{
    if (closeApproved)
        return true;
    for (QMdiSubWindow* window : client->subWindowList()) {
        if (TCommandTarget* target = TargetOf(window); target && !target->CanClose())
            return false;
    }
    return true;
}

void TFrame::GreyAllMenus()
{
    // File stays, and Help, for there is always something to read.
    QMenu* file = items.PopupOf(CM::FileOpen);
    QMenu* help = items.PopupOf(CM::HelpIndex);
    // The File popup is left as it is; of the others only Help ends up enabled. The flag set below
    // tells MenuSelected to disable the document items inside File.
    for (QMenu* popup : popups)
        if (popup != file)
            popup->menuAction()->setEnabled(popup == help);
    menusEnabled = false;
}

void TFrame::EnableAllMenus()
{
    QMenu* file = items.PopupOf(CM::FileOpen);
    for (QMenu* popup : popups)
        if (popup != file)
            popup->menuAction()->setEnabled(true);
    menusEnabled = true;
}

// Runs at each timer tick for all the document windows, not just the active one.
void TFrame::TickChildren()
{
    for (QMdiSubWindow* window : client->subWindowList()) {
        if (TCommandTarget* target = TargetOf(window))
            target->Tick();
    }
}

void TFrame::Retile()
{
    if (!keepTiled || tilingMode == 0)
        return;
    const int command = tilingMode == 1 ? CM::Tile : CM::TileHorizontal;
    // Queued, so the tiling runs after the current event is done, when a window being closed or
    // resized has settled. Going through HandleCommand sets the same mode again and so keeps it.
    QMetaObject::invokeMethod(this, [this, command] { HandleCommand(command); }, Qt::QueuedConnection);
}

bool TFrame::eventFilter(QObject* watched, QEvent* event)
{
    // The viewport already has its new size when this event arrives; the old one is known only
    // from the event. The event is passed on, so the area still does its own work.
    if (watched == client->viewport() && event->type() == QEvent::Resize)
        FitWindows(static_cast<QResizeEvent*>(event)->oldSize());
    return QMainWindow::eventFilter(watched, event);
}

void TFrame::FitWindows(QSize oldArea)
{
    // The area changes after windows were placed in it: at start, when the
    // platform adds the frame's borders or maximises it. A window that
    // filled the area goes on filling it; no other reaches beyond it.
    const QRect area = client->viewport()->rect();
    for (QMdiSubWindow* window : OpenWindows()) {
        if (window->isMaximized())
            continue;
        const QRect placed = window->geometry();
        // An old area of 800 by 600 and a window at 0, 0 with exactly that size means the window
        // filled it. The first resize carries an invalid old size, which must not be compared.
        if (oldArea.isValid() && placed == QRect(QPoint(), oldArea)) {
            window->setGeometry(area);
            continue;
        }
        if (area.contains(placed))
            continue;
        // The window's minimum wins over the area, so a window may still reach out to the right or
        // below. In an area of 600 by 400, a window of 400 by 200 at 300, 100 keeps its size and
        // moves to 200, 100.
        const QSize size = placed.size().boundedTo(area.size()).expandedTo(window->minimumSize());
        window->setGeometry(std::clamp(placed.x(), 0, std::max(area.width() - size.width(), 0)),
                            std::clamp(placed.y(), 0, std::max(area.height() - size.height(), 0)), size.width(),
                            size.height());
    }
}

// Horizontal gives rows of full width, otherwise columns of full height.
void TFrame::TileWindows(bool horizontal)
{
    const QList<QMdiSubWindow*> windows = OpenWindows();
    // The icons of minimised windows keep the bottom of the area.
    QRect area = client->viewport()->rect();
    // The icons are arranged first because the height they take is needed here. At least one pixel
    // remains if they fill the area.
    area.setHeight(std::max(area.height() - ArrangeIcons(), 1));
    if (windows.isEmpty())
        return;
    const auto count = static_cast<int>(windows.size());
    for (int i = 0; i < count; ++i) {
        QMdiSubWindow* window = windows[i];
        // Brought back to normal first, so that the geometry set next applies to a window that is
        // no longer maximised.
        if (window->isMaximized())
            window->showNormal();
        if (horizontal) {
            // Both edges are computed from the whole height, so rounding leaves no gap: 100 pixels
            // for 3 windows give tops 0, 33 and 66 and heights 33, 33 and 34. The columns below
            // work the same way.
            const int top = area.height() * i / count;
            window->setGeometry(0, top, area.width(), area.height() * (i + 1) / count - top);
        } else {
            const int left = area.width() * i / count;
            window->setGeometry(left, 0, area.width() * (i + 1) / count - left, area.height());
        }
    }
}

// The windows that take part in tiling, cascading and fitting. Maximised ones are included; hidden
// ones, such as a closed window awaiting deletion, are not.
QList<QMdiSubWindow*> TFrame::OpenWindows() const
{
    QList<QMdiSubWindow*> windows;
    for (QMdiSubWindow* window : client->subWindowList())
        if (window->isVisible() && !window->isMinimized())
            windows.push_back(window);
    return windows;
}

// Lines up the minimised windows from the bottom left and returns the height their rows take, 0 if
// there are none.
int TFrame::ArrangeIcons()
{
    const QRect area = client->viewport()->rect();
    int rowBottom = area.height();
    int rowHeight = 0;
    int x = 0;
    for (QMdiSubWindow* window : client->subWindowList()) {
        if (!window->isMinimized())
            continue;
        // The test for x above 0 keeps an icon wider than the area from opening a new row when it
        // already stands at the start of one.
        const QSize size = window->size();
        // A full row: the next one stands above it.
        if (x > 0 && x + size.width() > area.width()) {
            rowBottom -= rowHeight;
            rowHeight = 0;
            x = 0;
        }
        window->move(x, rowBottom - size.height());
        rowHeight = std::max(rowHeight, size.height());
        x += size.width();
    }
    // Two rows of 30 in an area of 600 leave rowBottom at 570 and rowHeight at 30, so the result
    // is 30 + 30 = 60.
    return area.height() - rowBottom + rowHeight;
}

void TFrame::CascadeWindows()
{
    const QList<QMdiSubWindow*> windows = OpenWindows();
    if (windows.isEmpty())
        return;
    // Each window keeps two thirds of the area, so that its waveform stays
    // useful; each one steps down and right by a title bar, and the steps
    // start again at the top left when the next would leave the area.
    const QRect area = client->viewport()->rect();
    // The lower limit of 8 keeps the windows apart even if the style reports no title bar height.
    const int step =
        std::max(windows.front()->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, windows.front()), 8);
    int at = 0;
    for (QMdiSubWindow* window : windows) {
        if (window->isMaximized())
            window->showNormal();
        const QSize size = QSize(area.width() * 2 / 3, area.height() * 2 / 3).expandedTo(window->minimumSize());
        // With an area of 900 by 600 and a step of 30, windows are 600 by 400. The seventh stands
        // at 180; the eighth would reach 210 + 400 = 610, so it starts again at 0.
        if (at + size.width() > area.width() || at + size.height() > area.height())
            at = 0;
        window->setGeometry(at, at, size.width(), size.height());
        // Raised in turn so that each covers the one before and leaves its title bar showing; the
        // active window goes on top at the end.
        window->raise();
        at += step;
    }
    if (QMdiSubWindow* active = client->activeSubWindow())
        active->raise();
}

// Arrives queued from the connection in Adopt, so the active window asked for here is one that
// remains.
void TFrame::ChildDestroyed()
{
    QMdiSubWindow* active = client->activeSubWindow();
    if (!active || !active->isVisible()) {
        GreyAllMenus();
        // The bar showed the document that has gone.
        bar->Clear();
    } else {
        Retile();
    }
}

void TFrame::MenuSelected(QMenu* popup)
{
    QMdiSubWindow* active = client->activeSubWindow();
    const bool documentActive = active && active->isVisible();
    if (menusEnabled && !documentActive)
        GreyAllMenus();
    if (!menusEnabled) {
        // Without a document there is nothing to close or save.
        for (const int command : {CM::FileClose, CM::FileSave, CM::FileSaveAs, CM::SaveRegions})
            if (QAction* item = MenuItem(command))
                item->setEnabled(false);
    }
    if (popup == items.PopupOf(CM::FileOpen))
        UpdateRecentList();
    if (popup == items.PopupOf(CM::Cascade))
        UpdateWindowList();
}

QList<QMdiSubWindow*> TFrame::ListedWindows() const
{
    QList<QMdiSubWindow*> windows;
    for (QMdiSubWindow* window : client->subWindowList())
        if (window->isVisible() || window->isMinimized())
            windows.push_back(window);
    return windows;
}

void TFrame::UpdateWindowList()
{
    QMenu* list = items.PopupOf(CM::Cascade);
    if (!list)
        return;
    for (QAction* action : windowList) {
        list->removeAction(action);
        delete action;
    }
    windowList.clear();
    QList<QMdiSubWindow*> windows = ListedWindows();
    if (windows.isEmpty())
        return;
    windowList.push_back(list->addSeparator());
    // Nine by number; the rest through More Windows…. The active window is
    // always among them: past the ninth, it stands ninth.
    constexpr qsizetype Listed = 9;
    const qsizetype active = windows.indexOf(client->activeSubWindow());
    if (active >= Listed)
        windows.swapItemsAt(Listed - 1, active);
    for (qsizetype i = 0; i < std::min(windows.size(), Listed); ++i) {
        QMdiSubWindow* window = windows[i];
        const QString number = QString("&%1 ").arg(i + 1);
        auto* wave = dynamic_cast<TWaveWindow*>(window);
        QAction* action = list->addAction(number + ItemText(wave ? wave->ShownTitle() : window->windowTitle()));
        // Two files of one name: the tip tells them apart.
        if (wave)
            action->setToolTip(wave->FullPath());
        action->setCheckable(true);
        action->setChecked(window == client->activeSubWindow());
        connect(action, &QAction::triggered, this, [this, window = QPointer<QMdiSubWindow>(window)] {
            if (window)
                client->setActiveSubWindow(window);
        });
        windowList.push_back(action);
    }
    if (windows.size() > Listed) {
        QAction* more = list->addAction(QString::fromUtf8("&More Windows\u2026"));
        connect(more, &QAction::triggered, this, [this] { DispatchCommand(CM::MoreWindows); });
        windowList.push_back(more);
    }
}

void TFrame::ShowWindowsDialog()
{
    delete windowsDialog.data();
    const QList<QMdiSubWindow*> windows = ListedWindows();
    if (windows.isEmpty())
        return;
    auto* dialog = new QDialog(this);
    windowsDialog = dialog;
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QString::fromUtf8(LoadMessageString(181)));
    auto* layout = new QVBoxLayout(dialog);
    auto* list = new QListWidget(dialog);
    layout->addWidget(list);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    layout->addWidget(buttons);
    for (QMdiSubWindow* window : windows) {
        auto* wave = dynamic_cast<TWaveWindow*>(window);
        auto* item = new QListWidgetItem(wave ? wave->ShownTitle() : window->windowTitle(), list);
        if (wave)
            item->setToolTip(wave->FullPath());
        if (window == client->activeSubWindow())
            list->setCurrentItem(item);
    }
    QList<QPointer<QMdiSubWindow>> kept;
    for (QMdiSubWindow* window : windows)
        kept.push_back(window);
    connect(list, &QListWidget::itemActivated, dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    connect(dialog, &QDialog::accepted, this, [this, list, kept] {
        const int row = list->currentRow();
        if (row >= 0 && row < kept.size() && kept[row])
            client->setActiveSubWindow(kept[row]);
    });
    dialog->resize(std::max(dialog->sizeHint().width(), 360), dialog->sizeHint().height());
    dialog->open();
}

void TFrame::Exit()
{
    // One document's refusal ends the attempt before anything is stored.
    if (!CanCloseChildren())
        return;
    StorePlacement();
    // The document windows have agreed already; the close query asks no more.
    closeApproved = true;
    close();
    // Cleared because closeCheck may still keep the frame open; a later attempt must ask the
    // documents again.
    closeApproved = false;
}

// The frame is the box's parent and the caller owns it too, so the returned pointer must be
// released before the frame is destroyed. The template for the box must exist, since it is used
// without a test.
std::unique_ptr<QDialog> TFrame::MakeAboutBox()
{
    auto box = std::make_unique<QDialog>(this);
    BuildDialog(*box, *DialogTemplate(DLG::About));
    if (auto* name = DialogItemAs<QLabel>(box.get(), 200))
        name->setText(QCoreApplication::applicationName());
    if (auto* version = DialogItemAs<QLabel>(box.get(), 201))
        version->setText("Version " + QCoreApplication::applicationVersion());
    if (auto* ok = DialogItem(box.get(), ID::Ok))
        connect(static_cast<QPushButton*>(ok), &QPushButton::clicked, box.get(), &QDialog::accept);
    return box;
}

void TFrame::ShowHelp(const char* page)
{
    QString path = FindHelpPage(page);
    // A missing page is reported by the browser.
    if (path.isEmpty())
        path = QCoreApplication::applicationDirPath() + "/../share/doc/sonival/" + page;
    const QUrl url = QUrl::fromLocalFile(path);
    // An opener that has been set replaces the desktop entirely, including the check for a
    // browser. If it returns false, our own viewer takes over.
    const bool opened = urlOpener ? urlOpener(url) : DesktopOpensHtml() && QDesktopServices::openUrl(url);
    if (opened)
        return;
    // No browser here: our own viewer shows the pages.
    if (!helpViewer)
        helpViewer = new THelpViewer(this);
    // The viewer is made at first need and used again for later pages; the frame owns it as its
    // parent.
    helpViewer->Show(url);
}

bool TFrame::DesktopOpensHtml()
{
    // Without a handler for web pages the desktop's opener only complains on
    // standard error and reports success.
    if (QStandardPaths::findExecutable("xdg-open").isEmpty())
        return false;
    const QString query = QStandardPaths::findExecutable("xdg-mime");
    // Without the query tool there is no telling, so the desktop gets the benefit of the doubt.
    if (query.isEmpty())
        return true;
    QProcess process;
    process.start(query, {"query", "default", "text/html"});
    // This also fails if the process could not start. The wait blocks the user interface, hence
    // the limit of 3 seconds, and no answer counts as yes. After a kill, a short wait lets the
    // process end before its object is destroyed.
    if (!process.waitForFinished(3000)) {
        process.kill();
        process.waitForFinished(1000);
        return true;
    }
    // The tool prints the default handler's name; empty output means that none is set.
    return !process.readAllStandardOutput().trimmed().isEmpty();
}

void TFrame::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    // The borders come off first, so that the placement noted next has the corrected size.
    TakeBordersOffRestoredSize();
    NoteNormalPlacement();
    Retile();
}

void TFrame::moveEvent(QMoveEvent* event)
{
    QMainWindow::moveEvent(event);
    TakeBordersOffRestoredSize();
    NoteNormalPlacement();
}

void TFrame::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    // The platform may tell the maximised size before the state: that was
    // never the normal placement.
    if (event->type() == QEvent::WindowStateChange && isMaximized() && previousNormalOuter.isValid() && screen() &&
        normalOuter.contains(screen()->availableGeometry()))
        normalOuter = previousNormalOuter;
}

// Records the outer rectangle only while the frame is visible and in its normal state.
void TFrame::NoteNormalPlacement()
{
    if (!isVisible() || (windowState() & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen)))
        return;
    const QRect outer = frameGeometry();
    if (outer == normalOuter)
        return;
    // One step back is kept for changeEvent. Equal rectangles are skipped above, as a repeated
    // event would otherwise overwrite it with the current placement.
    previousNormalOuter = normalOuter;
    normalOuter = outer;
}

void TFrame::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    TakeBordersOffRestoredSize();
    NoteNormalPlacement();
}

void TFrame::TakeBordersOffRestoredSize()
{
    // The stored size is the outer one: take the borders off it once they
    // are known. A window manager tells them only after the window is
    // mapped, with a move or resize; without borders there is nothing to take.
    // A maximised frame gets its normal size back only when it leaves that state.
    if (!restoredOuter.isValid() || !isVisible() || isMaximized())
        return;
    const QSize borders = frameGeometry().size() - size();
    if (borders.width() <= 0 && borders.height() <= 0)
        return;
    // A stored size of 1000 by 700 with borders of 16 by 39 gives an inner size of 984 by 661. A
    // negative difference counts as no border.
    const QSize inner = (restoredOuter - borders.expandedTo(QSize(0, 0))).expandedTo(minimumSize());
    // Cleared before the resize, which can lead back here through resizeEvent. It also makes the
    // correction happen once, so later sizes chosen by the user stand.
    restoredOuter = QSize();
    resize(inner);
}

void TFrame::focusInEvent(QFocusEvent* event)
{
    QMainWindow::focusInEvent(event);
    // Hands the focus on, so that keys go to the document and not to the frame.
    if (QMdiSubWindow* active = client->activeSubWindow())
        active->setFocus();
}

void TFrame::closeEvent(QCloseEvent* event)
{
    // The check is optional. A refusal keeps the frame open and leaves the stored placement
    // untouched.
    if (closeCheck && !closeCheck()) {
        event->ignore();
        return;
    }
    // The close button and Alt+F4 leave as Exit does, which has stored it already.
    if (!closeApproved)
        StorePlacement();
    event->accept();
}

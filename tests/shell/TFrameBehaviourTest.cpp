/*
 * Drives the main window through its commands, keys, drops and resizes, then checks the visible
 * result: geometry, menu states, stored settings, message boxes and document windows. The tests
 * share one application object; MakeFrame starts its main window anew and gives back the frame to
 * use from then on. A profile folder held by the fixture carries settings from one start to the
 * next within a test, which is how the restart tests work. Layout changes and closes are partly
 * posted, so the tests call DeliverPosted before they read the outcome. Many close their document
 * windows at the end, because the application outlives the test.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QListWidget>
#include <QMimeData>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QTextBrowser>
#include <QToolButton>
#include <QTimer>
#include <QUrl>

#include "docwindow/TWaveWindow.h"
#include "foundation/Profile.h"
#include "playback/TRiffWavePlayer.h"
#include "platform/gui/AppIcons.h"
#include "platform/gui/TDialogBuilder.h"
#include "resources/Commands.h"
#include "shell/HelpPages.h"
#include "shell/TFrame.h"
#include "shell/THelpViewer.h"
#include "shell/TTransportBar.h"
#include "ShellTestApp.h"
#include "support/TRecordingMessageBox.h"
#include "support/TTestWaveOutput.h"

namespace {

// Members are built in the order they are declared and torn down in reverse, so the application
// comes first, then the profile folder, then the recording box. All three exist before SetUp and
// the test body run.
class TFrameBehaviourTest : public testing::Test {
protected:
    void SetUp() override { SharedApp(); }

    // Starts the main window and waits until the platform has shown it, since positions and border
    // sizes read earlier may not be final. Called a second time in a test it acts as a new start
    // of the program with the same settings, so callers take the returned pointer and drop the old
    // one. The wait is an EXPECT because a fatal ASSERT cannot be used in a function that returns
    // a value.
    TFrame* MakeFrame()
    {
        SharedApp().InitMainWindow();
        TFrame* frame = SharedApp().Frame();
        frame->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(frame));
        return frame;
    }

    // Reads one number from the frame's section. The default of -99 tells a key that was not
    // stored from one stored as 0 or -1, and it lies between the bounds of -100 and 32767 passed
    // with it.
    static int Key(const char* key, int absent = -99) { return ReadProfileInt("TFrame", key, absent, -100, 32767); }

    // Made before the recording box, which then stands in for the application's own.
    TEditorApp& app = SharedApp();
    TProfileDir profile;
    TRecordingMessageBox boxes;
};

// Three starts in one profile: the first has no stored placement, the second follows an exit by
// command, the third a close by the window's own button.
TEST_F(TFrameBehaviourTest, FirstStartTakesTwoThirdsOfTheScreenAndExitStoresThePlacementForTheNextStart)
{
    TFrame* frame = MakeFrame();
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_TRUE(frame->testAttribute(Qt::WA_Moved));
    // With 1920 by 1040 available the frame is 1280 by 693, the division rounding down. expandedTo
    // then raises the width and the height separately where the frame's minimum is larger, as on a
    // small screen.
    EXPECT_EQ(frame->size(),
              QSize(available.width() * 2 / 3, available.height() * 2 / 3).expandedTo(frame->minimumSize()));
    // Centred, to the width of the borders the platform adds after the placing.
    const QSize borders = frame->frameGeometry().size() - frame->size();
    // The tolerance adds the border width and height and 2 for rounding in the two integer
    // centres. Borders of 2 and 30 allow a distance of 34, counted as the horizontal plus the
    // vertical offset.
    EXPECT_LE((frame->frameGeometry().center() - available.center()).manhattanLength(),
              borders.width() + borders.height() + 2);

    // A placement unlike the default one, so that a frame restored to it cannot be mistaken for a
    // first start.
    frame->move(30, 40);
    frame->resize(640, 480);
    // A document window that refuses keeps the editor and stores nothing.
    auto* refusing = new TRecordingWindow;
    refusing->mayClose = false;
    frame->Client()->addSubWindow(refusing);
    refusing->show();
    frame->HandleCommand(CM::Exit);
    EXPECT_TRUE(frame->isVisible());
    // Still the default of -99: the placement is written only once the documents have agreed to
    // close, not when the exit is asked for.
    EXPECT_EQ(Key("X"), -99);

    refusing->mayClose = true;
    // Taken before the exit, while the frame is still on the screen. What is stored is the outer
    // rectangle with its borders, not the inner size set by resize.
    const QRect outer = frame->frameGeometry();
    frame->HandleCommand(CM::Exit);
    EXPECT_FALSE(frame->isVisible());
    EXPECT_EQ(Key("X"), outer.left());
    EXPECT_EQ(Key("Y"), outer.top());
    EXPECT_EQ(Key("W"), outer.width());
    EXPECT_EQ(Key("H"), outer.height());
    EXPECT_TRUE(boxes.boxes.empty());

    frame = MakeFrame();
    EXPECT_TRUE(frame->testAttribute(Qt::WA_Moved));
    EXPECT_EQ(frame->frameGeometry(), outer);

    // The close button stores it too.
    frame->move(50, 60);
    frame->resize(700, 500);
    const QRect closed = frame->frameGeometry();
    frame->close();
    EXPECT_FALSE(frame->isVisible());
    // Only the left edge and the width are read as keys here; the comparison after the next start
    // covers the whole rectangle.
    EXPECT_EQ(Key("X"), closed.left());
    EXPECT_EQ(Key("W"), closed.width());
    frame = MakeFrame();
    EXPECT_EQ(frame->frameGeometry(), closed);
}

// A frame left maximised starts maximised, and returns to the placement
// it had before.
TEST_F(TFrameBehaviourTest, TheMaximisedStateIsStoredAndRestoredWithTheNormalPlacement)
{
    TFrame* frame = MakeFrame();
    frame->move(30, 40);
    frame->resize(640, 480);
    // The move and resize have to be settled before the rectangle is read, since it is the
    // reference for the rest of the test.
    DeliverPosted();
    const QRect normal = frame->frameGeometry();
    frame->showMaximized();
    DeliverPosted();
    ASSERT_TRUE(frame->isMaximized());
    // Were the maximised rectangle equal to the normal one, the checks below could not tell which
    // of the two was stored.
    ASSERT_NE(frame->frameGeometry(), normal);
    frame->HandleCommand(CM::Exit);
    EXPECT_EQ(Key("Maximized"), 1);
    // The four keys hold the normal rectangle although the frame was maximised on leaving. Storing
    // the current geometry instead would leave nothing to return to.
    EXPECT_EQ(QRect(Key("X"), Key("Y"), Key("W"), Key("H")), normal);

    // Started again: maximised, and un-maximised where it was.
    frame = MakeFrame();
    DeliverPosted();
    EXPECT_TRUE(frame->isMaximized());
    // Stored again without a change, the placement stays.
    frame->HandleCommand(CM::Exit);
    EXPECT_EQ(Key("Maximized"), 1);
    // The second exit comes from a frame that was never in its normal state during this run. The
    // normal rectangle read at the start must therefore be carried through and written back
    // unchanged.
    EXPECT_EQ(QRect(Key("X"), Key("Y"), Key("W"), Key("H")), normal);
    frame = MakeFrame();
    DeliverPosted();
    ASSERT_TRUE(frame->isMaximized());
    frame->showNormal();
    DeliverPosted();
    EXPECT_FALSE(frame->isMaximized());
    EXPECT_EQ(frame->frameGeometry(), normal);

    // Left in the normal state, it starts in it.
    frame->HandleCommand(CM::Exit);
    EXPECT_EQ(Key("Maximized"), 0);
    frame = MakeFrame();
    EXPECT_FALSE(frame->isMaximized());
    EXPECT_EQ(frame->frameGeometry(), normal);
}

// The first document fills the frame's area; the next ones open in full
// view; several given at start are tiled.
TEST_F(TFrameBehaviourTest, DocumentWindowsOpenInFullView)
{
    TFrame* frame = MakeFrame();
    frame->resize(900, 650);
    DeliverPosted();
    TTempDir dir;
    std::vector<std::string> files;
    for (const char* name : {"a.wav", "b.wav", "c.wav"}) {
        WriteBytes(dir.File(name), WaveFileBytes({}, PatternBytes(1000)));
        files.push_back(dir.File(name));
    }
    // Document windows are placed in viewport coordinates, so the area starts at 0, 0. It is read
    // after the posted resize has been delivered.
    const QRect area = frame->Client()->viewport()->rect();
    QMdiSubWindow* first = frame->OpenFile(files[0]);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->geometry(), area);
    for (int i = 0; i < 4; ++i) {
        // The same file is opened again and again: a further window is given each time, and none
        // may reach past the area even after several have been placed.
        QMdiSubWindow* next = frame->OpenFile(files[1]);
        ASSERT_NE(next, nullptr);
        EXPECT_TRUE(area.contains(next->geometry())) << i;
    }
    // subWindowList returns a list of its own, so closing windows inside the loop does not disturb
    // the iteration. The area has to be empty here for the count of three below to come from
    // OpenFiles alone.
    for (QMdiSubWindow* window : frame->Client()->subWindowList())
        window->close();
    DeliverPosted();

    SharedApp().OpenFiles(files);
    const QList<QMdiSubWindow*> windows = frame->Client()->subWindowList();
    ASSERT_EQ(windows.size(), 3);
    for (QMdiSubWindow* window : windows) {
        // Top edge at 0 and full height for all three means columns side by side, the layout Tile
        // gives.
        EXPECT_EQ(window->y(), 0);
        EXPECT_EQ(window->height(), area.height());
    }
    for (QMdiSubWindow* window : windows)
        window->close();
    DeliverPosted();
}

// When the frame's area changes after the documents were placed (at start
// the platform adds the borders or maximises it): a window that filled it
// fills it again, and no window reaches beyond it.
TEST_F(TFrameBehaviourTest, DocumentWindowsFollowTheAreaTheyWerePlacedIn)
{
    TFrame* frame = MakeFrame();
    frame->resize(900, 650);
    DeliverPosted();
    TTempDir dir;
    WriteBytes(dir.File("a.wav"), WaveFileBytes({}, PatternBytes(1000)));
    QMdiSubWindow* first = frame->OpenFile(dir.File("a.wav"));
    ASSERT_NE(first, nullptr);
    QMdiSubWindow* second = frame->OpenFile(dir.File("a.wav"));
    ASSERT_NE(second, nullptr);
    // Pushed against the right edge, the second window is the one that a narrower frame would cut
    // off, so the first shrink already puts it to the test.
    second->move(frame->Client()->viewport()->width() - second->width(), 0);
    const QSize grown(1000, 700);
    // Two steps down and one up: shrinking has to pull the second window back inside, while the
    // first must follow in both directions.
    for (const QSize size : {QSize(700, 500), QSize(640, 480), grown}) {
        SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
        frame->resize(size);
        DeliverPosted();
        const QRect area = frame->Client()->viewport()->rect();
        EXPECT_EQ(first->geometry(), area);
        EXPECT_TRUE(area.contains(second->geometry()));
    }
    // Grown again, the other window keeps its place and size.
    const QRect kept = second->geometry();
    // Growth by 50 each way separates the two rules: the window that filled the area grows with
    // it, the other has no reason to change and stays as it is.
    frame->resize(grown + QSize(50, 50));
    DeliverPosted();
    EXPECT_EQ(second->geometry(), kept);
    EXPECT_EQ(first->geometry(), frame->Client()->viewport()->rect());
    for (QMdiSubWindow* window : frame->Client()->subWindowList())
        window->close();
    DeliverPosted();
}

// Qt sets WA_Moved on a window that was given a position, so the attribute tells a placement made
// by the frame from one left to the platform. Only a usable X leads to the former in these cases,
// with a missing Y read as 0.
TEST_F(TFrameBehaviourTest, StoredKeysThatDoNotPlaceTheFrame)
{
    const struct {
        const char* what;
        std::vector<std::pair<const char*, int>> keys;
        bool moved;
        QPoint at;
    } cases[] = {
        {"X 0 without Y: the top left corner", {{"X", 0}}, true, {0, 0}},
        {"Y without X: the platform's place", {{"Y", 50}}, false, {}},
        {"X of -1: the platform's place", {{"X", -1}, {"Y", 10}}, false, {}},
        {"off every screen: the platform's place", {{"X", 32000}, {"Y", 32000}, {"W", 400}, {"H", 300}}, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case has its own profile folder; otherwise the X written by the first would still
        // be there for the second, which needs it absent.
        TProfileDir own;
        // Profile numbers are written as 16 bit values, so 32000 is far off the screens yet still
        // fits below the limit of 32767.
        for (const auto& [key, value] : c.keys)
            ASSERT_TRUE(WriteProfileInt("TFrame", key, static_cast<std::int16_t>(value)));
        // The frame is not shown, unlike in MakeFrame, so the position read below is the one it
        // was given and not one altered by the platform.
        SharedApp().InitMainWindow();
        TFrame* frame = SharedApp().Frame();
        EXPECT_EQ(frame->testAttribute(Qt::WA_Moved), c.moved);
        if (c.moved) {
            EXPECT_EQ(frame->pos(), c.at);
        }
    }
}

TEST_F(TFrameBehaviourTest, TooSmallASizeGivesTheMinimumTheBarNeeds)
{
    // A stored 0 counts as a size that was given, and is raised to the minimum. It does not bring
    // back the two thirds of the screen used when the keys are absent.
    WriteProfileInt("TFrame", "W", 0);
    WriteProfileInt("TFrame", "H", 0);
    TFrame* frame = MakeFrame();
    EXPECT_GE(frame->minimumWidth(), frame->Bar()->minimumWidth());
    EXPECT_EQ(frame->size(), frame->minimumSize());
    // The minimum also holds for later changes: Qt bounds a resize to 10 by 10 by the window's
    // minimum size.
    frame->resize(10, 10);
    EXPECT_GE(frame->width(), frame->Bar()->minimumWidth());
}

TEST_F(TFrameBehaviourTest, PlayPositionTimerIntervalFromTheFrequency)
{
    const struct {
        int frequency; // 0: no key
        // Milliseconds, from 1000 divided by the frequency and rounded down: 7 gives 142 and 3
        // gives 333. A frequency of 30000 gives the same 50 as 20, the shortest interval, and 0
        // gives 1000 as a frequency of 1 would. The row with -1 writes no key and shows the
        // default of 250.
        int interval;
    } cases[] = {{-1, 250}, {20, 50}, {0, 1000}, {7, 142}, {3, 333}, {30000, 50}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frequency);
        // A fresh folder for each row, so the row without a key does not find one from another
        // row.
        TProfileDir own;
        if (c.frequency != -1)
            WriteProfileInt("TFrame", "UpdatePlayPositionFrequency", static_cast<std::int16_t>(c.frequency));
        SharedApp().InitMainWindow();
        EXPECT_EQ(SharedApp().Frame()->PlayTimer()->interval(), c.interval);
        EXPECT_TRUE(SharedApp().Frame()->PlayTimer()->isActive());
    }
}

TEST_F(TFrameBehaviourTest, EachTickReachesEveryDocumentWindow)
{
    TFrame* frame = MakeFrame();
    auto* first = new TRecordingWindow;
    auto* second = new TRecordingWindow;
    for (TRecordingWindow* window : {first, second}) {
        frame->Client()->addSubWindow(window);
        window->show();
    }
    // The ticks are called directly and the event loop is not run in between, so a timer cannot
    // add to the counts and exactly two are expected.
    frame->TickChildren();
    frame->TickChildren();
    EXPECT_EQ(first->ticks, 2);
    EXPECT_EQ(second->ticks, 2);
}

// Each window spans the client's width and they lie one above the other.
bool TiledHorizontally(TFrame* frame)
{
    // The list comes in creation order, so the windows must lie from top to bottom in the order
    // they were made. An empty list or a single full-width window also counts as tiled; callers
    // check the number of windows where that matters. Heights and gaps are not looked at.
    const QList<QMdiSubWindow*> windows = frame->Client()->subWindowList();
    const int width = frame->Client()->viewport()->width();
    for (qsizetype i = 0; i < windows.size(); ++i) {
        if (windows[i]->geometry().width() != width || windows[i]->x() != 0)
            return false;
        if (i > 0 && windows[i]->y() <= windows[i - 1]->y())
            return false;
    }
    return true;
}

TEST_F(TFrameBehaviourTest, KeepTiledRetilesAfterTileHorizontalNotAfterCascade)
{
    // Written before the frame is made, so that the frame finds the setting when it starts.
    WriteProfileInt("TFrame", "KeepTiled", 1);
    TFrame* frame = MakeFrame();
    EXPECT_TRUE(frame->KeepTiled());
    frame->HandleCommand(CM::FileNew);
    frame->HandleCommand(CM::TileHorizontal);
    // The mode is remembered after the command, 2 for horizontal tiling and 0 after Cascade. It
    // decides whether a window opened later causes the layout to be made again.
    EXPECT_EQ(frame->TilingMode(), 2);
    frame->HandleCommand(CM::FileNew);
    // Retiling is posted: the new window waits for it.
    EXPECT_FALSE(TiledHorizontally(frame));
    DeliverPosted();
    // Checked before the layout, because one window alone would pass as tiled.
    EXPECT_EQ(frame->Client()->subWindowList().size(), 2);
    EXPECT_TRUE(TiledHorizontally(frame));

    frame->HandleCommand(CM::Cascade);
    EXPECT_EQ(frame->TilingMode(), 0);
    frame->HandleCommand(CM::FileNew);
    DeliverPosted();
    EXPECT_FALSE(TiledHorizontally(frame));

    // Tile puts them side by side.
    frame->HandleCommand(CM::Tile);
    const QList<QMdiSubWindow*> windows = frame->Client()->subWindowList();
    for (qsizetype i = 0; i < windows.size(); ++i) {
        EXPECT_EQ(windows[i]->height(), frame->Client()->viewport()->height());
        EXPECT_EQ(windows[i]->y(), 0);
    }
}

// Cascade keeps each window at two thirds of the area, inside it, each a
// step below and right of the one before.
TEST_F(TFrameBehaviourTest, CascadeKeepsWindowsAUsefulSize)
{
    TFrame* frame = MakeFrame();
    frame->resize(900, 650);
    for (int i = 0; i < 3; ++i)
        frame->HandleCommand(CM::FileNew);
    DeliverPosted();
    frame->HandleCommand(CM::Cascade);
    const QRect area = frame->Client()->viewport()->rect();
    const QList<QMdiSubWindow*> windows = frame->Client()->subWindowList();
    ASSERT_EQ(windows.size(), 3);
    for (qsizetype i = 0; i < windows.size(); ++i) {
        SCOPED_TRACE(i);
        // In an area 900 wide each window is at least 600 wide. As all must also lie inside the
        // area, the steps of the whole cascade have to fit in the remaining third.
        EXPECT_GE(windows[i]->width(), area.width() * 2 / 3);
        EXPECT_GE(windows[i]->height(), area.height() * 2 / 3);
        EXPECT_TRUE(area.contains(windows[i]->geometry()));
        if (i > 0) {
            EXPECT_GT(windows[i]->x(), windows[i - 1]->x());
            EXPECT_GT(windows[i]->y(), windows[i - 1]->y());
        }
    }
    for (QMdiSubWindow* window : windows)
        window->close();
    DeliverPosted();
}

// Arrange Icons lines the minimised windows up along the bottom; Tile does
// it too and tiles the others above them.
TEST_F(TFrameBehaviourTest, IconsAlongTheBottomAndTilingAboveThem)
{
    TFrame* frame = MakeFrame();
    frame->resize(900, 650);
    for (int i = 0; i < 4; ++i)
        frame->HandleCommand(CM::FileNew);
    DeliverPosted();
    const QList<QMdiSubWindow*> windows = frame->Client()->subWindowList();
    ASSERT_EQ(windows.size(), 4);
    // The second and the fourth are minimised, so icons and open windows alternate in the list and
    // the layout cannot rely on their being neighbours.
    windows[1]->showMinimized();
    windows[3]->showMinimized();
    DeliverPosted();
    const QRect area = frame->Client()->viewport()->rect();
    frame->HandleCommand(CM::ArrangeIcons);
    EXPECT_EQ(windows[1]->geometry().bottom(), area.bottom());
    EXPECT_EQ(windows[1]->x(), 0);
    EXPECT_EQ(windows[3]->geometry().bottom(), area.bottom());
    // QRect::right is the last column inside the rectangle, so adding 1 gives the first free
    // column: the icons touch without overlapping.
    EXPECT_EQ(windows[3]->x(), windows[1]->geometry().right() + 1);

    // Moved off the row first, so that its return to the bottom is the work of Tile and not left
    // over from Arrange Icons.
    windows[1]->move(300, 100);
    frame->HandleCommand(CM::Tile);
    EXPECT_EQ(windows[1]->geometry().bottom(), area.bottom());
    for (QMdiSubWindow* tiled : {windows[0], windows[2]}) {
        EXPECT_EQ(tiled->y(), 0);
        EXPECT_LT(tiled->geometry().bottom(), windows[1]->y());
    }
    for (QMdiSubWindow* window : windows)
        window->close();
    DeliverPosted();
}

TEST_F(TFrameBehaviourTest, WithoutKeepTiledNothingIsRetiled)
{
    TFrame* frame = MakeFrame();
    frame->HandleCommand(CM::FileNew);
    frame->HandleCommand(CM::TileHorizontal);
    frame->HandleCommand(CM::FileNew);
    DeliverPosted();
    // The same steps as in the KeepTiled test with the key left out: the window opened last keeps
    // its own place even after the posted work is done.
    EXPECT_FALSE(TiledHorizontally(frame));
}

TEST_F(TFrameBehaviourTest, ClosingTheLastWindowGreysTheMenusAndCloseWhenTheFileMenuOpens)
{
    TFrame* frame = MakeFrame();
    frame->HandleCommand(CM::FileNew);
    // Positions count the popups of the menu bar from the left. With a document open all ten are
    // enabled; without one only the first and the last are, since their commands need no document.
    for (int position = 0; position <= 9; ++position)
        EXPECT_TRUE(frame->PopupAction(position)->isEnabled()) << position;
    EXPECT_TRUE(frame->MenuItem(CM::FileClose)->isEnabled());

    frame->HandleCommand(CM::FileClose);
    DeliverPosted();
    EXPECT_TRUE(frame->Client()->subWindowList().isEmpty());
    for (int position = 0; position <= 9; ++position)
        EXPECT_EQ(frame->PopupAction(position)->isEnabled(), position == 0 || position == 9) << position;
    // The state of the File items is worked out as the menu opens. Emitting the signal runs that
    // step without putting a menu on the screen.
    emit frame->Popup(0)->aboutToShow();
    EXPECT_FALSE(frame->MenuItem(CM::FileClose)->isEnabled());

    // A file opened and closed: nothing to close or save without a document.
    TTempDir dir;
    WriteBytes(dir.File("a.wav"), WaveFileBytes({}, PatternBytes(1000)));
    ASSERT_NE(frame->OpenFile(dir.File("a.wav")), nullptr);
    DeliverPosted();
    emit frame->Popup(0)->aboutToShow();
    // Shows the item enabled while the document is open, so that finding it disabled further down
    // is a real change.
    EXPECT_TRUE(frame->MenuItem(CM::FileSaveAs)->isEnabled());
    frame->HandleCommand(CM::FileClose);
    DeliverPosted();
    // The window goes as the event loop would delete it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    DeliverPosted();
    emit frame->Popup(0)->aboutToShow();
    for (const int command : {CM::FileClose, CM::FileSave, CM::FileSaveAs})
        EXPECT_FALSE(frame->MenuItem(command)->isEnabled()) << command;
    EXPECT_TRUE(frame->MenuItem(CM::FileOpen)->isEnabled());
    // The bar shows no document's figures.
    for (int id = TTransportBar::SampleStart; id <= TTransportBar::Length; ++id)
        EXPECT_EQ(frame->Bar()->Field(id)->text(), "") << id;
    EXPECT_TRUE(boxes.boxes.empty());
}

// The Window menu lists the documents, nine by number, the rest through
// More Windows….
TEST_F(TFrameBehaviourTest, TheWindowMenuListsTheDocumentWindows)
{
    TFrame* frame = MakeFrame();
    QMenu* const menu = frame->Popup(8);
    // The length of the menu before any document is listed. The later counts and positions build
    // on it, because the list is appended after the fixed items.
    const qsizetype items = menu->actions().size();
    TWaveWindow* first = frame->NewDocument();
    TWaveWindow* second = frame->NewDocument();
    ASSERT_TRUE(first && second);
    emit menu->aboutToShow();
    QList<QAction*> actions = menu->actions();
    // Three more: a separator and one item for each of the two documents.
    ASSERT_EQ(actions.size(), items + 3);
    EXPECT_TRUE(actions[items]->isSeparator());
    // Each by the title it shows, with its folder as the tip.
    EXPECT_EQ(actions[items + 1]->text(), "&1 " + first->ShownTitle());
    EXPECT_EQ(actions[items + 2]->text(), "&2 " + second->ShownTitle());
    EXPECT_TRUE(first->ShownTitle().startsWith("noname"));
    EXPECT_EQ(actions[items + 1]->toolTip(), first->FullPath());
    // The document made last is the active one, and the check mark follows the active window.
    EXPECT_TRUE(actions[items + 2]->isChecked());
    EXPECT_NE(first->ShownTitle(), second->ShownTitle());

    actions[items + 1]->trigger();
    EXPECT_EQ(frame->Client()->activeSubWindow(), first);
    // Shown again, the list is rebuilt rather than added to.
    emit menu->aboutToShow();
    actions = menu->actions();
    ASSERT_EQ(actions.size(), items + 3);
    EXPECT_TRUE(actions[items + 1]->isChecked());
    EXPECT_FALSE(first->windowIcon().isNull());
    // The File menu lists no windows.
    emit frame->Popup(0)->aboutToShow();
    for (QAction* action : frame->Popup(0)->actions())
        EXPECT_FALSE(action->text().startsWith("&1 ")) << action->text().toStdString();

    // Ten: nine by number, then More Windows…, whose list holds every one.
    std::vector<TWaveWindow*> all = {first, second};
    while (all.size() < 10)
        all.push_back(frame->NewDocument());
    emit menu->aboutToShow();
    actions = menu->actions();
    // Eleven more: the separator, nine numbered documents and the item that opens the full list.
    ASSERT_EQ(actions.size(), items + 11);
    // The active one, the tenth, stands ninth: it is always listed, checked.
    EXPECT_EQ(actions[items + 9]->text(), "&9 " + all[9]->ShownTitle());
    EXPECT_TRUE(actions[items + 9]->isChecked());
    EXPECT_EQ(actions[items + 10]->text().toStdString(), "&More Windows\u2026");
    EXPECT_FALSE(frame->WindowsDialog());
    actions[items + 10]->trigger();
    QDialog* dialog = frame->WindowsDialog();
    ASSERT_TRUE(dialog && dialog->isVisible());
    EXPECT_EQ(dialog->windowTitle(), "Select Window");
    auto* list = dialog->findChild<QListWidget*>();
    ASSERT_TRUE(list);
    ASSERT_EQ(list->count(), 10);
    EXPECT_EQ(list->item(9)->text(), all[9]->ShownTitle());
    // The active one is where the list starts; Enter on another activates it.
    EXPECT_EQ(list->currentRow(), 9);
    // The list starts on row 9. Home goes to row 0, Down to row 1, and Return picks that row,
    // which is the second document.
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Home);
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_EQ(frame->Client()->activeSubWindow(), all[1]);
    DeliverPosted();
    // Both a dialog that is gone and one that is only hidden are accepted.
    EXPECT_FALSE(frame->WindowsDialog() && frame->WindowsDialog()->isVisible());
    emit menu->aboutToShow();
    // The active document now stands among the first nine, so the ninth place goes back to the
    // ninth document instead of being lent to the tenth.
    EXPECT_EQ(menu->actions()[items + 9]->text(), "&9 " + all[8]->ShownTitle());
    for (TWaveWindow* window : all)
        window->close();
    DeliverPosted();
}

TEST_F(TFrameBehaviourTest, SaveAndSaveAsReachingTheFrameGoToTheActiveDocumentWindow)
{
    TFrame* frame = MakeFrame();
    frame->HandleCommand(CM::FileSave); // none active: nothing happens
    auto* window = new TRecordingWindow;
    frame->Client()->addSubWindow(window);
    window->show();
    frame->Client()->setActiveSubWindow(window);
    frame->HandleCommand(CM::FileSave);
    frame->HandleCommand(CM::FileSaveAs);
    // Both commands arrive at the window in the order given, and the one sent before a window
    // existed is not kept for later.
    EXPECT_EQ(window->commands, (std::vector<int>{CM::FileSave, CM::FileSaveAs}));
}

TEST_F(TFrameBehaviourTest, HelpCommandsOpenOurPages)
{
    TFrame* frame = MakeFrame();
    std::vector<QUrl> opened;
    // Takes the place of the desktop's opener, so no browser starts. Returning true reports the
    // page as opened; the viewer test further down returns false to get the other path.
    frame->SetUrlOpener([&opened](const QUrl& url) {
        opened.push_back(url);
        return true;
    });
    frame->HandleCommand(CM::HelpIndex);
    frame->HandleCommand(CM::UsingHelp);
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_TRUE(opened[0].isLocalFile());
    EXPECT_TRUE(opened[0].toLocalFile().endsWith("/index.html"));
    EXPECT_TRUE(opened[1].toLocalFile().endsWith("/using-help.html"));
    // From the build folder the pages made there are found.
    EXPECT_TRUE(QFileInfo(opened[0].toLocalFile()).isFile());
}

// Needs no frame, since the folders are passed in. The pages are added one at a time: with none
// the answer is empty, with only the generated one that is found, and with both the installed one
// wins.
TEST(HelpPages, InstalledPagesFirstThenTheBuildFolders)
{
    TTempDir prefix;
    TTempDir generated;
    const QString bin = QString::fromStdString(prefix.File("bin"));
    QDir().mkpath(bin);
    // The installed pages are looked for relative to the program's folder, so bin and share stand
    // side by side under one prefix.
    const QString installed = QString::fromStdString(prefix.File("share/doc/sonival"));
    const QString tree = QString::fromStdString(generated.File("help"));
    QDir().mkpath(installed);
    QDir().mkpath(tree);
    const QString generatedDir = QString::fromStdString(generated.Path());

    EXPECT_EQ(FindHelpPage("index.html", bin, generatedDir), "");
    WriteBytes(tree.toStdString() + "/index.html", {'x'});
    // The canonical path resolves links, which a temporary folder may contain. It is empty for a
    // file that does not exist, so the page has to be written before the expected value is formed.
    EXPECT_EQ(FindHelpPage("index.html", bin, generatedDir), QFileInfo(tree + "/index.html").canonicalFilePath());
    WriteBytes(installed.toStdString() + "/index.html", {'x'});
    EXPECT_EQ(FindHelpPage("index.html", bin, generatedDir),
              QFileInfo(installed + "/index.html").canonicalFilePath());
    // Neither folder holds this page, and an empty generated folder name is accepted as having
    // nothing to offer.
    EXPECT_EQ(FindHelpPage("using-help.html", bin, ""), "");
}

TEST_F(TFrameBehaviourTest, AboutBoxShowsNameAndVersion)
{
    TFrame* frame = MakeFrame();
    std::unique_ptr<QDialog> box = frame->MakeAboutBox();
    EXPECT_EQ(box->windowTitle(), "About Sonival");
    EXPECT_EQ(DialogItemAs<QLabel>(box.get(), 200)->text(), "Sonival");
    EXPECT_EQ(DialogItemAs<QLabel>(box.get(), 201)->text(), "Version 1.1");
    QString text;
    // The text of all labels is joined, so the licence line may stand in whichever label the
    // dialog uses, as long as it is whole in one of them.
    for (const QLabel* label : box->findChildren<QLabel*>())
        text += label->text() + ' ';
    EXPECT_TRUE(text.contains("GNU GPL, version 3 or later")) << text.toStdString();
    // exec does not return until the dialog is closed, so the click is queued beforehand and
    // delivered by the loop that exec runs.
    QMetaObject::invokeMethod(DialogItem(box.get(), 1), "click", Qt::QueuedConnection);
    EXPECT_EQ(box->exec(), QDialog::Accepted);
}

TEST_F(TFrameBehaviourTest, IconsAreDrawn)
{
    TFrame* frame = MakeFrame();
    EXPECT_FALSE(frame->windowIcon().isNull());
    for (const QIcon& icon : {SonivalIcon(), WaveIcon()}) {
        const QImage image = icon.pixmap(32, 32).toImage();
        // A pixmap can have a size and still be fully transparent; the opacity of the middle pixel
        // shows that something was painted.
        ASSERT_FALSE(image.isNull());
        // Something is drawn in the middle.
        EXPECT_GT(qAlpha(image.pixel(16, 16)), 0);
    }
}

TEST_F(TFrameBehaviourTest, BarAlongTheBottomAtFullWidth)
{
    TFrame* frame = MakeFrame();
    frame->resize(900, 500);
    QWidget* central = frame->centralWidget();
    TTransportBar* bar = frame->Bar();
    EXPECT_EQ(bar->width(), central->width());
    EXPECT_EQ(bar->geometry().bottom(), central->height() - 1);
    EXPECT_EQ(bar->height(), bar->minimumHeight());
    // bottom is the last row inside the client area, so a difference of 2 leaves one row free
    // above the bar: with the bar at 400 the client ends at 398 and row 399 lies between.
    EXPECT_EQ(frame->Client()->geometry().bottom() + 2, bar->y());
}

// In a frame too narrow for the selection's length beside the buttons, the
// length takes a second row of the bar, whole; a wide frame has one row.
TEST_F(TFrameBehaviourTest, TheSelectionsLengthShowsInANarrowFrameToo)
{
    TFrame* frame = MakeFrame();
    TTransportBar* bar = frame->Bar();
    int oneRow = 0;
    // Wide, narrow and wide again, so that the second row is seen to go away as well as to appear.
    for (const int width : {1400, 700, 1400}) {
        SCOPED_TRACE(width);
        frame->resize(width, 500);
        QApplication::processEvents();
        // The limit of 1000 only sorts the two widths used here; it is not the width at which the
        // bar wraps.
        const bool narrow = width < 1000;
        EXPECT_EQ(bar->LengthWrapped(), narrow);
        if (!narrow)
            oneRow = bar->height();
        for (const int id : {TTransportBar::SelectedSamples, TTransportBar::SelectedTime}) {
            const QRect field = bar->Field(id)->geometry();
            EXPECT_LE(field.right(), bar->width() - 1) << id;
            EXPECT_LE(field.bottom(), bar->height() - 1) << id;
        }
        const QRect end = DialogItem(bar, CM::End)->geometry();
        EXPECT_LE(end.right(), bar->width() - 1);
        EXPECT_EQ(bar->geometry().bottom(), frame->centralWidget()->height() - 1);
    }
    EXPECT_GT(oneRow, 0);
    // Made narrow once more, because the loop ends wide and the height with two rows is still to
    // be compared with that of one.
    frame->resize(700, 500);
    QApplication::processEvents();
    EXPECT_GT(bar->height(), oneRow);
}

} // namespace

namespace {

// Where the desktop cannot open the pages, the program's own viewer shows
// them: its links lead on, and back and forward go between the pages.
TEST_F(TFrameBehaviourTest, HelpWithoutABrowserOpensTheViewer)
{
    TFrame* frame = MakeFrame();
    // Reporting failure for each page makes the frame fall back on its own viewer.
    frame->SetUrlOpener([](const QUrl&) { return false; });
    frame->HandleCommand(CM::HelpIndex);
    THelpViewer* viewer = frame->HelpViewer();
    ASSERT_NE(viewer, nullptr);
    EXPECT_TRUE(viewer->isVisible());
    EXPECT_TRUE(viewer->Browser()->source().toLocalFile().endsWith("/index.html"));
    EXPECT_FALSE(viewer->windowTitle().isEmpty());
    EXPECT_FALSE(viewer->Browser()->toPlainText().isEmpty());
    // The first page has nothing before it; only the second one gives Back somewhere to go.
    EXPECT_FALSE(viewer->BackButton()->isEnabled());

    frame->HandleCommand(CM::UsingHelp);
    // A further help command loads its page into the same viewer, which is what lets the history
    // build up.
    EXPECT_EQ(frame->HelpViewer(), viewer);
    EXPECT_TRUE(viewer->Browser()->source().toLocalFile().endsWith("/using-help.html"));
    EXPECT_TRUE(viewer->BackButton()->isEnabled());
    viewer->BackButton()->click();
    EXPECT_TRUE(viewer->Browser()->source().toLocalFile().endsWith("/index.html"));
    EXPECT_TRUE(viewer->ForwardButton()->isEnabled());
    // A link between our pages is followed in the viewer.
    emit viewer->Browser()->anchorClicked(QUrl("using-help.html"));
    EXPECT_TRUE(viewer->Browser()->source().toLocalFile().endsWith("/using-help.html"));
    viewer->close();
}

// Under the default key set the document window finds the frame's items by
// their commands: Undo is enabled and named after an edit, Pause is checked
// while paused and cleared on resuming.
TEST_F(TFrameBehaviourTest, UnderStandardKeysTheDocumentWindowEnablesAndChecksItsItemsByCommand)
{
    TTestWaveOutput output;
    TFrame* frame = MakeFrame();
    // The shortcut in the Undo text checked below belongs to this key set, so the test stops here
    // under another one.
    ASSERT_EQ(frame->KeySet(), TKeySet::Standard);
    TTempDir dir;
    WriteBytes(dir.File("a.wav"), WaveFileBytes({}, PatternBytes(20000)));
    ASSERT_NE(frame->OpenFile(dir.File("a.wav")), nullptr);
    DeliverPosted();
    TWaveWindow* window = frame->ActiveWaveWindow();
    ASSERT_NE(window, nullptr);
    QAction* undo = frame->MenuItem(CM::EditUndo);
    QAction* pause = frame->MenuItem(CM::Pause);
    ASSERT_TRUE(undo && pause);
    // Runs the step that refreshes a menu's items before it opens. It finds the menu as the item's
    // parent object, so it works only for items whose parent is a QMenu.
    const auto open = [](QAction* item) { emit qobject_cast<QMenu*>(item->parent())->aboutToShow(); };

    frame->DispatchCommand(CM::Play);
    ASSERT_TRUE(window->Player()->IsPlaying());
    frame->DispatchCommand(CM::Pause);
    ASSERT_TRUE(window->Player()->IsPaused());
    // Read without opening the menu: the check mark is set when the player pauses, not when the
    // item is next shown.
    EXPECT_TRUE(pause->isChecked());
    frame->DispatchCommand(CM::Pause);
    EXPECT_FALSE(pause->isChecked());
    window->Player()->Stop();
    DeliverPosted();

    open(undo);
    EXPECT_FALSE(undo->isEnabled());
    // Silence works on a selection, so everything is selected first to give it something to change
    // and Undo something to take back.
    frame->DispatchCommand(CM::SelectAll);
    frame->DispatchCommand(CM::EditSilence);
    open(undo);
    EXPECT_TRUE(undo->isEnabled());
    // The shortcut is part of the item's text, after a tab, and has to be kept when the name of
    // the edit is put in.
    EXPECT_EQ(undo->text(), "&Undo Silence\tCtrl+Z");

    EXPECT_TRUE(boxes.boxes.empty());
}

// Ctrl+Tab and Ctrl+Shift+Tab go through every document, round and round.
TEST_F(TFrameBehaviourTest, CtrlTabGoesThroughEveryDocument)
{
    TFrame* frame = MakeFrame();
    std::vector<TWaveWindow*> windows;
    for (int i = 0; i < 3; ++i)
        windows.push_back(frame->NewDocument());
    const auto Active = [&] { return frame->Client()->activeSubWindow(); };
    ASSERT_EQ(Active(), windows[2]);
    // Starting from the third window, four presses go to 0, 1, 2 and round to 0. The second row
    // takes over at 0 and goes back through 2, 1 and 0 to 2. Four presses among three windows make
    // the wrap visible in each direction.
    for (const auto& [modifiers, order] :
         {std::pair{Qt::KeyboardModifiers(Qt::ControlModifier), std::vector<int>{0, 1, 2, 0}},
          std::pair{Qt::KeyboardModifiers(Qt::ControlModifier | Qt::ShiftModifier), std::vector<int>{2, 1, 0, 2}}}) {
        for (const int expected : order) {
            // The key goes to the widget with the focus, as a real one would, or to the active
            // window if nothing has it. With Shift held Qt reports the Tab key as Key_Backtab.
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : Active(),
                            modifiers & Qt::ShiftModifier ? Qt::Key_Backtab : Qt::Key_Tab, modifiers);
            EXPECT_EQ(Active(), windows[static_cast<std::size_t>(expected)]) << expected;
        }
    }
    for (TWaveWindow* window : windows)
        window->close();
    DeliverPosted();
}

// File lists the eight files opened last, newest first, kept in the
// frame's section of the settings; one picked that is gone is said so and
// leaves the list.
TEST_F(TFrameBehaviourTest, TheFileMenuListsRecentFiles)
{
    TFrame* frame = MakeFrame();
    QMenu* const file = frame->Popup(0);
    const qsizetype items = file->actions().size();
    emit file->aboutToShow();
    // With no recent files, opening the menu adds nothing, not even a separator.
    EXPECT_EQ(file->actions().size(), items);

    TTempDir dir;
    std::vector<std::string> names;
    // Nine files for a list of eight, so the first has to fall off. The second has an ampersand in
    // its name, which a menu would otherwise take as the mark of a shortcut letter.
    for (int i = 0; i < 9; ++i) {
        names.push_back(dir.File("take" + std::to_string(i) + (i == 1 ? "&b" : "") + ".wav"));
        WriteBytes(names.back(), WaveFileBytes({}, PatternBytes(100)));
        ASSERT_NE(frame->OpenFile(names.back()), nullptr);
    }
    // Opened again, a file moves to the top rather than standing twice.
    ASSERT_NE(frame->OpenFile(names[3]), nullptr);
    // After the loop the list runs from 8 down to 1. Opening 3 again lifts it out of the middle to
    // the front, and the other seven keep their order.
    const std::vector<std::string> expected = {names[3], names[8], names[7], names[6],
                                               names[5], names[4], names[2], names[1]};
    EXPECT_EQ(TFrame::RecentFiles(), expected);
    EXPECT_EQ(ReadProfileString("TFrame", "Recent1", ""), names[3]);
    EXPECT_EQ(ReadProfileString("TFrame", "Recent8", ""), names[1]);

    emit file->aboutToShow();
    QList<QAction*> actions = file->actions();
    // Nine more: eight files and one separator.
    ASSERT_EQ(actions.size(), items + 9);
    // The file entries are found by counting back from Exit: entry 1 is nine places before it and
    // entry 8 two places before it.
    const qsizetype exitAt = actions.indexOf(frame->MenuItem(CM::Exit));
    // Above the separator before Exit.
    EXPECT_TRUE(actions[exitAt - 1]->isSeparator());
    EXPECT_TRUE(actions[exitAt - 10]->isSeparator());
    EXPECT_EQ(actions[exitAt - 9]->text().toStdString(), "&1 " + names[3]);
    EXPECT_EQ(actions[exitAt - 2]->text().toStdString(), "&8 " + QString::fromStdString(names[1]).replace("&", "&&").toStdString());

    // Picked, it opens: a window more.
    for (QMdiSubWindow* window : frame->Client()->subWindowList())
        window->close();
    DeliverPosted();
    // Eight places before Exit is entry 2, the file numbered 8. Opening it moves it to the front.
    actions[exitAt - 8]->trigger();
    ASSERT_NE(frame->ActiveWaveWindow(), nullptr);
    EXPECT_EQ(frame->ActiveWaveWindow()->FullPath().toStdString(), names[8]);
    EXPECT_TRUE(boxes.boxes.empty());

    // Gone: a clear message, no window, and off the list.
    ASSERT_EQ(std::remove(names[7].c_str()), 0);
    emit file->aboutToShow();
    actions = file->actions();
    const qsizetype count = frame->Client()->subWindowList().size();
    // Newest first: the one just opened, then the rest as they were.
    ASSERT_EQ(actions[exitAt - 7]->text().toStdString(), "&3 " + names[7]);
    actions[exitAt - 7]->trigger();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, "\"" + names[7] + "\" is no longer there, so it was taken off the list of recent files.");
    EXPECT_EQ(frame->Client()->subWindowList().size(), count);
    const std::vector<std::string> left = TFrame::RecentFiles();
    EXPECT_EQ(left.size(), 7u);
    EXPECT_EQ(std::count(left.begin(), left.end(), names[7]), 0);

    // Saved under another name, the document's new file comes first.
    TWaveWindow* active = frame->ActiveWaveWindow();
    ASSERT_NE(active, nullptr);
    const std::string renamed = dir.File("renamed.wav");
    // Answers the file dialog in code: it fills in the new name and returns true as if the user
    // had confirmed.
    active->SetSaveAsDialog([&](QWidget*, std::string& name) { name = renamed; return true; });
    frame->HandleCommand(CM::FileSaveAs);
    ASSERT_EQ(active->FullPath().toStdString(), renamed);
    EXPECT_EQ(TFrame::RecentFiles().front(), renamed);
    for (QMdiSubWindow* window : frame->Client()->subWindowList())
        window->close();
    DeliverPosted();
}

// Files dropped on the main window open; a file that is no wave file says
// so, and what is not a file of this computer is not taken.
TEST_F(TFrameBehaviourTest, DroppedFilesOpen)
{
    TFrame* frame = MakeFrame();
    TTempDir dir;
    WriteBytes(dir.File("a.wav"), WaveFileBytes({}, PatternBytes(100)));
    WriteBytes(dir.File("b.wav"), WaveFileBytes({}, PatternBytes(100)));
    WriteBytes(dir.File("notes.txt"), {'h', 'i'});
    // Sends the two events of a drag in their order and reports whether the drop was taken. A
    // refused enter ends it at once, as no drop would follow. The mime data is local, which works
    // because sendEvent handles each event before it returns.
    const auto Drag = [&](const QList<QUrl>& urls) {
        QMimeData data;
        data.setUrls(urls);
        const QPoint at = frame->Client()->geometry().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(frame, &enter);
        if (!enter.isAccepted())
            return false;
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(frame, &drop);
        DeliverPosted();
        return drop.isAccepted();
    };
    // A drag with nothing but a web address is refused on entering.
    EXPECT_FALSE(Drag({QUrl("https://example.org/a.wav")}));
    EXPECT_TRUE(frame->Client()->subWindowList().isEmpty());
    // A mixed drop: the two wave files open in the order given, the text file brings up one
    // message without stopping the rest, and the web address is passed over without a message.
    EXPECT_TRUE(Drag({QUrl::fromLocalFile(QString::fromStdString(dir.File("a.wav"))),
                      QUrl::fromLocalFile(QString::fromStdString(dir.File("notes.txt"))), QUrl("https://example.org/c.wav"),
                      QUrl::fromLocalFile(QString::fromStdString(dir.File("b.wav")))}));
    const QList<QMdiSubWindow*> opened = frame->Client()->subWindowList();
    ASSERT_EQ(opened.size(), 2);
    // The cast relies on the windows here all being opened from wave files.
    EXPECT_EQ(static_cast<TWaveWindow*>(opened[0])->FullPath().toStdString(), dir.File("a.wav"));
    EXPECT_EQ(static_cast<TWaveWindow*>(opened[1])->FullPath().toStdString(), dir.File("b.wav"));
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_NE(boxes.boxes[0].text.find("notes.txt"), std::string::npos) << boxes.boxes[0].text;
    for (QMdiSubWindow* window : opened)
        window->close();
    DeliverPosted();
}

} // namespace

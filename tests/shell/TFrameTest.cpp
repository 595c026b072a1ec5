/*
 * Checks the editor's main frame from the outside: its title and menu tree, the key sets chosen by
 * the profile, the route a menu command takes, and the veto a document window has over closing.
 * The frame tests share one application object and get a new main window before each test. A
 * recording document window stands in for a real one: it notes the command numbers it is offered
 * and answers with flags the test sets, so routing shows up as a plain list of numbers. Keys and
 * menu items are compared with literal tables, which must be edited together with the menus. The
 * last test measures window borders without a main frame.
 */
#include <gtest/gtest.h>

#include <span>
#include <string>
#include <utility>
#include <vector>

#include <QAction>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include "platform/gui/WindowMetrics.h"
#include "resources/Commands.h"
#include "shell/TEditorApp.h"
#include "shell/TFrame.h"
#include "support/TRecordingMessageBox.h"
#include "support/WaveFiles.h"

namespace {

// Builds the application on the first call and hands back the same object afterwards. The argument
// data is static because Qt expects argc and argv to stay valid as long as the application object
// exists.
TEditorApp& App()
{
    static int argc = 1;
    static char name[] = "sonival-test";
    static char* argv[] = {name, nullptr};
    static TEditorApp* app = new TEditorApp(argc, argv);
    return *app;
}

// A document window that records the commands it is offered.
class TRecordingDocument final : public QMdiSubWindow, public TCommandTarget {
public:
    // Command numbers in order of arrival. A command is noted before the answer is given, so
    // refused ones are listed too.
    std::vector<int> commands;
    // Answer given to each offered command; false lets the command travel on to the frame.
    bool handles = true;
    // Answer to the close query; false keeps both the document and the editor open.
    bool mayClose = true;

    bool HandleCommand(int command) override
    {
        commands.push_back(command);
        return handles;
    }
    bool CanClose() override { return mayClose; }
};

class TFrameTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The window is made anew here, so a frame pointer taken before this call must not be used
        // after it.
        App().InitMainWindow();
        frame = App().Frame();
        frame->show();
        // Key clicks and focus need a window that is really on screen. The fatal assertion ends
        // the set-up if it does not appear, and the test body is then skipped.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
    }

    // Adds an active document window with keyboard focus. The MDI area owns it, so tests must not
    // delete it.
    TRecordingDocument* AddDocument()
    {
        auto* document = new TRecordingDocument;
        // Closing the window also schedules its deletion, so the returned pointer goes stale once
        // deferred deletes have run.
        document->setAttribute(Qt::WA_DeleteOnClose);
        document->setWidget(new QWidget);
        frame->Client()->addSubWindow(document);
        document->show();
        frame->Client()->setActiveSubWindow(document);
        // ExpectKeys clicks into this inner widget, so the focus goes there and not to the
        // surrounding window.
        document->widget()->setFocus();
        return document;
    }

    TFrame* frame = nullptr;
};

// One expected menu line. For a separator the text and both flags are ignored, as the loop moves
// on after checking the kind.
struct TItem {
    const char* text;
    int command; // 0: separator
    bool enabled;
    bool checked;
};

// One expected menu of the bar. Its enabled flag is independent of its items: Edit is disabled as
// a whole while Cut inside it is enabled.
struct TPopup {
    const char* text;
    bool enabled;
    std::vector<TItem> items;
};

TEST_F(TFrameTest, TitleAndEveryMenuItem)
{
    EXPECT_EQ(frame->windowTitle(), "Sonival 1.1");
    EXPECT_EQ(App().Title(), "Sonival 1.1");
    EXPECT_EQ(ApplicationName, "Sonival");
    EXPECT_EQ(App().MainWindow(), frame);

    // The order matters: an entry's index is its place on the bar and also the number passed to
    // Popup, so File is 0 and Help is 9.
    const std::vector<TPopup> expected = {
        {"&File", true,
         {{"&New\tCtrl+N", 24329, true, false}, {"&Open...\tCtrl+O", 24330, true, false}, {"&Close", 100, false, false},
          {"&Save\tCtrl+S", 24333, false, false}, {"Save &as...", 24334, false, false},
          {"Save &Regions...", 1104, false, false}, {"", 0, true, false}, {"E&xit Sonival", 24340, true, false}}},
        {"&Edit", false,
         {{"&Undo\tCtrl+Z", 24325, false, false}, {"&Redo\tCtrl+Y", 24326, false, false}, {"", 0, true, false},
          {"Cu&t\tCtrl+X", 24320, true, false}, {"&Copy\tCtrl+C", 24321, true, false},
          {"&Paste\tCtrl+V", 24322, true, false}, {"&Delete\tDel", 24323, true, false},
          {"&Silence\tCtrl+Del", 24324, true, false}, {"Select &All\tCtrl+A", 202, true, false},
          {"Select Ra&nge...", 1302, true, false}, {"", 0, true, false}, {"Add &Marker\tM", 1100, true, false},
          {"Add Re&gion\tShift+M", 1150, true, false}, {"Remo&ve Marker", 1151, true, false},
          {"Mar&kers...", 1101, true, false}, {"", 0, true, false}, {"&Empty Clipboard", 201, true, false}}},
        {"Pro&cess", false,
         {{"Fade &In", 1200, true, false}, {"Fade &Out", 1201, true, false}, {"&Gain...", 1202, true, false},
          {"&Normalize...", 1203, true, false}, {"&Crossfade", 1204, true, false}, {"", 0, true, false},
          {"&Snap to Zero Crossings", 1205, true, false}, {"Splice &Fade...", 1206, true, false}}},
        {"&Player", false,
         {{"&Play\tCtrl+P", 300, true, false}, {"&Pa&use\tCtrl+U", 304, false, false},
          {"S&top\tCtrl+T", 301, false, true}, {"Fast For&ward\tCtrl+W", 303, true, false}, {"", 0, true, false},
          {"Select Driver", 306, true, false}}},
        {"&Recorder", false, {{"&Record\tCtrl+R", 400, true, false}}},
        {"P&osition", false,
         {{"&Beginning\tCtrl+B", 500, true, false}, {"&End\tCtrl+E", 501, true, false}, {"", 0, true, false},
          {"&Previous Marker\tCtrl+Left", 1102, true, false}, {"&Next Marker\tCtrl+Right", 1103, true, false}}},
        {"&Zoom", false, {{"Zoom &In\tCtrl+I", 600, true, false}, {"Zoom &Out\tCtrl+Shift+I", 601, false, false}}},
        {"&Display", false,
         {{"&Normal Scale\tCtrl+Shift+N", 700, true, true}, {"Sc&ale To Fit\tCtrl+Shift+A", 701, true, false},
          {"&Redisp&lay\tCtrl+L", 2004, true, false}}},
        {"Window", false,
         {{"&Cascade", 24337, true, false}, {"Tile &Horizontal", 800, true, false}, {"&Tile", 24336, true, false},
          {"&Arrange Icons", 24335, true, false}}},
        {"&Help", true,
         {{"&Index\tF1", 900, true, false}, {"&About...", 901, true, false}, {"&Using help", 903, true, false},
          {"", 0, true, false}}},
    };
    const QList<QAction*> bar = frame->menuBar()->actions();
    // Fatal on purpose, since the loop below indexes the bar by the table's size.
    ASSERT_EQ(bar.size(), static_cast<qsizetype>(expected.size()));
    for (std::size_t p = 0; p < expected.size(); ++p) {
        SCOPED_TRACE(expected[p].text);
        EXPECT_EQ(bar[static_cast<qsizetype>(p)]->text(), expected[p].text);
        EXPECT_EQ(bar[static_cast<qsizetype>(p)]->isEnabled(), expected[p].enabled);
        const QList<QAction*> actions = frame->Popup(static_cast<int>(p))->actions();
        ASSERT_EQ(actions.size(), static_cast<qsizetype>(expected[p].items.size()));
        for (std::size_t i = 0; i < expected[p].items.size(); ++i) {
            const TItem& item = expected[p].items[i];
            QAction* action = actions[static_cast<qsizetype>(i)];
            SCOPED_TRACE(item.text);
            EXPECT_EQ(action->isSeparator(), item.command == 0);
            if (item.command == 0)
                continue;
            EXPECT_EQ(action->text(), item.text);
            EXPECT_EQ(action->isEnabled(), item.enabled);
            EXPECT_EQ(action->isChecked(), item.checked);
            // Looking an item up by command number must give the very same action object as
            // walking the menu by position.
            EXPECT_EQ(frame->MenuItem(item.command), action);
        }
    }
}

struct TKey {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    int command;
};

// The keys both sets share: every key a menu shows, and the desktop's own
// keys where the classic table leaves them free.
const TKey SharedKeys[] = {
    {Qt::Key_F1, Qt::NoModifier, 900},          {Qt::Key_Insert, Qt::ControlModifier, 24321},
    {Qt::Key_Insert, Qt::ShiftModifier, 24322}, {Qt::Key_Delete, Qt::NoModifier, 24323},
    {Qt::Key_Delete, Qt::ControlModifier, 24324}, {Qt::Key_A, Qt::AltModifier, 202},
    {Qt::Key_P, Qt::ControlModifier, 300},      {Qt::Key_U, Qt::ControlModifier, 304},
    {Qt::Key_T, Qt::ControlModifier, 301},      {Qt::Key_B, Qt::ControlModifier, 500},
    {Qt::Key_E, Qt::ControlModifier, 501},      {Qt::Key_W, Qt::ControlModifier, 303},
    {Qt::Key_I, Qt::ControlModifier, 600},      {Qt::Key_L, Qt::ControlModifier, 2004},
    {Qt::Key_Right, Qt::NoModifier, 2000},      {Qt::Key_Left, Qt::NoModifier, 2001},
    {Qt::Key_PageDown, Qt::NoModifier, 2002},   {Qt::Key_PageUp, Qt::NoModifier, 2003},
    {Qt::Key_Delete, Qt::ShiftModifier, 24320}, {Qt::Key_R, Qt::ControlModifier, 400},
    {Qt::Key_X, Qt::ControlModifier, 24320},    {Qt::Key_C, Qt::ControlModifier, 24321},
    {Qt::Key_S, Qt::ControlModifier, 24333},    {Qt::Key_Z, Qt::ControlModifier, 24325},
    {Qt::Key_Y, Qt::ControlModifier, 24326},    {Qt::Key_Space, Qt::NoModifier, 307},
    {Qt::Key_Home, Qt::NoModifier, 500},        {Qt::Key_End, Qt::NoModifier, 501},
    {Qt::Key_M, Qt::NoModifier, 1100},          {Qt::Key_Left, Qt::ControlModifier, 1102},
    {Qt::Key_Right, Qt::ControlModifier, 1103},
    {Qt::Key_Home, Qt::ShiftModifier, 1300},    {Qt::Key_End, Qt::ShiftModifier, 1301},
    {Qt::Key_M, Qt::ShiftModifier, 1150},
};

// Clicks each key and expects exactly one command from it. The list is emptied before each click,
// so for Ctrl+P it must equal {300}; a key without effect leaves {} and one that fires twice
// leaves {300, 300}, and both fail.
void ExpectKeys(TRecordingDocument* document, std::span<const TKey> keys)
{
    for (const TKey& k : keys) {
        SCOPED_TRACE(testing::Message() << "command " << k.command);
        document->commands.clear();
        QTest::keyClick(document->widget(), k.key, k.modifiers);
        EXPECT_EQ(document->commands, std::vector<int>{k.command});
    }
}

// Without a "Keys" setting (and with a wild one) the desktop's Paste, Open,
// New and Select All hold, the displaced commands sit on free keys, and the
// menus show them; "Keys=Classic" keeps the classic table.
TEST_F(TFrameTest, TheKeySetsAndTheirMenus)
{
    // Keys whose meaning differs from the classic set. Ctrl+V sends 24322 here and 305 in the
    // classic set, so 305 moves to Ctrl+Shift+V; 601, 700 and 701 move in the same way.
    const TKey standard[] = {
        {Qt::Key_V, Qt::ControlModifier, 24322},
        {Qt::Key_O, Qt::ControlModifier, 24330},
        {Qt::Key_N, Qt::ControlModifier, 24329},
        {Qt::Key_A, Qt::ControlModifier, 202},
        {Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier, 305},
        {Qt::Key_I, Qt::ControlModifier | Qt::ShiftModifier, 601},
        {Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier, 700},
        {Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier, 701},
    };
    const TKey classic[] = {
        {Qt::Key_V, Qt::ControlModifier, 305}, {Qt::Key_O, Qt::ControlModifier, 601},
        {Qt::Key_N, Qt::ControlModifier, 700}, {Qt::Key_A, Qt::ControlModifier, 701},
    };
    using TTexts = std::vector<std::pair<int, const char*>>;
    const TTexts standardTexts = {
        {24329, "&New\tCtrl+N"},         {24330, "&Open...\tCtrl+O"},      {24333, "&Save\tCtrl+S"},
        {24320, "Cu&t\tCtrl+X"},         {24321, "&Copy\tCtrl+C"},         {24322, "&Paste\tCtrl+V"},
        {202, "Select &All\tCtrl+A"},    {601, "Zoom &Out\tCtrl+Shift+I"}, {700, "&Normal Scale\tCtrl+Shift+N"},
        {701, "Sc&ale To Fit\tCtrl+Shift+A"},
    };
    // A menu shows at most one key per item. Cut shows Shift+Del here although Ctrl+X works as
    // well, and Save shows none although Ctrl+S still sends 24333.
    const TTexts classicTexts = {
        {24329, "&New"},           {24330, "&Open..."},           {24333, "&Save"},
        {24320, "Cu&t\tShift+Del"}, {24321, "&Copy\tCtrl+Ins"},     {24322, "&Paste\tShift+Ins"},
        {202, "Select &All\tAlt+A"}, {601, "Zoom &Out\tCtrl+O"},  {700, "&Normal Scale\tCtrl+N"},
        {701, "Sc&ale To Fit\tCtrl+A"},
    };
    // The spaces around some values check that they are trimmed, and "Emacs" that an unknown name
    // falls back to the standard set.
    const struct {
        const char* setting; // nullptr: no "Keys" line
        TKeySet set;
    } cases[] = {
        {nullptr, TKeySet::Standard}, {" standard", TKeySet::Standard}, {"Emacs", TKeySet::Standard},
        {"Classic", TKeySet::Classic}, {" classic ", TKeySet::Classic},
    };
    TTempDir dir;
    // Must be set before InitMainWindow, so that the new frame finds the profile written below.
    setenv("SONIVAL_PROFILE_DIR", dir.Path().c_str(), 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting ? c.setting : "(none)");
        // A null setting leaves the bare section header; " classic " gives the line "Keys= classic
        // ".
        const std::string text = std::string("[Sonival.TFrame]\n") + (c.setting ? std::string("Keys=") + c.setting + "\n" : "");
        WriteBytes(dir.File("Sonival.ini"), TBytes(text.begin(), text.end()));
        App().InitMainWindow();
        // The fixture's member is replaced, not a local, because AddDocument works on it.
        frame = App().Frame();
        frame->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
        EXPECT_EQ(frame->KeySet(), c.set);
        TRecordingDocument* document = AddDocument();
        ExpectKeys(document, SharedKeys);
        if (c.set == TKeySet::Standard)
            ExpectKeys(document, standard);
        else
            ExpectKeys(document, classic);
        for (const auto& [command, shown] : c.set == TKeySet::Standard ? standardTexts : classicTexts)
            EXPECT_EQ(frame->MenuItem(command)->text(), shown);
    }
    // The variable belongs to the whole process, so it is removed before other tests build their
    // windows.
    unsetenv("SONIVAL_PROFILE_DIR");
}

TEST_F(TFrameTest, MenuCommandsGoToTheDocumentWindowFirstThenTheFrame)
{
    TRecordingDocument* document = AddDocument();
    frame->EnableAllMenus();
    frame->MenuItem(CM::Play)->trigger();
    EXPECT_EQ(document->commands, std::vector<int>{CM::Play});

    // A command the document window leaves alone reaches the frame.
    document->handles = false;
    // Triggering a disabled action does nothing in Qt, so the item is enabled first.
    frame->MenuItem(CM::FileClose)->setEnabled(true);
    frame->MenuItem(CM::FileClose)->trigger();
    EXPECT_EQ(document->commands.back(), CM::FileClose);
    // No event loop runs here, so the deletion scheduled by closing is carried out by hand. The
    // document pointer is dead from here on, which is why its commands are read above.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(frame->Client()->subWindowList().isEmpty());
    // With the last document gone, Edit (1) through Window (8) are disabled again, while File and
    // Help stay usable.
    for (int position = 1; position < 9; ++position)
        EXPECT_FALSE(frame->PopupAction(position)->isEnabled()) << position;
    EXPECT_TRUE(frame->PopupAction(0)->isEnabled());
    EXPECT_TRUE(frame->PopupAction(9)->isEnabled());
}

TEST_F(TFrameTest, CloseQueryRefusedByADocumentWindowKeepsTheEditor)
{
    TRecordingDocument* document = AddDocument();
    document->mayClose = false;
    // Qt's close returns false when the window refuses, so the document's answer must have reached
    // the frame.
    EXPECT_FALSE(frame->close());
    EXPECT_TRUE(frame->isVisible());
    EXPECT_FALSE(App().CanClose());

    document->mayClose = true;
    EXPECT_TRUE(App().CanClose());
    EXPECT_TRUE(frame->close());
}

TEST(WindowMetrics, ChildWidgetsHaveNoFrameDocumentWindowsDo)
{
    // No fixture is used here, and Qt needs an application object before the first widget is made.
    App();
    QWidget parent;
    // Declared after its parent, so it is destroyed first and the parent does not try to delete an
    // object on the stack.
    QWidget child(&parent);
    EXPECT_EQ(GetCaptionHeight(&child), 0);
    EXPECT_EQ(GetNonClientHeight(&child), 0);
    EXPECT_EQ(GetNonClientWidth(&child), 0);
    EXPECT_EQ(GetNonClientWidth(nullptr), 0);

    QMdiArea area;
    auto* window = area.addSubWindow(new QWidget);
    area.resize(400, 300);
    area.show();
    window->resize(200, 150);
    EXPECT_GT(GetCaptionHeight(window), 0);
    // The side borders count once in each direction and the caption is added to the height. With
    // borders of 4 on each side and a caption of 20, the width would be 8 and the height 28,
    // leaving 192 of 200 for the inner widget.
    EXPECT_EQ(GetNonClientHeight(window), GetNonClientWidth(window) + GetCaptionHeight(window));
    EXPECT_EQ(window->widget()->width() + GetNonClientWidth(window), window->width());
}

} // namespace

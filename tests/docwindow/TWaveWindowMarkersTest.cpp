#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <sys/stat.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QMenu>
#include <QTimer>
#include <QDir>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <QTest>
#include <QTreeWidget>

#include "MenuWindow.h"
#include "WindowFixture.h"
#include "display/TMarkerLane.h"
#include "display/TRiffWaveDisplayEdit.h"
#include "docwindow/RegionFiles.h"
#include "docwindow/TMarkerList.h"
#include "docwindow/TSaveProgressDialog.h"
#include "docwindow/TWaveWindow.h"
#include "platform/gui/TInputDialog.h"
#include "platform/FileServices.h"
#include "platform/TMessageBox.h"
#include "playback/TRiffWavePlayer.h"
#include "resources/Commands.h"
#include "support/TTestWaveOutput.h"
#include "wave/TRiffWaveEdit.h"

namespace {

// A shown window over 8-bit mono at 10 kHz: a frame is 100 us.
class TWaveWindowMarkersTest : public TWindowFixture {
protected:
    static constexpr int kFrames = 8000;

    void SetUp() override
    {
        TWindowFixture::SetUp();
        path = dir.File("take.wav");
        WriteBytes(path, WaveFileBytes({.rate = 10000}, PatternBytes(kFrames)));
        window = new TWaveWindow(path.c_str());
        ASSERT_EQ(window->Status, 0);
        windows.emplace_back(window);
        window->SetupWindow();
        window->resize(700, 300);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        Settle();
    }

    void Settle()
    {
        for (int i = 0; i < 100 && (Display()->IsRescanPending() || Display()->IsScanning()); ++i)
            QCoreApplication::processEvents();
    }

    TRiffWaveDisplayEdit* Display() const { return window->Display(); }
    TMarkerLane* Lane() const { return window->Lane(); }
    TTime T(std::int32_t frame) const { return window->View()->SampleToTime(frame); }
    void Select(std::int32_t first, std::int32_t last) { Display()->SetSelection(T(first), T(last)); }
    std::pair<TTime, TTime> Selection() const { return {Display()->GetSelectionStart(), Display()->GetSelectionEnd()}; }
    const std::vector<TMarker>& Shown() const { return Display()->Markers(); }
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const TMarker& m : Shown())
            names.push_back(m.Name + "@" + std::to_string(m.Start) + (m.IsRegion() ? "+" + std::to_string(m.Length) : ""));
        return names;
    }
    void Command(int command) { window->HandleCommand(command); }
    std::uint32_t AddAt(std::int32_t frame)
    {
        Select(frame, frame);
        Command(CM::AddMarker);
        for (const TMarker& m : Shown())
            if (m.Start == frame && !m.IsRegion())
                return m.Id;
        return 0;
    }
    int LaneY() const { return Lane()->height() / 2; }
    void ClickLane(std::int32_t frame) { QTest::mouseClick(Lane(), Qt::LeftButton, {}, {Lane()->XOf(frame), LaneY()}); }

    std::string path;
    TWaveWindow* window = nullptr;
    TTestWaveOutput device;
};

using TNames = std::vector<std::string>;

// M adds a marker at the selection's start, named after the highest
// "Marker n" in use; the lane and the panes follow Undo and Redo.
TEST_F(TWaveWindowMarkersTest, AddMarkerAtTheSelectionStartFollowsUndoAndRedo)
{
    Select(1000, 1999);
    Command(CM::AddMarker);
    AddAt(500);
    EXPECT_EQ(Names(), (TNames{"Marker 2@500", "Marker 1@1000"}));
    EXPECT_EQ(Lane()->MarkerAt(Lane()->XOf(1000)), Shown()[1].Id);
    EXPECT_EQ(window->View()->NumberOfSamples(), std::uint32_t{kFrames});
    EXPECT_TRUE(window->isWindowModified());

    EXPECT_EQ(window->View()->UndoName(), "Add Marker");
    Command(CM::EditUndo);
    EXPECT_EQ(Names(), TNames{"Marker 1@1000"});
    Command(CM::EditUndo);
    EXPECT_TRUE(Shown().empty());
    EXPECT_EQ(Lane()->MarkerAt(Lane()->XOf(1000)), 0u);
    Command(CM::EditRedo);
    EXPECT_EQ(Names(), TNames{"Marker 1@1000"});
    // Redo gives back the selection the step was made with.
    EXPECT_EQ(Selection(), std::make_pair(T(1000), T(1999)));
    // At the end (after the last frame) it marks the last frame.
    Select(0, 0);
    Command(CM::End);
    Command(CM::AddMarker);
    EXPECT_EQ(Names(), (TNames{"Marker 1@1000", "Marker 2@" + std::to_string(kFrames - 1)}));

    const std::vector<TMarker> named = {{.Id = 1, .Name = "Marker 7"}, {.Id = 2, .Name = "Marker x"},
                                        {.Id = 3, .Name = "marker 9"}, {.Id = 4, .Name = "Marker 03"}};
    EXPECT_EQ(TWaveWindow::NextMarkerName(named), "Marker 8");
    EXPECT_EQ(TWaveWindow::NextMarkerName({}), "Marker 1");
}

// While playing, M marks the frame being heard, and the sound goes on.
TEST_F(TWaveWindowMarkersTest, AddMarkerWhilePlayingMarksTheFrameHeard)
{
    Select(6000, 6000);
    ASSERT_TRUE(window->HandleCommand(CM::Play));
    device.position.format = TWavePosition::Samples;
    device.position.value = 4000;
    device.heard = 3000;
    Command(CM::AddMarker);
    EXPECT_EQ(Names(), TNames{"Marker 1@3000"});
    EXPECT_TRUE(window->Player()->IsPlaying());
    Command(CM::Stop);
}

// A double click in the lane renames; an empty name is refused with a
// message, and Cancel leaves the name.
TEST_F(TWaveWindowMarkersTest, DoubleClickRenames)
{
    AddAt(1000);
    std::string answer = "Chorus";
    bool ok = true;
    std::vector<std::string> offered;
    window->SetMarkerNameDialog([&](QWidget*, std::string& name) {
        offered.push_back(name);
        name = answer;
        return ok;
    });
    QTest::mouseDClick(Lane(), Qt::LeftButton, {}, {Lane()->XOf(1000), LaneY()});
    EXPECT_EQ(Names(), TNames{"Chorus@1000"});
    EXPECT_EQ(window->View()->UndoName(), "Rename Marker");

    answer = "  ";
    QTest::mouseDClick(Lane(), Qt::LeftButton, {}, {Lane()->XOf(1000), LaneY()});
    EXPECT_EQ(Names(), TNames{"Chorus@1000"});
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_NE(boxes.boxes[0].text.find("cannot be empty"), std::string::npos) << boxes.boxes[0].text;

    answer = "Bridge";
    ok = false;
    QTest::mouseDClick(Lane(), Qt::LeftButton, {}, {Lane()->XOf(1000), LaneY()});
    EXPECT_EQ(Names(), TNames{"Chorus@1000"});
    EXPECT_EQ(offered, (std::vector<std::string>{"Marker 1", "Chorus", "Chorus"}));
}

// A drag in the lane moves the marker as one step, and leaves it picked.
TEST_F(TWaveWindowMarkersTest, DragMovesAsOneStep)
{
    const std::uint32_t id = AddAt(1000);
    const int to = Lane()->XOf(5000);
    const std::int32_t expected = Display()->PaneXToFrame(to);
    QTest::mousePress(Lane(), Qt::LeftButton, {}, {Lane()->XOf(1000), LaneY()});
    for (int x = Lane()->XOf(1000) + 20; x < to; x += 20)
        QTest::mouseMove(Lane(), {x, LaneY()});
    QTest::mouseMove(Lane(), {to, LaneY()});
    QTest::mouseRelease(Lane(), Qt::LeftButton, {}, {to, LaneY()});
    EXPECT_EQ(Names(), TNames{"Marker 1@" + std::to_string(expected)});
    EXPECT_NEAR(expected, 5000, kFrames / 100);
    EXPECT_EQ(Lane()->Selected(), id);
    EXPECT_EQ(window->View()->UndoName(), "Move Marker");
    Command(CM::EditUndo);
    EXPECT_EQ(Names(), TNames{"Marker 1@1000"});
    EXPECT_EQ(window->View()->UndoName(), "Add Marker");
}

// Delete takes a picked marker, not samples; a picked region has selected
// its frames, and Delete takes them. Once the selection has moved on it
// deletes samples again.
TEST_F(TWaveWindowMarkersTest, DeleteRemovesAPickedMarkerNotSamples)
{
    AddAt(1000);
    window->View()->AddRegion("Verse", 3000, 3999);
    window->FollowMarkers();
    ClickLane(1000);
    EXPECT_EQ(Selection(), std::make_pair(T(1000), T(1000)));
    Command(CM::EditDelete);
    EXPECT_EQ(Names(), TNames{"Verse@3000+1000"});
    EXPECT_EQ(window->View()->NumberOfSamples(), std::uint32_t{kFrames});

    // A click on a region's bar selects its range; Delete takes those frames.
    ClickLane(3500);
    EXPECT_EQ(Selection(), std::make_pair(T(3000), T(3999)));
    Command(CM::EditDelete);
    EXPECT_EQ(window->View()->NumberOfSamples(), std::uint32_t{kFrames - 1000});
    EXPECT_EQ(window->View()->UndoName(), "Delete");
    Command(CM::EditUndo);
    EXPECT_EQ(Names(), TNames{"Verse@3000+1000"});
    EXPECT_EQ(window->View()->NumberOfSamples(), std::uint32_t{kFrames});

    // Picked, then a range chosen in the waveform: the samples go.
    ClickLane(3500);
    Select(100, 199);
    Command(CM::EditDelete);
    EXPECT_EQ(window->View()->NumberOfSamples(), std::uint32_t{kFrames - 100});
    EXPECT_EQ(Names(), TNames{"Verse@2900+1000"});
}

// Add Region marks the selection as a region, "Region n"; Remove Marker,
// from the Edit menu or the lane's right-click menu, takes the picked
// marker or region away. Each is one step that Undo takes back.
TEST_F(TWaveWindowMarkersTest, AddRegionAndRemoveMarker)
{
    // The window in a main window with the frame's menus.
    TMenuWindow menus;
    menus.area->addSubWindow(window);
    menus.resize(800, 400);
    menus.show();
    window->setGeometry(0, 0, 700, 300);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menus));
    Settle();
    const auto Item = [&](int command) { return menus.menuItems.Find(command); };
    Select(2000, 2000);
    window->MenuSelect();
    EXPECT_FALSE(Item(CM::AddRegion)->isEnabled());
    EXPECT_FALSE(Item(CM::RemoveMarker)->isEnabled());
    Command(CM::AddRegion);
    EXPECT_TRUE(Shown().empty());

    Select(2000, 2999);
    window->MenuSelect();
    EXPECT_TRUE(Item(CM::AddRegion)->isEnabled());
    Item(CM::AddRegion)->trigger();
    EXPECT_EQ(Names(), TNames{"Region 1@2000+1000"});
    EXPECT_EQ(window->View()->UndoName(), "Add Region");
    Select(5000, kFrames - 1);
    Item(CM::AddRegion)->trigger();
    AddAt(1000);
    EXPECT_EQ(Names(), (TNames{"Marker 1@1000", "Region 1@2000+1000", "Region 2@5000+3000"}));

    // Picked by a click, a marker or a region goes from the Edit menu.
    for (const std::int32_t at : {1000, 2500}) {
        SCOPED_TRACE(at);
        ClickLane(at);
        window->MenuSelect();
        ASSERT_TRUE(Item(CM::RemoveMarker)->isEnabled());
        Item(CM::RemoveMarker)->trigger();
        EXPECT_EQ(window->View()->UndoName(), "Remove Marker");
        EXPECT_EQ(window->View()->NumberOfSamples(), std::uint32_t{kFrames});
    }
    EXPECT_EQ(Names(), TNames{"Region 2@5000+3000"});

    // A right click on one picks it and offers Remove Marker; off any, no menu.
    QContextMenuEvent nowhere(QContextMenuEvent::Mouse, {Lane()->XOf(500), LaneY()}, Lane()->mapToGlobal(QPoint(Lane()->XOf(500), LaneY())));
    QApplication::sendEvent(Lane(), &nowhere);
    EXPECT_TRUE(!Lane()->ContextMenu() || !Lane()->ContextMenu()->isVisible());
    const QPoint at(Lane()->XOf(6000), LaneY());
    QContextMenuEvent right(QContextMenuEvent::Mouse, at, Lane()->mapToGlobal(at));
    QApplication::sendEvent(Lane(), &right);
    EXPECT_EQ(Selection(), std::make_pair(T(5000), T(kFrames - 1)));
    ASSERT_NE(Lane()->ContextMenu(), nullptr);
    ASSERT_EQ(Lane()->ContextMenu()->actions().size(), 1);
    QAction* remove = Lane()->ContextMenu()->actions().front();
    EXPECT_EQ(remove->text().toStdString(), "Remo&ve Marker");
    remove->trigger();
    EXPECT_TRUE(Shown().empty());
    EXPECT_EQ(window->View()->NumberOfSamples(), std::uint32_t{kFrames});

    Command(CM::EditUndo);
    Command(CM::EditUndo);
    EXPECT_EQ(Names(), (TNames{"Region 1@2000+1000", "Region 2@5000+3000"}));
}

// The previous and next marker keys go from the selection's start to the
// markers' and regions' starts, scrolling a zoomed view to them.
TEST_F(TWaveWindowMarkersTest, PreviousAndNextMarker)
{
    AddAt(1000);
    AddAt(6000);
    window->View()->AddRegion("Verse", 3000, 3999);
    window->FollowMarkers();
    Select(2000, 2500);
    const struct {
        int command;
        std::int32_t at;
    } steps[] = {{CM::NextMarker, 3000}, {CM::NextMarker, 6000}, {CM::NextMarker, 6000},
                 {CM::PreviousMarker, 3000}, {CM::PreviousMarker, 1000}, {CM::PreviousMarker, 1000}};
    for (const auto& step : steps) {
        Command(step.command);
        EXPECT_EQ(Selection(), std::make_pair(T(step.at), T(step.at))) << step.at;
        EXPECT_EQ(Display()->GetPosition(), T(step.at));
    }
    // Zoomed in on the start, the view moves to show the next marker.
    Select(0, 1500);
    Command(CM::ZoomIn);
    ASSERT_TRUE(Display()->IsZoomed());
    Select(1200, 1200);
    Command(CM::NextMarker);
    EXPECT_EQ(Selection().first, T(3000));
    EXPECT_LE(Display()->GetView().start, T(3000));
    EXPECT_GT(Display()->GetView().end, T(3000));
    EXPECT_EQ(Display()->GetView().end - Display()->GetView().start, T(1500));
}

// The list shows a row a marker and follows edits; a double click on a row
// goes there.
TEST_F(TWaveWindowMarkersTest, TheListShowsTheMarkersAndDoubleClickJumps)
{
    AddAt(1000);
    window->View()->AddRegion("Verse", 3000, 3999);
    Command(CM::MarkerList);
    TMarkerList* list = window->MarkerList();
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->isVisible());
    ASSERT_EQ(list->Table()->topLevelItemCount(), 2);
    EXPECT_EQ(list->RowTexts(0), (std::vector<QString>{"Marker 1", "0.100", "1 000", "", "", "", ""}));
    EXPECT_EQ(list->RowTexts(1),
              (std::vector<QString>{"Verse", "0.300", "3 000", "0.399", "3 999", "0.100", "1 000"}));

    Select(500, 500);
    Command(CM::AddMarker);
    ASSERT_EQ(list->Table()->topLevelItemCount(), 3);
    EXPECT_EQ(list->RowTexts(0)[0], "Marker 2");

    ASSERT_TRUE(QTest::qWaitForWindowExposed(list));
    QTreeWidgetItem* verse = list->Table()->topLevelItem(2);
    const QPoint at = list->Table()->visualItemRect(verse).center();
    // A real double click: a click, then the second press as a double click.
    QTest::mouseClick(list->Table()->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(list->Table()->viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(Selection(), std::make_pair(T(3000), T(3999)));
}

// The files Save Regions writes: each region, or the stretches between
// markers, named safely and without clashes.
TEST(RegionFilesTest, PiecesAndTheirFileNames)
{
    const auto point = [](const char* name, std::int32_t at) { return TMarker{.Id = 1, .Name = name, .Start = at}; };
    const auto region = [](const char* name, std::int32_t start, std::int64_t length) {
        return TMarker{.Id = 1, .Name = name, .Start = start, .Length = length};
    };
    const struct {
        const char* what;
        std::vector<TMarker> markers;
        std::vector<TRegionPiece> pieces;
        std::vector<std::string> names;
    } cases[] = {
        {"regions only, the points left out",
         {point("p", 10), region("Verse", 0, 100), region("Verse", 50, 100), region("", 200, 10)},
         {{"Verse", 0, 99}, {"Verse", 50, 149}, {"", 200, 209}},
         {"Verse.wav", "Verse (2).wav", "Region 3.wav"}},
        {"a region past the end is cut to it", {region("End", 900, 500)}, {{"End", 900, 999}}, {"End.wav"}},
        {"stretches between markers, the first one \"start\"",
         {point("b", 300), point("a", 100), point("c", 300), point("", 500)},
         {{"start", 0, 99}, {"a", 100, 299}, {"b", 300, 499}, {"", 500, 999}},
         {"start.wav", "a.wav", "b.wav", "Part 4.wav"}},
        {"a marker on the first frame", {point("x", 0)}, {{"x", 0, 999}}, {"x.wav"}},
        {"unsafe names",
         {point("../etc/passwd", 0), point(".hidden", 10), point("tab\there", 20), point("a/b", 30),
          point("...", 40), point(" Part 6 ", 50)},
         {{"../etc/passwd", 0, 9}, {".hidden", 10, 19}, {"tab\there", 20, 29}, {"a/b", 30, 39}, {"...", 40, 49},
          {" Part 6 ", 50, 999}},
         {"_._etc_passwd.wav", "_hidden.wav", "tab_here.wav", "a_b.wav", "_...wav", " Part 6 .wav"}},
        {"nothing to save", {}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<TRegionPiece> pieces = RegionPieces(c.markers, 1000);
        EXPECT_EQ(pieces, c.pieces);
        const bool regions = std::any_of(c.markers.begin(), c.markers.end(), [](const TMarker& m) { return m.IsRegion(); });
        EXPECT_EQ(RegionFileNames(pieces, regions), c.names);
    }
    const std::string longName(300, 'x');
    EXPECT_EQ(RegionFileNames({{longName, 0, 1}}, true)[0].size(), 204u);
    EXPECT_EQ(RegionFileNames({{std::string(199, 'x') + "\xC3\xA9", 0, 1}}, true)[0].size(), 203u);
}

// With neither markers nor regions, Save Regions says so and asks for no folder.
TEST_F(TWaveWindowMarkersTest, SaveRegionsWithoutMarkersSaysSo)
{
    bool asked = false;
    window->SetFolderDialog([&](QWidget*, std::string&) { return asked = true; });
    Command(CM::SaveRegions);
    EXPECT_FALSE(asked);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_NE(boxes.boxes[0].text.find("has no markers or regions"), std::string::npos) << boxes.boxes[0].text;
}

// The samples of a wave file's data chunk.
TBytes DataOf(const TBytes& file)
{
    for (std::size_t at = 12; at + 8 <= file.size();) {
        const std::uint32_t size = file[at + 4] | file[at + 5] << 8 | file[at + 6] << 16 | std::uint32_t{file[at + 7]} << 24;
        if (std::string(file.begin() + static_cast<std::ptrdiff_t>(at), file.begin() + static_cast<std::ptrdiff_t>(at) + 4) == "data")
            return TBytes(file.begin() + static_cast<std::ptrdiff_t>(at) + 8,
                          file.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(at + 8 + size, file.size())));
        at += 8 + size + (size & 1);
    }
    return {};
}

// A region's file that is write-protected is replaced only when the user
// says so; a long one shows its progress, and Cancel keeps the file as it was.
TEST_F(TWaveWindowMarkersTest, SaveRegionsAsksBeforeAWriteProtectedFileAndCanBeCancelled)
{
    const std::string out = dir.File("out");
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(out)));
    window->SetFolderDialog([&](QWidget*, std::string& folder) {
        folder = out;
        return true;
    });
    window->View()->AddRegion("Verse", 1000, 1999);
    window->FollowMarkers();
    const std::string verse = out + "/Verse.wav";
    const struct {
        const char* what;
        int answer;
        bool cancel;
        bool replaced;
    } cases[] = {
        {"declined", ID::No, false, false},
        {"cancelled", ID::Yes, true, false},
        {"replaced", ID::Yes, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteBytes(verse, {1, 2, 3});
        ASSERT_EQ(::chmod(verse.c_str(), 0444), 0);
        std::int64_t steps = 0;
        TSaveProgressDialog::SetClock([&] { return ++steps * TSaveProgressDialog::ShowAfterMs; });
        QObject guard;
        QTimer::singleShot(0, &guard, [&] {
            if (auto* dialog = window->findChild<QProgressDialog*>(); dialog && c.cancel)
                QTest::mouseClick(dialog->findChild<QPushButton*>(), Qt::LeftButton);
        });
        boxes.boxes.clear();
        boxes.answers = {c.answer};
        Command(CM::SaveRegions);
        TSaveProgressDialog::SetClock(nullptr);
        ASSERT_EQ(boxes.boxes.size(), 2u);
        EXPECT_EQ(boxes.boxes[0].text, "The file \"" + verse + "\" is write-protected.\n\nReplace it with the new data anyway?");
        EXPECT_EQ(boxes.boxes[1].text, std::string(c.replaced ? "1" : "0") + " of 1 files were saved in the folder \"" + out + "\".");
        if (c.replaced) {
            EXPECT_EQ(DataOf(ReadBytes(verse)).size(), 1000u);
        } else {
            EXPECT_EQ(ReadBytes(verse), (TBytes{1, 2, 3}));
        }
        EXPECT_EQ(FileExists(out + "/temp0.$$$"), false);
        EXPECT_FALSE(Display()->IsBusy());
        ::unlink(verse.c_str());
    }
}

// Save Regions writes each region, or each stretch between markers, to a
// file of its own in the folder chosen, asks before replacing a file,
// never writes over the document's own file, and tells what it did.
TEST_F(TWaveWindowMarkersTest, SaveRegionsWritesAFileARegion)
{
    const TBytes samples = PatternBytes(kFrames);
    const auto slice = [&](std::size_t first, std::size_t last) {
        return TBytes(samples.begin() + static_cast<std::ptrdiff_t>(first), samples.begin() + static_cast<std::ptrdiff_t>(last) + 1);
    };
    const std::string out = dir.File("out");
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(out)));
    std::string offered;
    window->SetFolderDialog([&](QWidget*, std::string& folder) {
        offered = folder;
        folder = out;
        return true;
    });
    TRiffWaveEdit& view = *window->View();
    view.AddRegion("Verse", 1000, 1999);
    view.AddRegion("Chorus", 3000, 4499);
    view.AddRegion("Verse", 5000, 5099);
    view.AddMarker("Hit", 6000);
    window->FollowMarkers();
    // One that is there already is asked about; the cautious answer keeps it.
    WriteBytes(out + "/Chorus.wav", {1, 2, 3});
    Command(CM::SaveRegions);
    EXPECT_EQ(offered, DirectoryOf(path));
    EXPECT_TRUE(SameBytes(DataOf(ReadBytes(out + "/Verse.wav")), slice(1000, 1999)));
    EXPECT_TRUE(SameBytes(DataOf(ReadBytes(out + "/Verse (2).wav")), slice(5000, 5099)));
    EXPECT_TRUE(SameBytes(ReadBytes(out + "/Chorus.wav"), {1, 2, 3}));
    ASSERT_EQ(boxes.boxes.size(), 2u);
    EXPECT_NE(boxes.boxes[0].text.find("will be overwritten"), std::string::npos) << boxes.boxes[0].text;
    EXPECT_EQ(boxes.boxes[1].text, "2 of 3 files were saved in the folder \"" + out + "\".");
    // What was done is told as information, not as a warning.
    EXPECT_EQ(boxes.boxes[1].caption.substr(boxes.boxes[1].caption.find(':')), ": Information");
    EXPECT_EQ(boxes.boxes[1].style, MB::Ok | MB::IconInformation);
    EXPECT_FALSE(Display()->IsBusy());

    // Asked again (of every file now) and answered OK, each is replaced.
    boxes.boxes.clear();
    boxes.answers = {ID::Ok, ID::Ok, ID::Ok};
    Command(CM::SaveRegions);
    EXPECT_TRUE(SameBytes(DataOf(ReadBytes(out + "/Chorus.wav")), slice(3000, 4499)));
    ASSERT_EQ(boxes.boxes.size(), 4u);
    EXPECT_NE(boxes.boxes[3].text.find("3 of 3 files were saved"), std::string::npos) << boxes.boxes[3].text;

    // Without regions, the stretches between the markers; a name that is
    // the document's own file is not written over it.
    while (!Shown().empty()) {
        ASSERT_TRUE(view.RemoveMarker(Shown().front().Id));
        window->FollowMarkers();
    }
    view.AddMarker("a", 2000);
    view.AddMarker("take", 6000);
    window->FollowMarkers();
    const TBytes own = ReadBytes(path);
    boxes.boxes.clear();
    window->SetFolderDialog([&](QWidget*, std::string& folder) {
        folder = DirectoryOf(path);
        return true;
    });
    Command(CM::SaveRegions);
    EXPECT_TRUE(SameBytes(DataOf(ReadBytes(dir.File("start.wav"))), slice(0, 1999)));
    EXPECT_TRUE(SameBytes(DataOf(ReadBytes(dir.File("a.wav"))), slice(2000, 5999)));
    EXPECT_TRUE(SameBytes(ReadBytes(path), own));
    ASSERT_EQ(boxes.boxes.size(), 2u);
    EXPECT_NE(boxes.boxes[0].text.find("is the file being edited"), std::string::npos) << boxes.boxes[0].text;
    EXPECT_NE(boxes.boxes[1].text.find("2 of 3 files were saved"), std::string::npos) << boxes.boxes[1].text;

    // A folder that is not there writes nothing.
    boxes.boxes.clear();
    window->SetFolderDialog([&](QWidget*, std::string& folder) {
        folder = dir.File("missing");
        return true;
    });
    Command(CM::SaveRegions);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_NE(boxes.boxes[0].text.find("is not a folder"), std::string::npos) << boxes.boxes[0].text;
}

// Without a dialog of the test's own the rename box opens just below the
// marker, its caption and its prompt shown whole; Cancel keeps the name.
TEST_F(TWaveWindowMarkersTest, TheRenameBoxOpensByTheMarkerShowingItsCaption)
{
    AddAt(6000);
    QRect placed;
    int width = 0;
    bool promptWhole = false;
    QString title;
    QTimer::singleShot(0, [&] {
        auto* box = dynamic_cast<TInputDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        placed = box->frameGeometry();
        width = box->width();
        title = box->windowTitle();
        promptWhole = box->Prompt()->width() >= box->Prompt()->sizeHint().width();
        box->reject();
    });
    QTest::mouseDClick(Lane(), Qt::LeftButton, {}, {Lane()->XOf(6000), LaneY()});
    const QPoint mark = Lane()->mapToGlobal(QPoint(Lane()->XOf(6000), Lane()->height()));
    EXPECT_TRUE(placed.adjusted(-1, -1, 1, 1).contains(mark)) << placed.x() << "," << placed.y() << " " << mark.x() << "," << mark.y();
    EXPECT_EQ(title, "Rename Marker");
    EXPECT_GE(width, QFontMetrics(QApplication::font("QMdiSubWindowTitleBar")).horizontalAdvance(title) + 100);
    EXPECT_TRUE(promptWhole);
    EXPECT_EQ(Names(), TNames{"Marker 1@6000"});
}

} // namespace

#include <gtest/gtest.h>

#include "../support/ManualPeaks.h"

#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <QApplication>
#include <QCoreApplication>
#include <QScrollBar>

#include "DisplayFixture.h"
#include "clipboard/TClipboard.h"
#include "wave/TGraphData.h"
#include "display/TRiffWaveDisplayEdit.h"
#include "platform/TClipboardStore.h"
#include "support/TRecordingMessageBox.h"
#include "support/WaveFiles.h"
#include "wave/TBlockList.h"
#include "wave/TRiffWaveEdit.h"

namespace {

// The editing display on a screen 500 points wide, showing its outer view.
class TTestDisplay final : public TRiffWaveDisplayEdit {
public:
    explicit TTestDisplay(TRiffWaveEdit* document) : TRiffWaveDisplayEdit(nullptr, document, 200)
    {
        SetPeakWorker(&ManualPeaks());
    }
    const TDisplayView& Outer() const { return *outerView; }
    // Shows exactly this range, whatever the selection.
    using TRiffWaveDisplay::ZoomInTo;

protected:
    std::int16_t FullScreenWidth() const override { return 500; }
};

using TBlocks = std::vector<std::tuple<int, int, int>>;

// (logical start, logical end, physical start) of every cached block.
TBlocks Blocks(const TDisplayView& view)
{
    TBlocks out;
    for (const TBlockListNode* b = view.GDList ? view.GDList->First() : nullptr; b; b = b->Next)
        out.emplace_back(b->LogicalStartSample, b->LogicalEndSample, b->PhysicalStartSample);
    return out;
}

std::vector<std::tuple<int, int, int>> Log(const TRiffWaveDisplayEdit& display)
{
    std::vector<std::tuple<int, int, int>> out;
    if (const TEditLog* log = display.EditLog())
        for (const TEditRecord& r : *log)
            out.emplace_back(r.kind, r.a, r.b);
    return out;
}

// 50,000 frames of 16-bit mono at 10 kHz, where a sample is exactly 100 µs:
// the outer view has 100 samples a point, and with the cutoff of 200 Hz a
// point reads 50 frames. Values from a hash of the position, so a point
// read from the wrong place shows.
constexpr int kFrames = 50000;

class TRiffWaveDisplayEditTest : public testing::Test {
protected:
    TRecordingMessageBox boxes;
    TTestApplication application;
    TTestApplication::TTestWindow owner{&application};
    TTempDir dir;
    TMemoryClipboardStore store;
    TClipboardStore* previousStore = nullptr;
    TRiffWaveEdit* primary = nullptr;
    TCountingEdit* view = nullptr;
    std::unique_ptr<TTestDisplay> display;

    void SetUp() override
    {
        EnsureDisplayApplication();
        setenv("SONIVAL_PROFILE_DIR", dir.Path().c_str(), 1);
        previousStore = SetClipboardStore(&store);
        TheClipboard.Associate(application.MainWindow());

        TBytes bytes;
        for (std::uint32_t i = 0; i < kFrames; ++i) {
            const std::uint32_t v = (i * 2654435761u) >> 16;
            bytes.push_back(static_cast<unsigned char>(v & 0xFF));
            bytes.push_back(static_cast<unsigned char>((v >> 8) & 0xFF));
        }
        primary = OpenWaveFile(dir, owner, {.channels = 1, .rate = 10000, .bits = 16}, bytes);
        ASSERT_EQ(owner.Status, 0);
        view = new TCountingEdit(*primary);
        display = std::make_unique<TTestDisplay>(view);
        display->SetupWindow();
        display->resize(600, 200);
        ASSERT_TRUE(Settle(*display));
        ASSERT_EQ(display->GetNTotalPoints(), 500);
    }

    void TearDown() override
    {
        display.reset();
        TheClipboard.Empty();
        CloseWaveDocument(primary, view);
        EXPECT_EQ(TGraphData::LiveRecords(), 0u) << "records outlived their display";
        EXPECT_TRUE(boxes.boxes.empty()) << boxes.boxes.front().text;
        TheClipboard.Associate(nullptr);
        SetClipboardStore(previousStore);
        unsetenv("SONIVAL_PROFILE_DIR");
    }

    static bool Settle(TRiffWaveDisplay& d)
    {
        for (int i = 0; i < 200; ++i) {
            if (!d.IsRescanPending() && !d.IsScanning())
                break;
            QCoreApplication::processEvents();
        }
        // Refreshes still queued hand the panes the same points again.
        QCoreApplication::processEvents();
        return !d.IsRescanPending() && !d.IsScanning();
    }

    TTime T(std::int64_t sample) const { return view->SampleToTime(static_cast<std::int32_t>(sample)); }

    void Zoom(int first, int end)
    {
        display->SetSelection(T(first), T(end));
        display->ZoomIn();
        ASSERT_TRUE(Settle(*display));
    }

    // As the document window does: the selection into the view, the
    // document's edit, then the display's.
    void Edit(const std::function<void()>& documentEdit, void (TRiffWaveDisplayEdit::*displayEdit)(), int first,
              int last)
    {
        display->SetSelection(T(first), T(last));
        view->SetSelection(T(first), T(last));
        documentEdit();
        (display.get()->*displayEdit)();
    }

    void Copy(int first, int last)
    {
        view->SetSelection(T(first), T(last));
        view->CopyToClipboard();
    }

    void PasteAt(int at)
    {
        display->SetSelection(T(at), T(at));
        primary->SetSelection(T(at), T(at));
        ASSERT_TRUE(primary->Paste(false));
        display->Pasted(false, TheClipboard.RecordLength());
    }

    // The shown points equal those a new display of the edited document
    // computes for the same range.
    void ExpectFreshPicture(const char* where)
    {
        SCOPED_TRACE(where);
        ASSERT_TRUE(Settle(*display));
        const TDisplayView& shown = display->GetView();
        // The new display's reads are not the edited display's.
        const std::int64_t bytes = view->bytes;
        struct TRestore {
            TCountingEdit* view;
            std::int64_t bytes;
            ~TRestore() { view->bytes = bytes; }
        } restore{view, bytes};
        TTestDisplay fresh(view);
        fresh.SetupWindow();
        ASSERT_TRUE(Settle(fresh));
        if (fresh.GetView().start != shown.start || fresh.GetView().end != shown.end) {
            fresh.ZoomInTo(shown.start, shown.end);
            ASSERT_TRUE(Settle(fresh));
        }
        ASSERT_EQ(fresh.GetView().start, shown.start);
        ASSERT_EQ(fresh.GetView().end, shown.end);
        ASSERT_EQ(display->GetPointsValid(), fresh.GetPointsValid());
        ASSERT_EQ(display->GetPane(0)->GetPointCount(), display->GetPointsValid());
        for (int i = 0; i < display->GetPointsValid(); ++i) {
            ASSERT_EQ(shown.minPoints0[i].y, fresh.GetView().minPoints0[i].y) << "point " << i;
            ASSERT_EQ(shown.maxPoints0[i].y, fresh.GetView().maxPoints0[i].y) << "point " << i;
        }
    }
};

TEST_F(TRiffWaveDisplayEditTest, CutWhileZoomedKeepsTheViewInsideTheShorterDocument)
{
    ASSERT_EQ(Blocks(display->GetView()), (TBlocks{{0, 49999, 0}}));
    Zoom(40000, 50000); // 20 samples a point, all read
    ASSERT_EQ(Blocks(display->GetView()), (TBlocks{{40000, 49999, 0}}));

    view->bytes = 0;
    Edit([&] { view->Cut(); }, &TRiffWaveDisplayEdit::Removed, 44100, 45099);
    EXPECT_EQ(view->NumberOfSamples(), 49000u);
    EXPECT_EQ(display->GetSelectionStart(), T(44100));
    EXPECT_EQ(display->GetSelectionEnd(), T(44100));
    EXPECT_EQ(Log(*display), (std::vector<std::tuple<int, int, int>>{{0, 44100, 45099}}));
    // The outer view spans the shorter document at once; its points, made
    // at the old scale, go.
    EXPECT_EQ(display->Outer().end, T(kFrames - 1000));
    EXPECT_TRUE(Blocks(display->Outer()).empty());
    EXPECT_TRUE(display->IsOuterChanged());
    // The zoomed view moved back by the cut length at its scale, to end
    // where the document does: 39,000 … 49,000.
    EXPECT_EQ(display->GetView().start, T(39000));
    EXPECT_EQ(display->GetView().end, T(kFrames - 1000));
    ExpectFreshPicture("zoomed after the cut");
    // Every stretch still in the view was cached; only the record of the
    // stretch that came into it (10,000 frames on the view's grid) is read.
    EXPECT_EQ(view->bytes, 10000 * 2);
    EXPECT_EQ(Blocks(display->GetView()), (TBlocks{{30000, 39999, 0}, {40000, 44099, 0}, {44100, 48999, 5100}}));

    view->bytes = 0;
    display->ZoomOut();
    EXPECT_FALSE(display->IsZoomed());
    EXPECT_FALSE(display->AreEditsPending());
    EXPECT_TRUE(Log(*display).empty());
    // The outer view spans the document at its new scale, scanned anew.
    EXPECT_EQ(display->GetView().end, T(kFrames - 1000));
    ExpectFreshPicture("outer view after zooming out");
    EXPECT_EQ(view->bytes, 500 * 50 * 2);
}

TEST_F(TRiffWaveDisplayEditTest, PasteIntoAFullyShownDocumentShowsTheWholeLongerDocument)
{
    Copy(0, 22049);
    PasteAt(0);
    EXPECT_EQ(view->NumberOfSamples(), std::uint32_t{kFrames + 22050});
    EXPECT_FALSE(display->IsZoomed());
    EXPECT_EQ(display->GetView().start, TTime());
    EXPECT_EQ(display->GetView().end, T(kFrames + 22050));
    EXPECT_TRUE(display->GetScrollBar()->isHidden());
    EXPECT_EQ(display->GetSelectionStart(), TTime());
    EXPECT_EQ(display->GetSelectionEnd(), TTime());
    EXPECT_TRUE(Log(*display).empty());
    ExpectFreshPicture("the whole longer document");
}

TEST_F(TRiffWaveDisplayEditTest, PasteWithinTheShownLengthRescansTheOuterViewAtOnce)
{
    // The outer view follows the length both ways.
    Edit([&] { view->Cut(); }, &TRiffWaveDisplayEdit::Removed, 10000, 11999);
    EXPECT_EQ(display->GetView().end, T(kFrames - 2000));
    ExpectFreshPicture("after the cut");
    PasteAt(0);
    EXPECT_FALSE(display->IsZoomed());
    EXPECT_EQ(display->GetView().end, T(kFrames));
    EXPECT_FALSE(display->IsRescanPending());
    ExpectFreshPicture("after the paste");
}

// A paste over the selection while zoomed takes the replaced stretch out of
// the cache too: the zoomed picture is the edited document's.
TEST_F(TRiffWaveDisplayEditTest, ReplacingPasteWhileZoomedShowsTheEditedDocument)
{
    Zoom(20000, 30000);
    Copy(0, 999);
    display->SetSelection(T(22000), T(25999));
    primary->SetSelection(T(22000), T(25999));
    ASSERT_TRUE(primary->Paste(true));
    display->Pasted(true, TheClipboard.RecordLength());
    EXPECT_EQ(view->NumberOfSamples(), std::uint32_t{kFrames - 3000});
    EXPECT_EQ(display->GetSelectionStart(), T(22000));
    EXPECT_EQ(display->GetSelectionEnd(), T(22000));
    ExpectFreshPicture("zoomed after the replacing paste");
}

TEST_F(TRiffWaveDisplayEditTest, ThumbDragAfterAnEditShowsTheChangedOuterView)
{
    Zoom(20000, 30000);
    Edit([&] { view->Silence(); }, &TRiffWaveDisplayEdit::Silenced, 1000, 3999);
    ASSERT_TRUE(Settle(*display));
    EXPECT_TRUE(display->IsOuterChanged());
    display->HorizontalScroll(TRiffWaveDisplay::ThumbTrack, 100);
    EXPECT_FALSE(display->IsOuterChanged());
    // During the drag the whole document is shown, silence included.
    ExpectFreshPicture("during the drag");
    display->HorizontalScroll(TRiffWaveDisplay::ThumbPosition, 0);
    EXPECT_EQ(display->ZoomDepth(), 1u);
    ExpectFreshPicture("after the drag");
}

TEST_F(TRiffWaveDisplayEditTest, EditsTwoLevelsDeepAreReplayedOnTheWayOut)
{
    Zoom(20000, 45000); // 50 samples a point
    Zoom(30000, 35000); // 10 samples a point
    ASSERT_EQ(display->ZoomDepth(), 2u);

    Edit([&] { view->Cut(); }, &TRiffWaveDisplayEdit::Removed, 31000, 31999);
    ExpectFreshPicture("two deep after the cut");
    PasteAt(32000);
    EXPECT_EQ(view->NumberOfSamples(), std::uint32_t{kFrames});
    EXPECT_EQ(Log(*display), (std::vector<std::tuple<int, int, int>>{{0, 31000, 31999}, {1, 32000, 33000}}));
    ExpectFreshPicture("two deep after the paste");

    // One level out: both edits replayed in order, only the pasted gap read.
    view->bytes = 0;
    display->ZoomOut();
    EXPECT_EQ(display->ZoomDepth(), 1u);
    EXPECT_TRUE(display->AreEditsPending());
    EXPECT_EQ(Log(*display), (std::vector<std::tuple<int, int, int>>{{0, 31000, 31999}, {1, 32000, 33000}}));
    // This level's records start on its grid of 25,000 samples.
    EXPECT_EQ(Blocks(display->GetView()), (TBlocks{{0, 24999, 0},
                                                   {25000, 30999, 0},
                                                   {31000, 31999, 7000},
                                                   {32000, 32999, 0},
                                                   {33000, 49999, 8000}}));
    ExpectFreshPicture("one deep");
    EXPECT_EQ(view->bytes, 1000 * 2);

    display->ZoomOut();
    EXPECT_FALSE(display->IsZoomed());
    EXPECT_FALSE(display->AreEditsPending());
    EXPECT_TRUE(Log(*display).empty());
    ExpectFreshPicture("outer");
}

TEST_F(TRiffWaveDisplayEditTest, SilenceAndZoomedDeletesKeepTheCache)
{
    using TDisplayEdit = void (TRiffWaveDisplayEdit::*)();
    struct TCase {
        const char* name;
        std::function<void(TRiffWaveEdit&)> documentEdit;
        TDisplayEdit displayEdit;
        bool zoomed;
        TBlocks outer;  // the outer cache right after the edit (a new length empties it: a new scale)
        std::int64_t bytes; // read by the rescan that follows (the cache reaches past a zoomed view)
    };
    const std::vector<TCase> cases = {
        // Silence leaves its gap, and later stretches where they were.
        {"silence", [](TRiffWaveEdit& d) { d.Silence(); }, &TRiffWaveDisplayEdit::Silenced, false,
         {{0, 9999, 0}, {11000, 49999, 11000}}, 10 * 50 * 2},
        {"delete", [](TRiffWaveEdit& d) { d.DeleteSelection(); }, &TRiffWaveDisplayEdit::Deleted, false, {},
         500 * 50 * 2},
        {"cut", [](TRiffWaveEdit& d) { d.Cut(); }, &TRiffWaveDisplayEdit::Removed, false, {}, 500 * 50 * 2},
        {"silence zoomed", [](TRiffWaveEdit& d) { d.Silence(); }, &TRiffWaveDisplayEdit::Silenced, true,
         {{0, 9999, 0}, {11000, 49999, 11000}}, 1000 * 2},
        // Zoomed, the view's own cache closes up.
        {"delete zoomed", [](TRiffWaveEdit& d) { d.DeleteSelection(); }, &TRiffWaveDisplayEdit::Deleted, true, {},
         0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        if (c.zoomed)
            Zoom(5000, 15000); // 20 samples a point
        view->bytes = 0;
        Edit([&] { c.documentEdit(*view); }, c.displayEdit, 10000, 10999);
        EXPECT_EQ(Blocks(display->Outer()), c.outer);
        ExpectFreshPicture("after the edit");
        EXPECT_EQ(view->bytes, c.bytes);
        if (c.zoomed) {
            display->ZoomOut();
            ExpectFreshPicture("outer after zooming out");
        }
    }
}

TEST_F(TRiffWaveDisplayEditTest, PasteWhoseRecordCannotBeReadRescansEverything)
{
    for (const bool zoomed : {false, true}) {
        SCOPED_TRACE(zoomed ? "zoomed" : "not zoomed");
        TearDown();
        SetUp();
        if (zoomed)
            Zoom(20000, 30000);
        Copy(0, 999);
        display->SetSelection(T(25000), T(25000));
        primary->SetSelection(T(25000), T(25000));
        ASSERT_TRUE(primary->Paste(false));
        // Another program took the clipboard since.
        const auto ours = std::exchange(store.contents, std::nullopt);
        view->bytes = 0;
        display->Pasted(false, TheClipboard.RecordLength());
        ExpectFreshPicture("after the paste");
        EXPECT_GT(view->bytes, 0);
        if (zoomed) {
            EXPECT_TRUE(display->AreEditsPending());
            display->ZoomOut();
            ExpectFreshPicture("outer after zooming out");
            EXPECT_EQ(display->GetView().end, T(kFrames + 1000));
        }
        // Our record back, so that emptying the clipboard releases the blocks it holds.
        store.contents = ours;
    }
}

} // namespace

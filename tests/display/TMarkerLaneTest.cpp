#include <gtest/gtest.h>

#include <map>
#include <set>

#include "../support/ManualPeaks.h"

#include <cstdlib>
#include <memory>
#include <vector>

#include <QApplication>
#include <QImage>
#include <QPaintEvent>
#include <QTest>

#include "DisplayFixture.h"
#include "display/TGraph.h"
#include "display/TMarkerLane.h"
#include "display/TRiffWaveDisplay.h"
#include "foundation/Profile.h"
#include "support/TRecordingMessageBox.h"
#include "support/WaveFiles.h"
#include "wave/TRiffWaveEdit.h"

namespace {

class TLaneDisplay final : public TRiffWaveDisplay {
public:
    explicit TLaneDisplay(QWidget* parent, TRiffWaveEdit* document) : TRiffWaveDisplay(parent, document, 1)
    {
        SetPeakWorker(&ManualPeaks());
    }

protected:
    std::int16_t FullScreenWidth() const override { return 1920; }
};

// 6400 frames of quiet 16-bit mono at 11,025 Hz over 64 points, 256 pixels
// across: the whole document is 100 frames a point and 4 pixels a point.
// The lane stands over the display as in a document window.
class TMarkerLaneTest : public testing::Test {
protected:
    static constexpr int kFrames = 6400;
    static constexpr int kWidth = 256;

    TRecordingMessageBox boxes;
    TTestApplication application;
    TTestApplication::TTestWindow owner{&application};
    TTempDir dir;
    TRiffWaveEdit* primary = nullptr;
    TCountingEdit* view = nullptr;
    std::unique_ptr<QWidget> holder;
    TLaneDisplay* display = nullptr;
    TMarkerLane* lane = nullptr;

    void SetUp() override
    {
        EnsureDisplayApplication();
        setenv("SONIVAL_PROFILE_DIR", dir.Path().c_str(), 1);
        ASSERT_TRUE(WriteProfileInt("TRiffWaveDisplay", "NTotalPoints", 64));
        primary = OpenWaveFile(dir, owner, {.channels = 1, .rate = 11025, .bits = 16}, TBytes(2 * kFrames, 0));
        ASSERT_EQ(owner.Status, 0);
        view = new TCountingEdit(*primary);
        holder = std::make_unique<QWidget>();
        lane = new TMarkerLane(holder.get());
        display = new TLaneDisplay(holder.get(), view);
        display->SetupWindow();
        lane->setGeometry(0, 0, kWidth, lane->PreferredHeight());
        display->setGeometry(0, lane->PreferredHeight(), kWidth, 160);
        lane->Follow(display);
        holder->resize(kWidth, 160 + lane->PreferredHeight());
        holder->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(holder.get()));
        for (int i = 0; i < 100 && (display->IsRescanPending() || display->IsScanning()); ++i)
            QCoreApplication::processEvents();
        // The play marker out of the way, past the last point.
        display->SetPosition(view->SampleToTime(kFrames));
    }

    void TearDown() override
    {
        holder.reset();
        CloseWaveDocument(primary, view);
        unsetenv("SONIVAL_PROFILE_DIR");
        EXPECT_TRUE(boxes.boxes.empty());
    }

    TTime T(std::int32_t frame) const { return view->SampleToTime(frame); }

    void ZoomTo(std::int32_t first, std::int32_t end)
    {
        while (display->IsZoomed())
            display->ZoomOut();
        if (first == 0 && end == kFrames)
            return;
        display->SetSelection(T(first), T(end));
        display->ZoomIn();
        ASSERT_EQ(view->TimeToSample(display->GetView().start), first);
        ASSERT_EQ(view->TimeToSample(display->GetView().end), end);
    }

    QImage Picture(QWidget* widget) const { return widget->grab().toImage().convertToFormat(QImage::Format_RGB32); }
    QRgb PanePixel(int x, int y = 5) const { return Picture(display->GetPane(0)).pixel(x, y); }
    QRgb LanePixel(int x, int y) const { return Picture(lane).pixel(x, y); }
    QRgb Base() const { return display->GetPane(0)->palette().color(QPalette::Base).rgb(); }
};

TMarker Point(std::uint32_t id, const char* name, std::int32_t at)
{
    return {.Id = id, .Name = name, .Start = at, .Length = 0};
}

TMarker Region(std::uint32_t id, const char* name, std::int32_t start, std::int64_t length)
{
    return {.Id = id, .Name = name, .Start = start, .Length = length};
}

// A marker stands in the column of the point that holds its frame, in the
// panes and in the lane alike, at every view; one outside the view shows
// nowhere.
TEST_F(TMarkerLaneTest, AMarkerStandsInTheColumnOfItsPointAtEveryView)
{
    const struct {
        std::int32_t first, end; // the view's frames
        std::int32_t frame;
        int x; // -1: not shown
    } cases[] = {
        {0, kFrames, 250, 8},      {0, kFrames, 3299, 128},  {0, kFrames, 6399, 252},
        {1600, 3200, 1650, 8},     {1600, 3200, 1624, 0},    {1600, 3200, 3199, 252},
        {1600, 3200, 1599, -1},    {1600, 3200, 3200, -1},   {4800, 6400, 5600, 128},
    };
    const QRgb line = TRiffWaveDisplay::MarkerColor().rgb();
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << "-" << c.end << " frame " << c.frame);
        ZoomTo(c.first, c.end);
        display->SetMarkers({Point(1, "", c.frame)});
        const QImage pane = Picture(display->GetPane(0));
        const QImage strip = Picture(lane);
        const int y = lane->height() - 3;
        std::vector<int> panes, lanes;
        for (int x = 0; x < kWidth; ++x) {
            if (pane.pixel(x, 5) == line)
                panes.push_back(x);
            if (strip.pixel(x, y) == line)
                lanes.push_back(x);
        }
        EXPECT_EQ(panes, c.x < 0 ? std::vector<int>{} : std::vector<int>{c.x});
        EXPECT_EQ(lanes, panes);
        if (c.x >= 0) {
            EXPECT_EQ(lane->XOf(c.frame), c.x);
        }
    }
}

// A region tints the columns of every point it reaches, over the
// selection's band too, and has a bar over the same columns in the lane.
TEST_F(TMarkerLaneTest, ARegionTintsItsColumnsAndHasABarInTheLane)
{
    const struct {
        std::int32_t first, end;
        std::int32_t start;
        std::int64_t length;
        int left, right; // the tinted columns
        std::int32_t played; // the play marker's place, away from the band
    } cases[] = {
        {0, kFrames, 1000, 1000, 40, 79, kFrames},  {0, kFrames, 1050, 1, 40, 43, kFrames},
        {1600, 3200, 1000, 1000, 0, 63, kFrames},   {1600, 3200, 3000, 5000, 224, 255, 1700},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << "-" << c.end << " region " << c.start);
        ZoomTo(c.first, c.end);
        display->SetPosition(T(c.played));
        display->SetMarkers({});
        const QImage plain = Picture(display->GetPane(0));
        display->SetMarkers({Region(7, "", c.start, c.length)});
        const QImage pane = Picture(display->GetPane(0));
        const QImage strip = Picture(lane);
        const QRgb laneGround = lane->palette().color(QPalette::Window).rgb();
        for (int x = 0; x < kWidth; ++x) {
            const bool inside = x >= c.left && x <= c.right;
            EXPECT_EQ(pane.pixel(x, 5) != plain.pixel(x, 5), inside) << x;
            EXPECT_EQ(strip.pixel(x, lane->height() - 5) != laneGround, inside) << x;
        }
    }
    // Over the selection the band still shows, and differs from the selection alone.
    ZoomTo(0, kFrames);
    display->SetMarkers({Region(7, "", 1000, 1000)});
    display->SetSelection(T(500), T(1500));
    display->GetPane(0)->update();
    const QImage pane = Picture(display->GetPane(0));
    EXPECT_NE(pane.pixel(30, 5), pane.pixel(50, 5));
    EXPECT_NE(pane.pixel(50, 5), pane.pixel(70, 5));
    EXPECT_NE(pane.pixel(70, 5), Base());
}

struct TPaints : QObject {
    std::vector<QRect> rects;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            for (const QRect& r : static_cast<QPaintEvent*>(event)->region())
                rects.push_back(r);
        return false;
    }
    // The columns painted, each counted once per rectangle.
    int Width() const
    {
        int width = 0;
        for (const QRect& r : rects)
            width += r.width();
        return width;
    }
};

// A marker that comes, goes or moves repaints its columns, a region its
// band, not the panes; the play marker's moves leave the lane alone.
TEST_F(TMarkerLaneTest, MarkerChangesRepaintOnlyTheirColumns)
{
    QCoreApplication::processEvents();
    TPaints pane, strip;
    display->GetPane(0)->installEventFilter(&pane);
    lane->installEventFilter(&strip);
    const auto settle = [] {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    };

    display->SetMarkers({Point(1, "a", 1000)});
    settle();
    ASSERT_FALSE(pane.rects.empty());
    for (const QRect& r : pane.rects)
        EXPECT_TRUE(r.contains(QPoint(40, 2))) << r.x() << "+" << r.width();
    EXPECT_LE(pane.Width(), 6);

    pane.rects.clear();
    display->SetMarkers({Point(1, "a", 1000), Region(2, "r", 3000, 1000)});
    settle();
    ASSERT_FALSE(pane.rects.empty());
    for (const QRect& r : pane.rects)
        EXPECT_TRUE(r.left() >= 118 && r.right() <= 161) << r.x() << "+" << r.width();

    pane.rects.clear();
    display->SetMarkers({Point(1, "a", 2000), Region(2, "r", 3000, 1000)});
    settle();
    for (const QRect& r : pane.rects)
        EXPECT_TRUE(r.contains(QPoint(40, 2)) || r.contains(QPoint(80, 2))) << r.x() << "+" << r.width();
    EXPECT_LE(pane.Width(), 12);

    strip.rects.clear();
    for (const std::int32_t at : {500, 900, 1700})
        display->SetPosition(T(at));
    settle();
    EXPECT_TRUE(strip.rects.empty());
    display->GetPane(0)->removeEventFilter(&pane);
    lane->removeEventFilter(&strip);
}

// A click picks, a double click asks for a rename, a drag shows the marker
// where it goes and hands the owner the place once, on release.
TEST_F(TMarkerLaneTest, ClickPicksDoubleClickRenamesDragMoves)
{
    display->SetMarkers({Point(1, "a", 1000), Point(2, "b", 1500), Region(3, "r", 3000, 1000)});
    std::vector<std::uint32_t> picked, renamed;
    std::vector<std::pair<std::uint32_t, std::int32_t>> moved;
    lane->SetPickHandler([&](std::uint32_t id) { picked.push_back(id); });
    lane->SetRenameHandler([&](std::uint32_t id) { renamed.push_back(id); });
    lane->SetMoveHandler([&](std::uint32_t id, std::int32_t to) { moved.emplace_back(id, to); });
    const int y = lane->height() / 2;

    // Lines are taken within a few pixels, the nearest first; a region by its bar.
    EXPECT_EQ(lane->MarkerAt(40), 1u);
    EXPECT_EQ(lane->MarkerAt(43), 1u);
    EXPECT_EQ(lane->MarkerAt(58), 2u);
    EXPECT_EQ(lane->MarkerAt(50), 0u);
    EXPECT_EQ(lane->MarkerAt(150), 3u);
    EXPECT_EQ(lane->MarkerAt(200), 0u);

    QTest::mouseClick(lane, Qt::LeftButton, {}, {41, y});
    QTest::mouseClick(lane, Qt::LeftButton, {}, {150, y});
    QTest::mouseClick(lane, Qt::LeftButton, {}, {200, y});
    EXPECT_EQ(picked, (std::vector<std::uint32_t>{1, 3}));
    EXPECT_TRUE(moved.empty());

    QTest::mouseDClick(lane, Qt::LeftButton, {}, {60, y});
    EXPECT_EQ(renamed, std::vector<std::uint32_t>{2});

    // Dragged from x 40 to x 100: the point of x 100 holds frames 2500 on.
    picked.clear();
    QTest::mousePress(lane, Qt::LeftButton, {}, {40, y});
    QTest::mouseMove(lane, {70, y});
    QTest::mouseMove(lane, {100, y});
    EXPECT_TRUE(lane->IsDragging());
    EXPECT_EQ(display->Markers()[1], Point(1, "a", 2500));
    EXPECT_EQ(PanePixel(100), TRiffWaveDisplay::MarkerColor().rgb());
    EXPECT_NE(PanePixel(40), TRiffWaveDisplay::MarkerColor().rgb());
    QTest::mouseRelease(lane, Qt::LeftButton, {}, {100, y});
    EXPECT_EQ(moved, (std::vector<std::pair<std::uint32_t, std::int32_t>>{{1, 2500}}));
    EXPECT_TRUE(picked.empty());
    // The owner moves it in the document: until then it stands where it was.
    EXPECT_EQ(display->Markers()[0], Point(1, "a", 1000));

    // A region moves whole, by the distance the pointer went.
    moved.clear();
    QTest::mousePress(lane, Qt::LeftButton, {}, {150, y});
    QTest::mouseMove(lane, {140, y});
    QTest::mouseMove(lane, {130, y});
    QTest::mouseRelease(lane, Qt::LeftButton, {}, {130, y});
    EXPECT_EQ(moved, (std::vector<std::pair<std::uint32_t, std::int32_t>>{{3, 2500}}));
}

// Picked, a marker stays the selected one while the selection is its
// place (a region's: its range); a selection elsewhere lets it go.
TEST_F(TMarkerLaneTest, APickedMarkerIsSelectedWhileTheSelectionIsItsPlace)
{
    display->SetMarkers({Point(1, "a", 1000), Region(3, "r", 3000, 1000)});
    lane->Select(1);
    display->SetSelection(T(1000), T(1000));
    EXPECT_EQ(lane->Selected(), 1u);
    display->SetSelection(T(1000), T(1200));
    EXPECT_EQ(lane->Selected(), 0u);
    lane->Select(3);
    display->SetSelection(T(3000), T(3999));
    EXPECT_EQ(lane->Selected(), 3u);
    display->SetSelection(T(3000), T(3000));
    EXPECT_EQ(lane->Selected(), 0u);
    // A marker that has gone is no longer selected.
    display->SetSelection(T(3000), T(3999));
    display->SetMarkers({Point(1, "a", 1000)});
    EXPECT_EQ(lane->Selected(), 0u);
}

// In a narrow lane names never run into each other or past the next
// marker's line (a region's: past the next bar over it); they are cut
// short, or left out where there is no room for one; zoomed in, whole.
TEST_F(TMarkerLaneTest, NamesKeepToTheirOwnRoom)
{
    view->AddMarker("Introduction", 0);
    view->AddMarker("Hit", 100);
    view->AddMarker("Verse one", 600);
    view->AddMarker("Chorus", 2000);
    view->AddRegion("Long region name", 3000, 5999);
    view->AddRegion("Tail", 4000, 4999);
    display->SetMarkers(view->Markers());
    const auto Check = [&](bool whole) {
        const std::vector<TMarkerLane::TLabel> labels = lane->Labels();
        std::map<std::uint32_t, std::string> names;
        for (const TMarker& m : display->Markers())
            names[m.Id] = m.Name;
        for (std::size_t i = 0; i < labels.size(); ++i) {
            const std::string text = labels[i].text.toStdString();
            const std::string& name = names[labels[i].id];
            SCOPED_TRACE(name);
            if (whole)
                EXPECT_EQ(text, name);
            else
                EXPECT_TRUE(text == name || (text.size() > 3 && text.ends_with("\u2026") &&
                                             name.starts_with(text.substr(0, text.size() - 3))))
                    << text;
            EXPECT_LE(labels[i].box.right(), lane->width());
            for (std::size_t j = i + 1; j < labels.size(); ++j)
                EXPECT_FALSE(labels[i].box.intersects(labels[j].box)) << labels[j].text.toStdString();
            for (const TMarker& m : display->Markers()) {
                const int x = lane->XOf(m.Start);
                // A marker's name crosses no other marker's line, a region's no later bar's start.
                if (m.Id != labels[i].id && m.IsRegion() == (labels[i].box.top() > 0) && x > labels[i].box.left()) {
                    EXPECT_LT(labels[i].box.right(), x) << m.Name;
                }
            }
        }
        return labels;
    };
    // 4 pixels a point: "Hit" has no room beside "Introduction", which has none before "Hit".
    std::vector<TMarkerLane::TLabel> shown = Check(false);
    std::set<std::uint32_t> ids;
    for (const auto& label : shown)
        ids.insert(label.id);
    EXPECT_EQ(ids.count(view->Markers()[0].Id), 0u);
    EXPECT_EQ(shown.size(), 4u);

    ZoomTo(0, 1200);
    Check(true);
    display->SetSelection(T(0), T(0));
    ZoomTo(0, kFrames);
    EXPECT_EQ(Check(false).size(), 4u);
}

} // namespace

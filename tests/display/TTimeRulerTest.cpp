#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>

#include "DisplayFixture.h"
#include "display/TRiffWaveDisplayEdit.h"
#include "display/TTimeRuler.h"
#include "foundation/Profile.h"

namespace {

bool ClockStep(std::int64_t step)
{
    constexpr std::int64_t second = 1000000, minute = 60 * second, hour = 60 * minute;
    const auto decimal = [](std::int64_t v) {
        while (v % 10 == 0)
            v /= 10;
        return v == 1 || v == 2 || v == 5;
    };
    if (step < 10 * second)
        return decimal(step);
    if (step < minute)
        return step == 10 * second || step == 20 * second || step == 30 * second;
    if (step < hour)
        for (const std::int64_t k : {1, 2, 5, 10, 15, 30})
            if (step == k * minute)
                return true;
    return step >= hour && step % hour == 0 && decimal(step / hour);
}

// Ticks fall on round times (1, 2 or 5 of a power of ten below ten seconds,
// then 10, 20, 30 s and 1, 2, 5, 10, 15, 30 minutes, then hours), as close
// as their labels allow and never closer, at every zoom.
TEST(TTimeRulerTest, TicksAreRoundAndLeaveRoomForTheirLabels)
{
    EnsureDisplayApplication();
    TTimeRuler ruler(nullptr);
    const int room = QFontMetrics(ruler.font()).horizontalAdvance("0:00.000") + 8;
    const struct {
        std::int64_t span; // microseconds
        int width;
    } cases[] = {{2000000, 400},     {600000000, 1000},  {1000, 500},        {3600000000, 200},
                 {90, 1920},         {400000000, 1200},  {1000000000, 600},  {5000000000, 1000},
                 {12630000, 1000},   {36000000000, 800}, {7200000000, 1500}, {250000000, 300}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.span);
        const std::int64_t step = ruler.TickInterval(c.span, c.width);
        EXPECT_TRUE(ClockStep(step)) << step;
        // Each label has its room: no more ticks than the width holds.
        EXPECT_LE(c.span / step * room, std::int64_t{c.width} + room);
    }
    // Zooming in ten times brings the ticks ten times closer in time.
    EXPECT_EQ(ruler.TickInterval(200000, 400) * 10, ruler.TickInterval(2000000, 400));
    // Late in a long document the labels are wider, and so is their room.
    EXPECT_GE(ruler.TickInterval(20000000, 400, 4000000000), ruler.TickInterval(20000000, 400));
}

// The pane repaints for the play marker many times a second; the ruler
// only when the range shown changes.
TEST(TTimeRulerFollowTest, RepaintsForANewRangeOnlyNotForTheMarker)
{
    EnsureDisplayApplication();
    TTempDir dir;
    setenv("SONIVAL_PROFILE_DIR", dir.Path().c_str(), 1);
    TRecordingMessageBox boxes;
    TTestApplication application;
    TTestApplication::TTestWindow owner{&application};
    TRiffWaveEdit* primary = OpenWaveFile(dir, owner, {.channels = 1, .rate = 8000, .bits = 8}, TBytes(80000, 0x90));
    ASSERT_EQ(owner.Status, 0);
    auto* view = new TCountingEdit(*primary);
    {
        QWidget holder;
        holder.resize(700, 300);
        auto* display = new TRiffWaveDisplayEdit(&holder, view, 200);
        display->SetupWindow();
        display->setGeometry(0, 30, 700, 270);
        TTimeRuler ruler(&holder);
        ruler.setGeometry(0, 0, 700, 30);
        ruler.Follow(display);
        holder.show();
        const auto settle = [&] {
            for (int i = 0; i < 50 && (display->IsRescanPending() || display->IsScanning()); ++i)
                QCoreApplication::processEvents();
            for (int i = 0; i < 5; ++i)
                QCoreApplication::processEvents();
        };
        settle();
        TPaintCounter rulerPaints, panePaints;
        ruler.installEventFilter(&rulerPaints);
        display->GetPane(0)->installEventFilter(&panePaints);

        for (const int second : {1, 2, 3, 4}) {
            display->MoveMarker(TTime(second, 0));
            settle();
        }
        EXPECT_GT(panePaints.paints, 0);
        EXPECT_EQ(rulerPaints.paints, 0);

        display->ZoomIn();
        settle();
        EXPECT_GT(rulerPaints.paints, 0);
        delete display;
    }
    CloseWaveDocument(primary, view);
    EXPECT_TRUE(boxes.boxes.empty());
    unsetenv("SONIVAL_PROFILE_DIR");
}

} // namespace

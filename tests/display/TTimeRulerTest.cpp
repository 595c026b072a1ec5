#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>

#include "display/TTimeRuler.h"

namespace {

void EnsureApp()
{
    static int argc = 1;
    static char name[] = "sonival-test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = QApplication::instance() ? nullptr : new QApplication(argc, argv);
    (void)app;
}

// Ticks fall on round times (1, 2 or 5 of a power of ten microseconds), as
// close as their labels allow and never closer, at every zoom.
TEST(TTimeRulerTest, TicksAreRoundAndLeaveRoomForTheirLabels)
{
    EnsureApp();
    TTimeRuler ruler(nullptr);
    const int room = QFontMetrics(ruler.font()).horizontalAdvance("0:00.000") + 8;
    const struct {
        std::int64_t span; // microseconds
        int width;
    } cases[] = {{2000000, 400}, {600000000, 1000}, {1000, 500}, {3600000000, 200}, {90, 1920}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.span);
        const std::int64_t step = ruler.TickInterval(c.span, c.width);
        std::int64_t mantissa = step;
        while (mantissa % 10 == 0)
            mantissa /= 10;
        EXPECT_TRUE(mantissa == 1 || mantissa == 2 || mantissa == 5) << step;
        // Each label has its room: no more ticks than the width holds.
        EXPECT_LE(c.span / step * room, std::int64_t{c.width} + room);
    }
    // Zooming in ten times brings the ticks ten times closer in time.
    EXPECT_EQ(ruler.TickInterval(200000, 400) * 10, ruler.TickInterval(2000000, 400));
}

} // namespace

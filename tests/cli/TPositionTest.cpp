#include <gtest/gtest.h>

#include <optional>

#include "cli/TPosition.h"

namespace {

std::optional<std::int64_t> FrameOf(const char* text, std::int64_t length, std::uint32_t rate)
{
    const auto p = TPosition::Parse(text);
    return p ? p->Frame(length, rate) : std::nullopt;
}

} // namespace

// Exact to the frame however the position is written, halves going to the
// later frame from either end, and nothing overflows on the way.
TEST(TPositionTest, EveryFormLandsOnItsNearestFrame)
{
    const struct {
        const char* text;
        std::int64_t length;
        std::uint32_t rate;
        std::optional<std::int64_t> frame;
    } cases[] = {
        {"0", 100, 10, 0},
        {"end", 100, 10, 100},
        {"2.5", 100, 10, 25},
        {".05", 100, 10, 1},   // half a frame: the later one
        {"-.05", 100, 10, 100}, // 99.5 from the start: the later one too
        {"-.04", 100, 10, 100},
        {"-.06", 100, 10, 99},
        {"1:00", 1000, 10, 600},
        {"0:01:00.5", 1000, 10, 605},
        {"-0", 100, 10, 100},
        {"-100s", 100, 10, 0},
        {"37s", 100, 10, 37},
        {"0.1666666667", 1000, 3, 1}, // 0.5000000001 frames: digits past the ninth count
        {"0.16666666666", 1000, 3, 0},
        {"10.1", 100, 10, std::nullopt}, // past the end
        {"-101s", 100, 10, std::nullopt},
        {"209146758205323.9", 1 << 30, 44100, std::nullopt}, // would overflow as frames
        {"999999999999999999s", 100, 44100, std::nullopt},
        {"99999:59:59.999999999999999999999999", 100, 768000, std::nullopt},
        // Not positions at all.
        {"", 100, 10, std::nullopt},
        {"-end", 100, 10, std::nullopt},
        {"1:60", 1000, 10, std::nullopt},
        {"1.5.5", 100, 10, std::nullopt},
        {"s", 100, 10, std::nullopt},
        {"-", 100, 10, std::nullopt},
        {"1e3", 100000, 10, std::nullopt},
        // Any number of decimals, any number of leading zeros.
        {"1.5000000000000000000000000", 100, 10, 15},
        {"0.0500000000000000000000000000000001", 100, 10, 1},
        {"-0.0500000000000000000000000000000001", 100, 10, 99}, // just past half a frame back
        {"-0.0500000000000000000000000000000000", 100, 10, 100},
        {"0.0499999999999999999999999999999999", 100, 10, 0},
        {"0000000000000001", 100, 10, 10},
        {"00000000000000000000037s", 100, 10, 37},
        {"00:00000000000000001:0000000000000002", 1000, 10, 620},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FrameOf(c.text, c.length, c.rate), c.frame) << '"' << c.text << '"';
}

TEST(TPositionTest, AtNameNamesAMarker)
{
    EXPECT_EQ(TPosition::Parse("@chorus")->Marker(), "chorus");
    EXPECT_FALSE(TPosition::Parse("@"));
    EXPECT_EQ(TPosition::Parse("12.5")->Marker(), "");
    EXPECT_FALSE(TPosition::Parse("-@chorus"));
    // Where it is, only the document knows.
    EXPECT_EQ(TPosition::Parse("@chorus")->Frame(100, 10), std::nullopt);
}

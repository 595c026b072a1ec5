/*
 * Checks TTime, a time held as signed seconds plus signed microseconds, from construction and
 * arithmetic through printing to conversion to and from sample numbers. The two parts may differ
 * in sign, so most tests compare the stored fields and not just the instant they add up to.
 * TTime::Unbounded is the largest value and follows rules of its own in arithmetic and comparison.
 * Printing depends on a global microseconds flag, which a small guard class sets and puts back.
 * The last test goes the other way and reads typed text into a frame position.
 */
#include <gtest/gtest.h>

#include <optional>
#include <sstream>

#include "foundation/TTime.h"

namespace {

struct TFields {
    std::int32_t s, u;
};

// Compares the parts one by one, so 5 s -300000 us and 4 s 700000 us count as different although
// they are the same instant.
void ExpectFields(const TTime& t, TFields expected)
{
    EXPECT_EQ(t.Seconds(), expected.s);
    EXPECT_EQ(t.MicroSeconds(), expected.u);
}

// A time built field by field, bypassing the normalising constructor.
TTime Fields(std::int32_t s, std::int32_t u)
{
    return TTime(s, 0) + TTime(0, u);
}

// Sets the global flag for one scope. SetShowMicroSeconds returns the old value, which the
// destructor puts back, so guards must end in the reverse order of their creation.
class TShowMicroSeconds {
public:
    explicit TShowMicroSeconds(bool flag) : previous(SetShowMicroSeconds(flag)) {}
    ~TShowMicroSeconds() { SetShowMicroSeconds(previous); }

private:
    bool previous;
};

// The parts are rearranged only when the microseconds reach a whole second. 3 s -1500000 us is
// 1500000 us in total and becomes 1 s 500000 us, while 5 s -300000 us stays as given, mixed signs
// included.
TEST(TTime, ConstructorNormalisesOnlyWholeSeconds)
{
    const struct {
        TFields in, out;
    } cases[] = {
        {{0, 1500000}, {1, 500000}},   {{0, -1000000}, {-1, 0}},       {{3, -1500000}, {1, 500000}},
        {{5, -300000}, {5, -300000}},  {{-2, 999999}, {-2, 999999}},   {{0, 2000000}, {2, 0}},
        {{-1, -2500000}, {-3, -500000}}, {{0, 0}, {0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.in.s << " s " << c.in.u << " us");
        ExpectFields(TTime(c.in.s, c.in.u), c.out);
    }
}

TEST(TTime, UnboundedArithmetic)
{
    // Unbounded absorbs what is added to it or taken from it, but taking it away from anything,
    // itself included, gives zero, and so do negating it and multiplying it by 0.
    const TTime u = TTime::Unbounded;
    ExpectFields(u, {2147483647, 999999});
    EXPECT_EQ(u + TTime(5, 0), u);
    EXPECT_EQ(TTime(-5, 3) + u, u);
    ExpectFields(u - u, {0, 0});
    ExpectFields(TTime(7, 0) - u, {0, 0});
    EXPECT_EQ(u - TTime(7, 0), u);
    ExpectFields(-u, {0, 0});
    ExpectFields(u * 0, {0, 0});
    EXPECT_EQ(u * 3, u);
    EXPECT_EQ(u / 3, u);
    EXPECT_EQ(u.Magnitude(), u);
}

TEST(TTime, AdditionCarriesOnceAndKeepsMixedSigns)
{
    // The microseconds add up to 1100000, which carries one second: 3 + 1 s and 100000 us.
    ExpectFields(TTime(1, 600000) + TTime(2, 500000), {4, 100000});
    ExpectFields(TTime(-1, -600000) + TTime(-2, -500000), {-4, -100000});
    ExpectFields(TTime(5, 0) + TTime(0, -300000), {5, -300000});
    // 200000 - 500000 is -300000, less than a second in size, so nothing is borrowed and the signs
    // stay mixed.
    ExpectFields(TTime(1, 200000) - TTime(0, 500000), {1, -300000});
    ExpectFields(TTime(0, -600000) - TTime(0, 500000), {-1, -100000});
    TTime t(1, 0);
    t += TTime(0, 999999);
    t += TTime(0, 1);
    ExpectFields(t, {2, 0});
    t -= TTime(3, 0);
    ExpectFields(t, {-1, 0});
    ExpectFields(-TTime(3, 250000), {-3, -250000});
}

TEST(TTime, ComparisonsAgainstUnbounded)
{
    const TTime u = TTime::Unbounded;
    // The largest bounded time, one microsecond below Unbounded.
    const TTime big(2147483647, 999998);
    EXPECT_FALSE(big > u);
    EXPECT_TRUE(big < u);
    EXPECT_FALSE(u > u);
    EXPECT_TRUE(u <= u);
    EXPECT_TRUE(u >= u);
    EXPECT_FALSE(u < u);
    EXPECT_TRUE(u > big);
    // Equality goes by the fields: both sides are 4.7 s, yet they are not equal.
    EXPECT_NE(Fields(5, -300000), TTime(4, 700000));
    EXPECT_TRUE(TTime(4, 700000) > TTime(4, 699999));
    EXPECT_TRUE(TTime(-1, 0) < TTime(0, -1));
}

TEST(TTime, MultiplyDivideAndMagnitude)
{
    ExpectFields(TTime(1, 500000) * 3, {4, 500000});
    // The second left over from 3 / 2 is carried into the microseconds as 500000.
    ExpectFields(TTime(3, 0) / 2, {1, 500000});
    // Division by 0 does not trap: zero divided by zero gives one second, and a positive time
    // gives Unbounded.
    ExpectFields(TTime(0, 0) / 0, {1, 0});
    EXPECT_EQ(TTime(2, 0) / 0, TTime::Unbounded);
    ExpectFields(TTime(9, 9) * 0, {0, 0});
    ExpectFields(TTime(10, 0) / 100, {0, 100000});
    ExpectFields(TTime(0, 250000) * 4, {1, 0});
    // The lowest 32-bit number has no positive counterpart, so this quotient cannot be
    // represented; the seconds stay as they were.
    ExpectFields(TTime(-2147483647 - 1, 0) / -1, {-2147483647 - 1, 0});

    // The sign is taken from the whole time and not from each part: 3 s -250000 us is 2.75 s and
    // gives 2 s 750000 us; -2 s 250000 us is -1.75 s and gives 1 s 750000 us.
    const struct {
        TFields in, out;
    } magnitudes[] = {
        {{0, -500000}, {0, 500000}}, {{-5, 0}, {5, 0}},     {{3, -250000}, {2, 750000}},
        {{-2, 250000}, {1, 750000}}, {{4, 10}, {4, 10}},
    };
    for (const auto& c : magnitudes)
        ExpectFields(Fields(c.in.s, c.in.u).Magnitude(), c.out);
}

TEST(TTime, Printing)
{
    // 3723 s is 1 h, 2 min and 3 s; 45678 us splits into 045 ms and 678 us. With the flag off the
    // rest is cut, not rounded, and the space after the milliseconds stays.
    const struct {
        TFields t;
        const char* off;
        const char* on;
    } cases[] = {
        {{3723, 45678}, "1:02:03.045 ", "1:02:03.045 678"},
        {{61, 250000}, "1:01.250 ", "1:01.250 000"},
        {{0, 0}, "0.000 ", "0.000 000"},
        {{59, 500000}, "59.500 ", "59.500 000"},
        {{5, -300000}, "4.700 ", "4.700 000"},
        {{7200, 5}, "2:00:00.000 ", "2:00:00.000 005"},
        // Minutes and seconds after a first field always take two digits.
        {{180, 0}, "3:00.000 ", "3:00.000 000"},
        {{4000, 0}, "1:06:40.000 ", "1:06:40.000 000"},
        {{7500, 0}, "2:05:00.000 ", "2:05:00.000 000"},
        {{600, 0}, "10:00.000 ", "10:00.000 000"},
        {{36000, 0}, "10:00:00.000 ", "10:00:00.000 000"},
        // Before zero: one sign, the fields as for the size.
        {{-61, -250000}, "-1:01.250 ", "-1:01.250 000"},
        {{0, -500000}, "-0.500 ", "-0.500 000"},
    };
    for (const auto& c : cases) {
        const TTime t = Fields(c.t.s, c.t.u);
        {
            // The inner braces end this guard before the next one starts, so each saves and
            // restores the same original value.
            TShowMicroSeconds flag(false);
            EXPECT_EQ(t.ToString(), c.off);
        }
        TShowMicroSeconds flag(true);
        std::ostringstream out;
        out << t;
        EXPECT_EQ(out.str(), c.on);
    }
    EXPECT_FALSE(GetShowMicroSeconds());
}

TEST(TTime, PrintGrouped)
{
    // Groups after the first are padded with zeros: 1005 gives "1" and then "005".
    const struct {
        std::uint32_t n;
        const char* text;
    } cases[] = {
        {0, "0"}, {7, "7"}, {1005, "1 005"}, {999999, "999 999"}, {1000000, "1 000 000"},
        {1234567, "1 234 567"}, {1000000000, "1 000 000 000"}, {4294967295u, "4 294 967 295"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PrintGrouped(c.n), c.text);
    std::ostringstream out;
    out.fill('*');
    PrintGrouped(out, 1005) << std::setw(3) << 1;
    EXPECT_EQ(out.str(), "1 005**1"); // the stream's own fill is restored
}

TEST(TTime, SampleConversionsAt22050)
{
    const std::int32_t rate = 22050;
    // Samples are rounded to the nearest: 22 us is 0.485 of a sample and gives 0, 23 us is 0.507
    // and gives 1, and negative times mirror this. Unbounded becomes the largest 32-bit sample.
    const struct {
        TFields t;
        std::int32_t sample;
    } toSample[] = {
        {{1, 500000}, 33075}, {{0, 22}, 0}, {{0, 23}, 1}, {{-1, -500000}, -33075},
        {{0, 0}, 0},          {{0, -22}, 0}, {{0, -23}, -1}, {{2147483647, 999999}, 2147483647},
    };
    for (const auto& c : toSample) {
        SCOPED_TRACE(testing::Message() << c.t.s << " s " << c.t.u << " us");
        EXPECT_EQ(TimeToSample(Fields(c.t.s, c.t.u), rate), c.sample);
    }
    const struct {
        std::int32_t sample;
        TFields t;
    } toTime[] = {
        {33075, {1, 500000}}, {11, {0, 498}}, {22061, {1, 499}}, {0, {0, 0}}, {22050, {1, 0}}, {-22061, {-1, -499}},
    };
    for (const auto& c : toTime) {
        SCOPED_TRACE(c.sample);
        ExpectFields(SampleToTime(c.sample, rate), c.t);
    }
}

TEST(TTime, ConversionsSurviveDamagedRates)
{
    // A rate of zero or less yields zero instead of a division; the lowest number divided by -1
    // would overflow.
    ExpectFields(SampleToTime(1000, 0), {0, 0});
    ExpectFields(SampleToTime(-2147483647 - 1, -1), {0, 0});
    EXPECT_EQ(TimeToSample(TTime(1, 0), 0), 0);
    EXPECT_EQ(TimeToSample(TTime(2000000, 0), 44100), 2147483647); // beyond 32 bits stops at the end
}

// Positions typed as the transport bar shows them: frames in groups of
// three, or times with the bar's microseconds; anything else is refused.
TEST(TTimeTest, ParsePositionReadsTheBarsForms)
{
    // ParsePosition is handed the conversion from time to frames, so the sample rate is the
    // caller's choice. At 44100, "1:02.500" is 62.5 s and gives 2756250.
    const auto frames = [](const TTime& t) { return std::int64_t{TimeToSample(t, 44100)}; };
    const struct {
        const char* text;
        // Empty means the text was refused, which differs from the valid position 0. Refused are,
        // among others, a group of two digits ("22 05"), sixty seconds ("1:60"), a fourth field
        // and a seventh decimal.
        std::optional<std::int64_t> frames;
    } cases[] = {
        {"22050", 22050},      {"22 050", 22050},       {" 1 234 567 ", 1234567}, {"0", 0},
        {"0.5", 22050},        {".5", 22050},           {"1:02.500", 2756250},    {"1:00:00", 158760000},
        {"0.000 023", 1},      {"1.000 250 ", 44111},   {"22 05", std::nullopt},  {"2205 0", std::nullopt},
        {"", std::nullopt},    {"  ", std::nullopt},    {"half", std::nullopt},   {"1:60", std::nullopt},
        {"1:2:3:4", std::nullopt}, {"5.", std::nullopt}, {"0.1234567", std::nullopt}, {"-1", std::nullopt},
        {"12345678901", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParsePosition(c.text, frames), c.frames) << '"' << c.text << '"';
}

} // namespace

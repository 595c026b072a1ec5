// sonival-edit's fades, gains, normalize and splice fades: the samples
// written against a double-precision model of the rounding rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <numbers>
#include <sstream>

#include "SonivalEditFixture.h"
#include "support/WaveFiles.h"

namespace {

// A quarter of a second at 8000 Hz, so the tests give positions in frames, written with an s: 100s
// is frame 100.
constexpr std::int64_t Frames = 2000;
const TWaveLayout Layout{1, 2, 8000, 16};

// Copies the two bytes out with memcpy because a byte buffer need not be aligned for int16_t.
// Frames are 4 bytes, so channel is 0 or 1, and frame must lie inside data.
std::int16_t SampleOf(const TBytes& data, std::int64_t frame, int channel)
{
    std::int16_t v;
    std::memcpy(&v, data.data() + 4 * frame + 2 * channel, 2);
    return v;
}

// The model: each frame's samples times its gain, to nearest (ties to even), held at the limits.
using TGain = std::function<double(std::int64_t frame)>;
TBytes Shaped(const TBytes& in, const TGain& gain)
{
    TBytes out = in;
    for (std::int64_t f = 0; f < static_cast<std::int64_t>(in.size() / 4); ++f)
        for (int c = 0; c < 2; ++c) {
            // Clamping comes before the cast, since a double outside int16_t's range has no
            // defined conversion: gain 12 lifts a sample of 12000 to about 47773, which is held at
            // 32767.
            const auto v = static_cast<std::int16_t>(std::clamp(std::nearbyint(SampleOf(in, f, c) * gain(f)), -32768.0, 32767.0));
            std::memcpy(out.data() + 4 * f + 2 * c, &v, 2);
        }
    return out;
}

// A fade of the n frames first … last (inclusive) as the curves have it:
// frame first + k is k / n of the way, the end gain falls on the frame after.
double Fade(bool in, bool equalPower, std::int64_t f, std::int64_t first, std::int64_t last)
{
    if (f < first || f > last)
        return 1;
    const double t = static_cast<double>(f - first) / static_cast<double>(last - first + 1);
    const double u = in ? t : 1 - t;
    return equalPower ? std::sin(u * std::numbers::pi / 2) : u;
}

TBytes DataOf(const TBytes& file)
{
    // The - 1 leaves out the literal's closing zero. What follows the 8 bytes of id and size is
    // taken up to the end of the file, so data must be the last chunk, without a pad byte.
    const auto at = std::search(file.begin(), file.end(), std::begin("data"), std::end("data") - 1);
    if (at == file.end())
        return {};
    return TBytes(at + 8, file.end());
}

// Samples as stored, one value a sample: little-endian integers or floats;
// and back.
TBytes BytesOf(const TWaveLayout& layout, const std::vector<double>& values)
{
    const unsigned size = layout.FrameSize() / layout.channels;
    TBytes out(values.size() * size);
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (layout.tag == 3) {
            const auto f = static_cast<float>(values[i]);
            std::memcpy(out.data() + 4 * i, &f, 4);
            continue;
        }
        const auto v = static_cast<std::uint32_t>(static_cast<std::int32_t>(values[i]));
        for (unsigned b = 0; b < size; ++b)
            out[i * size + b] = static_cast<unsigned char>(v >> (8 * b));
    }
    return out;
}

std::vector<double> ValuesOf(const TWaveLayout& layout, const TBytes& bytes)
{
    const unsigned size = layout.FrameSize() / layout.channels;
    std::vector<double> values(bytes.size() / size);
    for (std::size_t i = 0; i < values.size(); ++i) {
        const unsigned char* at = bytes.data() + i * size;
        if (layout.tag == 3) {
            float f;
            std::memcpy(&f, at, 4);
            values[i] = f;
        } else if (size == 1) {
            values[i] = at[0];
        } else {
            std::uint32_t v = 0;
            for (unsigned b = 0; b < size; ++b)
                v |= std::uint32_t{at[b]} << (8 * b);
            const unsigned unused = 32 - 8 * size;
            values[i] = static_cast<std::int32_t>(v << unused) >> unused;
        }
    }
    return values;
}

class SonivalEditGainTest : public TSonivalEditFixture {
protected:
    TBytes samples;

    void SetUp() override
    {
        samples.resize(Frames * 4);
        for (std::int64_t f = 0; f < Frames; ++f) {
            const auto left = static_cast<std::int16_t>(std::lround(std::sin(f * 0.03) * (f == 1234 ? 16000 : 12000)));
            const auto right = static_cast<std::int16_t>(-left / 2);
            std::memcpy(samples.data() + 4 * f, &left, 2);
            std::memcpy(samples.data() + 4 * f + 2, &right, 2);
        }
        // The loudest sample is exactly 16000 while the rest stay within 12000, so the normalize
        // gain can be worked out from it.
        const std::int16_t peak = 16000;
        std::memcpy(samples.data() + 4 * 1234, &peak, 2);
        WriteBytes(dir.File("a.wav"), WaveFileBytes(Layout, samples));
    }

};

TEST_F(SonivalEditGainTest, ShapesAreWrittenAsTheModelHasThem)
{
    const double normalize = std::pow(10.0, -3.0 / 20) * 32767 / 16000;
    const struct {
        const char* line;
        TGain gain;
        std::int64_t removedFrom = 0, removedTo = 0; // frames the model deletes first
    } cases[] = {
        {"fade-in 100s 601s", [](std::int64_t f) { return f < 100 ? 0.0 : Fade(true, true, f, 100, 600); }},
        {"--curve linear fade-out 0 1001s", [](std::int64_t f) { return f > 1000 ? 0.0 : Fade(false, false, f, 0, 1000); }},
        {"gain -6", [](std::int64_t) { return std::pow(10.0, -6.0 / 20); }},
        {"gain 12 200s 300s", [](std::int64_t f) { return f >= 200 && f < 300 ? std::pow(10.0, 12.0 / 20) : 1; }},
        {"normalize -3", [normalize](std::int64_t) { return normalize; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const TChildResult r = Run(std::string("a.wav -o out.wav ") + c.line);
        ASSERT_EQ(r.status, 0) << r.err;
        // A fade-in leaves the frames before it as they were, a fade-out those after.
        TGain gain = c.gain;
        if (std::string(c.line).starts_with("fade-in"))
            gain = [](std::int64_t f) { return f < 100 ? 1.0 : Fade(true, true, f, 100, 600); };
        if (std::string(c.line).find("fade-out") != std::string::npos)
            gain = [](std::int64_t f) { return f > 1000 ? 1.0 : Fade(false, false, f, 0, 1000); };
        EXPECT_TRUE(SameBytes(DataOf(ReadBytes(dir.File("out.wav"))), Shaped(samples, gain)));
    }
}

TEST_F(SonivalEditGainTest, SpliceFadeFadesBothSidesOfEveryJoin)
{
    const TChildResult r = Run("--splice-fade 2 a.wav -o out.wav delete 400s 500s");
    ASSERT_EQ(r.status, 0) << r.err;
    TBytes joined = samples;
    joined.erase(joined.begin() + 400 * 4, joined.begin() + 500 * 4);
    // 2 ms at 8 kHz: 16 frames out before the join, 16 in after it.
    const TBytes expected = Shaped(joined, [](std::int64_t f) {
        // Frames 399 and 400, the two sides of the join, both come to 0, while 384 and 415 keep
        // their full level.
        return f < 400 ? Fade(false, true, f, 384, 399) : Fade(true, true, f, 400, 415);
    });
    EXPECT_TRUE(SameBytes(DataOf(ReadBytes(dir.File("out.wav"))), expected));
}

// A fade of four frames (2s up to 6s) on eight frames of one level: the
// fade-in starts from silence and reaches the level at the frame after it,
// the fade-out starts at the level; each frame is a quarter further.
TEST_F(SonivalEditGainTest, AShortFadeTakesAQuarterStepAFrameInEverySampleType)
{
    const struct {
        const char* line;
        TWaveLayout layout;
        double level;
        std::vector<double> expected;
    } cases[] = {
        {"--curve linear fade-in 2s 6s", {1, 1, 8000, 16}, 10000, {10000, 10000, 0, 2500, 5000, 7500, 10000, 10000}},
        {"--curve linear fade-out 2s 6s", {1, 1, 8000, 16}, 10000, {10000, 10000, 10000, 7500, 5000, 2500, 10000, 10000}},
        {"fade-in 2s 6s", {1, 1, 8000, 16}, 10000, {10000, 10000, 0, 3827, 7071, 9239, 10000, 10000}},
        {"fade-out 2s 6s", {1, 1, 8000, 16}, 10000, {10000, 10000, 10000, 9239, 7071, 3827, 10000, 10000}},
        {"--curve linear fade-in 2s 6s", {1, 1, 8000, 24}, 4000000,
         {4000000, 4000000, 0, 1000000, 2000000, 3000000, 4000000, 4000000}},
        {"--curve linear fade-out 2s 6s", {1, 1, 8000, 24}, -4000000,
         {-4000000, -4000000, -4000000, -3000000, -2000000, -1000000, -4000000, -4000000}},
        {"--curve linear fade-in 2s 6s", {3, 1, 8000, 32}, 1.5, {1.5, 1.5, 0, 0.375, 0.75, 1.125, 1.5, 1.5}},
        {"--curve linear fade-out 2s 6s", {3, 1, 8000, 32}, 1.5, {1.5, 1.5, 1.5, 1.125, 0.75, 0.375, 1.5, 1.5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.line) + ", " + std::to_string(c.layout.bits) + "-bit");
        WriteBytes(dir.File("level.wav"), WaveFileBytes(c.layout, BytesOf(c.layout, std::vector<double>(8, c.level))));
        const TChildResult r = Run(std::string("level.wav -o out.wav ") + c.line);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(SameBytes(DataOf(ReadBytes(dir.File("out.wav"))), BytesOf(c.layout, c.expected)));
    }
}

// Normalize finds the peak in the samples themselves, each under its
// frame's gain: the peak sample lands on the level asked.
TEST_F(SonivalEditGainTest, NormalizeBringsThePeakSampleToTheLevelInEverySampleType)
{
    // 1 000 frames at `level`, ten loud ones at the end (last) or in the middle.
    auto frames = [](double level, double loud, bool last) {
        std::vector<double> v(1000, level);
        std::fill_n(v.begin() + (last ? 990 : 500), 10, loud);
        return v;
    };
    const struct {
        const char* name;
        const char* line;
        TWaveLayout layout;
        std::vector<double> values;
        double peak; // the largest sample written, as stored
    } cases[] = {
        // The fade leaves the loud end at a hundredth: 30 000 × 0.01 is the peak.
        {"16-bit after a fade", "--curve linear fade-out 0 1000s normalize -1", {1, 1, 8000, 16},
         frames(100, 30000, true), 29204},
        {"float above full scale", "normalize 0", {3, 2, 8000, 32}, frames(0.25, 1.5, false), 1},
        {"quiet float", "normalize -1", {3, 1, 8000, 32}, frames(1e-6, 1e-5, false), 0.891250938},
        // Full scale, 2^23 - 1, at -1 dBFS is 7 476 353.86.
        {"quiet 24-bit", "normalize -1", {1, 1, 8000, 24}, frames(-20, -300, false), -7476354},
        {"24-bit", "normalize -1", {1, 1, 8000, 24}, frames(1000, 5000000, false), 7476354},
        {"8-bit", "normalize -6", {1, 1, 8000, 8}, frames(128, 160, false), 64 + 128},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(dir.File("in.wav"), WaveFileBytes(c.layout, BytesOf(c.layout, c.values)));
        const TChildResult r = Run(std::string("in.wav -o out.wav ") + c.line);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<double> out = ValuesOf(c.layout, DataOf(ReadBytes(dir.File("out.wav"))));
        ASSERT_EQ(out.size(), c.values.size());
        const double centre = c.layout.bits == 8 ? 128 : 0;
        double peak = centre;
        for (const double v : out)
            if (std::abs(v - centre) > std::abs(peak - centre))
                peak = v;
        if (c.layout.tag == 3)
            EXPECT_NEAR(peak, c.peak, 1e-6 * c.peak);
        else
            EXPECT_EQ(peak, c.peak) << std::fixed << peak;
    }

    // Silence has no peak to raise, an endless float no gain brings down:
    // said so, and nothing is written.
    const struct {
        const char* name;
        TWaveLayout layout;
        std::vector<double> values;
        const char* told;
    } unreachable[] = {
        {"silence", {1, 1, 8000, 16}, std::vector<double>(1000, 0), "normalize: the frames are silent"},
        {"infinity", {3, 1, 8000, 32}, {0.5, HUGE_VAL, 0.5}, "normalize: no gain brings the peak to the level asked"},
    };
    for (const auto& c : unreachable) {
        SCOPED_TRACE(c.name);
        WriteBytes(dir.File("in.wav"), WaveFileBytes(c.layout, BytesOf(c.layout, c.values)));
        const TChildResult r = Run("in.wav -o out2.wav normalize -1");
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.told), std::string::npos) << r.err;
        EXPECT_FALSE(std::filesystem::exists(dir.File("out2.wav")));
    }
}

TEST_F(SonivalEditGainTest, BadLevelsAndMillisecondsAreRefused)
{
    // Status 2 is for a command line that cannot be used: a level that is no number or is missing,
    // a negative fade length, an unknown curve.
    for (const char* line : {"a.wav -o out.wav gain loud", "a.wav -o out.wav normalize", "--splice-fade -1 a.wav -o out.wav",
                             "--curve steep a.wav -o out.wav fade-in 0 1s"}) {
        SCOPED_TRACE(line);
        const TChildResult r = Run(line);
        EXPECT_EQ(r.status, 2);
        EXPECT_FALSE(r.err.empty());
    }
}

} // namespace

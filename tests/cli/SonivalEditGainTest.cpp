// sonival-edit's fades, gains, normalize and splice fades: the samples
// written against a double-precision model of the rounding rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <sstream>

#include "SonivalEditFixture.h"
#include "support/WaveFiles.h"

namespace {

constexpr std::int64_t Frames = 2000;
const TWaveLayout Layout{1, 2, 8000, 16};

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
    const auto at = std::search(file.begin(), file.end(), std::begin("data"), std::end("data") - 1);
    if (at == file.end())
        return {};
    return TBytes(at + 8, file.end());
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
        const std::int16_t peak = 16000;
        std::memcpy(samples.data() + 4 * 1234, &peak, 2);
        WriteBytes(dir.File("a.wav"), WaveFileBytes(Layout, samples));
    }

};

TEST_F(SonivalEditGainTest, ShapesAreWrittenAsTheModelHasThem)
{
    const double normalize = std::pow(10.0, -3.0 / 20) * 32768 / 16000;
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
    // Samples of a mono layout as stored: little-endian integers or floats.
    auto bytesOf = [](const TWaveLayout& layout, const std::vector<double>& values) {
        const unsigned size = layout.FrameSize();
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
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.line) + ", " + std::to_string(c.layout.bits) + "-bit");
        WriteBytes(dir.File("level.wav"), WaveFileBytes(c.layout, bytesOf(c.layout, std::vector<double>(8, c.level))));
        const TChildResult r = Run(std::string("level.wav -o out.wav ") + c.line);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(SameBytes(DataOf(ReadBytes(dir.File("out.wav"))), bytesOf(c.layout, c.expected)));
    }
}

TEST_F(SonivalEditGainTest, BadLevelsAndMillisecondsAreRefused)
{
    for (const char* line : {"a.wav -o out.wav gain loud", "a.wav -o out.wav normalize", "--splice-fade -1 a.wav -o out.wav",
                             "--curve steep a.wav -o out.wav fade-in 0 1s"}) {
        SCOPED_TRACE(line);
        const TChildResult r = Run(line);
        EXPECT_EQ(r.status, 2);
        EXPECT_FALSE(r.err.empty());
    }
}

} // namespace

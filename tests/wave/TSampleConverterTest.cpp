/*
 * Two table-driven tests check sample conversion and channel mixing against values worked out by
 * hand. A converter row gives two formats, input bytes and expected bytes; its input goes through
 * Needed and then Convert into a prefilled buffer that is compared byte for byte. A mixer row
 * gives a finished mix and the fraction of each input expected in each output; Shares turns
 * weights and divisors into those fractions. The small builders at the top spell out bytes
 * explicitly, so the tables do not depend on the byte order of the machine.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <vector>

#include <cmath>

#include "wave/TChannelMix.h"
#include "wave/TSampleConverter.h"

namespace {

using TBytes = std::vector<unsigned char>;

TWaveFormat Format(std::uint16_t bits, std::uint16_t channels, bool isFloat = false)
{
    TWaveFormat f;
    f.wFormatTag = isFloat ? TWaveFormat::Float : TWaveFormat::Pcm;
    f.wBitsPerSample = bits;
    f.nChannels = channels;
    // FrameSize is asked only after the tag, width and channel count are set, so the block size
    // describes this format and not the defaults.
    f.nBlockAlign = static_cast<std::uint16_t>(f.FrameSize());
    return f;
}

// Little-endian samples of a given width.
TBytes Samples(unsigned width, std::initializer_list<std::int64_t> values)
{
    TBytes out;
    // The cast to unsigned comes before the shift, so a negative value yields its two's complement
    // bytes: -128 at width 2 becomes 80 FF. Bytes above the width are dropped.
    for (const std::int64_t v : values)
        for (unsigned i = 0; i < width; ++i)
            out.push_back(static_cast<unsigned char>(static_cast<std::uint64_t>(v) >> (8 * i)));
    return out;
}

TBytes Floats(std::initializer_list<float> values)
{
    TBytes out;
    for (const float v : values) {
        // The bit pattern is taken unchanged, so NaN and infinity reach the converter as such;
        // 0.5f is 0x3F000000 and is stored as 00 00 00 3F.
        const auto word = std::bit_cast<std::uint32_t>(v);
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<unsigned char>(word >> (8 * i)));
    }
    return out;
}

TEST(TSampleConverterTest, ConvertsBetweenEveryDepthAndChannelCount)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Halves round away from zero: 0x123480 is 0x1234 and a half, giving 0x1235, while -0x180 is
    // -1.5, giving -2, stored as 0x7E because 8-bit samples are centred on 0x80. The stereo mean
    // follows the same rule: (-32768 + 32767) / 2 is -0.5 and becomes -1. Rounding 0x7FFFFF up
    // would give 32768, so it is held at 32767.
    const struct {
        const char* what;
        TWaveFormat from, to;
        TBytes in, out;
    } cases[] = {
        // Deeper is exact: the same value, shifted.
        {"16 to 24", Format(16, 1), Format(24, 1), Samples(2, {0, 32767, -32768, 0x1234, -128}),
         Samples(3, {0, 0x7FFF00, -0x800000, 0x123400, -0x8000})},
        {"8 to 16", Format(8, 1), Format(16, 1), Samples(1, {0x80, 0xFF, 0x00, 0x7F}),
         Samples(2, {0, 0x7F00, -0x8000, -0x100})},
        // Shallower rounds to the nearest value and stays inside the range.
        {"24 to 16", Format(24, 1), Format(16, 1), Samples(3, {0x12347F, 0x123480, -0x800000, 0x7FFFFF, -0x81}),
         Samples(2, {0x1234, 0x1235, -32768, 32767, -1})},
        {"16 to 8", Format(16, 1), Format(8, 1), Samples(2, {0, 32767, -32768, 0x17F, -0x180}),
         Samples(1, {0x80, 0xFF, 0x00, 0x81, 0x7E})},
        // Float holds values beyond full scale at the limits; NaN is silence.
        {"float to 16", Format(32, 1, true), Format(16, 1), Floats({0.5f, -1.0f, 1.5f, -7.0f, nan, inf}),
         Samples(2, {16384, -32768, 32767, -32768, 0, 32767})},
        {"24 to float", Format(24, 1), Format(32, 1, true), Samples(3, {0x400000, -0x800000, 1}),
         Floats({0.5f, -1.0f, 1.0f / 8388608})},
        // Channels: the mean of two, or one value twice.
        {"stereo to mono", Format(16, 2), Format(16, 1), Samples(2, {100, 300, -32768, 32767, 1, 2}),
         Samples(2, {200, -1, 2})},
        {"mono to stereo, 8 to 24", Format(8, 1), Format(24, 2), Samples(1, {0x90}), Samples(3, {0x100000, 0x100000})},
        // Other counts: the first channels, then silence.
        {"6 to stereo", Format(16, 6), Format(16, 2), Samples(2, {1, 2, 3, 4, 5, 6, -1, -2, -3, -4, -5, -6}),
         Samples(2, {1, 2, -1, -2})},
        {"6 to mono", Format(24, 6), Format(24, 1), Samples(3, {7, 2, 3, 4, 5, 6}), Samples(3, {7})},
        {"stereo to 6, 16 to 8", Format(16, 2), Format(8, 6), Samples(2, {0x100, -0x100}),
         Samples(1, {0x81, 0x7F, 0x80, 0x80, 0x80, 0x80})},
        {"mono to 3, float", Format(32, 1, true), Format(32, 3, true), Floats({0.25f}), Floats({0.25f, 0, 0})},
        {"3 to 8", Format(24, 3), Format(16, 8), Samples(3, {0x100, 0x200, 0x300}),
         Samples(2, {1, 2, 3, 0, 0, 0, 0, 0})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(TSampleConverter::Needed(c.from, c.to));
        // Frames count all channels together: the 24 bytes of the six-channel 16-bit row make 24 /
        // 12 = 2 frames.
        const std::int64_t frames = static_cast<std::int64_t>(c.in.size()) / c.from.FrameSize();
        // The filler occurs in no expected output, so a byte that Convert leaves unwritten shows
        // up, even in a channel that should be silent.
        TBytes out(static_cast<std::size_t>(frames * c.to.FrameSize()), 0xEE);
        TSampleConverter(c.from, c.to).Convert(c.in.data(), frames, out.data());
        EXPECT_EQ(out, c.out);
    }
    // The rate alone changes nothing about the samples.
    TWaveFormat fast = Format(16, 2);
    fast.nSamplesPerSec = 96000;
    EXPECT_FALSE(TSampleConverter::Needed(Format(16, 2), fast));
    // Width and channel count agree here; the format tag alone must call for a conversion.
    EXPECT_TRUE(TSampleConverter::Needed(Format(32, 1, true), Format(32, 1)));
}

// Each output channel's share of every input channel, as the mix works it out.
std::vector<std::vector<double>> Shares(const TChannelMix& mix)
{
    std::vector<std::vector<double>> rows(mix.To(), std::vector<double>(mix.From()));
    // Weights are relative and each output has its own divisor, so only the quotient is the gain a
    // sample really gets.
    for (unsigned out = 0; out < mix.To(); ++out)
        for (unsigned in = 0; in < mix.From(); ++in)
            rows[out][in] = mix.Weight(out, in) / mix.Divisor(out);
    return rows;
}

TEST(TChannelMixTest, DownMixesBySpeakerPositionsOrOddAndEvenChannels)
{
    const double a = std::sqrt(0.5);
    // Each divisor is the sum of the weights feeding one side: front 1, and a for the centre and
    // each back or side speaker. For 5.1 that is about 2.414, so a front channel keeps about
    // 0.414; the low channel adds nothing.
    const double five = 1 + 2 * a, seven = 1 + 3 * a;
    // Channels take the set bits of the mask from the lowest up, so 0x103 makes the third channel
    // the back centre. Without usable positions, channels alternate between left and right: six
    // channels give three to each side, at a third each. Mixing 8 into 6 wraps around, so channel
    // 6 joins output 0 and channel 7 joins output 1, each at half.
    const struct {
        const char* what;
        TChannelMix mix;
        std::vector<std::vector<double>> shares;
    } cases[] = {
        // Front left, right, centre, low, back left, back right.
        {"5.1", TChannelMix::StereoDownMix(6, 0x3F),
         {{1 / five, 0, a / five, 0, a / five, 0}, {0, 1 / five, a / five, 0, 0, a / five}}},
        // And side left, side right.
        {"7.1", TChannelMix::StereoDownMix(8, 0x63F),
         {{1 / seven, 0, a / seven, 0, a / seven, 0, a / seven, 0},
          {0, 1 / seven, a / seven, 0, 0, a / seven, 0, a / seven}}},
        // Front left, right, back centre: the loudest side is 1 + a.
        {"3.0 with a back centre", TChannelMix::StereoDownMix(3, 0x103),
         {{1 / (1 + a), 0, a / (1 + a)}, {0, 1 / (1 + a), a / (1 + a)}}},
        // A mask naming too few speakers, or unknown ones, counts for none.
        {"6 channels, 2 named", TChannelMix::StereoDownMix(6, 0x3),
         {{1 / 3.0, 0, 1 / 3.0, 0, 1 / 3.0, 0}, {0, 1 / 3.0, 0, 1 / 3.0, 0, 1 / 3.0}}},
        {"an unknown speaker", TChannelMix::StereoDownMix(3, 0x80000007), {{0.5, 0, 0.5}, {0, 1, 0}}},
        {"8 into 6", TChannelMix::Mix(8, 6, 0),
         {{0.5, 0, 0, 0, 0, 0, 0.5, 0}, {0, 0.5, 0, 0, 0, 0, 0, 0.5}, {0, 0, 1, 0, 0, 0, 0, 0},
          {0, 0, 0, 1, 0, 0, 0, 0}, {0, 0, 0, 0, 1, 0, 0, 0}, {0, 0, 0, 0, 0, 1, 0, 0}}},
        {"3 into 1", TChannelMix::Mix(3, 1, 0x7), {{1 / 3.0, 1 / 3.0, 1 / 3.0}}},
        {"2 into 6: plain", TChannelMix::Mix(2, 6, 0),
         {{1, 0}, {0, 1}, {0, 0}, {0, 0}, {0, 0}, {0, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto shares = Shares(c.mix);
        // The sizes are asserted first because the loops below index both tables with the same
        // counters.
        ASSERT_EQ(shares.size(), c.shares.size());
        for (std::size_t out = 0; out < shares.size(); ++out) {
            ASSERT_EQ(shares[out].size(), c.shares[out].size());
            double sum = 0;
            for (std::size_t in = 0; in < shares[out].size(); ++in) {
                // The expected fractions come from separate floating-point steps, so they are
                // compared within a tolerance and not for equality.
                EXPECT_NEAR(shares[out][in], c.shares[out][in], 1e-12) << out << " " << in;
                sum += shares[out][in];
            }
            // Full scale in every channel is full scale at most.
            EXPECT_LE(sum, 1 + 1e-12);
        }
    }
}

} // namespace

/*
 * Checks gains and fades by working out the expected samples a second time in plain double
 * arithmetic and comparing the bytes. Random or computed samples go into a wave file or straight
 * into a buffer. The document or ApplyGain shapes them, and the model shapes an untouched copy of
 * the same samples. Document tests read the result back through the view, and some also save and
 * reopen it. The later tests use hand-made signals for peaks, zero crossings, splice fades and
 * crossfades, where the right answer follows from how the signal was built.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <numbers>
#include <random>
#include <vector>

#include "support/ClipboardFixture.h"
#include "wave/TAlias.h"
#include "wave/TGainApply.h"
#include "wave/TPeakSummary.h"

namespace {

// The double-precision model: the curves, the gain at a frame, and a sample
// times a gain by the rounding rule (to nearest, ties to even, held at the limits).
double ModelShape(TFadeCurve curve, double t)
{
    if (curve == TFadeCurve::EqualPower)
        return std::sin(t * std::numbers::pi / 2);
    // Dividing by 999 brings the ends to exactly 0 and 1, since 10^3 - 1 = 999. Halfway the curve
    // is still low: (10^1.5 - 1) / 999 is about 0.031.
    if (curve == TFadeCurve::Logarithmic)
        return (std::pow(10.0, 3 * t) - 1) / 999;
    return t;
}

// One row of the shape table. For a plain gain, in and curve are not read; for a fade, dB is not
// read.
struct TModelShape {
    const char* name;
    bool fade;
    bool in;
    TFadeCurve curve;
    double dB; // gain only
};

// Both first and last belong to the range, and frames outside it keep gain 1. That lets callers
// multiply several of these together over a whole document.
double ModelGain(const TModelShape& shape, std::int64_t i, std::int64_t first, std::int64_t last)
{
    if (i < first || i > last)
        return 1;
    if (!shape.fade)
        return std::pow(10.0, shape.dB / 20);
    // A fade of n frames: frame first + k is k / n of the way, its end gain
    // falls on the frame after it.
    const double t = static_cast<double>(i - first) / static_cast<double>(last - first + 1);
    // A fade-out is the rise read backwards, so its first frame has gain 1 and its last is one
    // step short of silence. Over frames 100 to 700, n is 601 and a linear fade-out ends at 1/601,
    // while a linear fade-in ends at 600/601.
    return shape.in ? ModelShape(shape.curve, t) : ModelShape(shape.curve, 1 - t);
}

// Changes one sample of one channel in place, so callers step through the channels themselves. It
// must start from the file's own sample: applying two gains in two calls would round twice, so
// callers multiply the gains first and call it once.
void ModelSample(unsigned char* at, const TWaveLayout& layout, double gain)
{
    // nearbyint follows the current rounding mode, which by default sends ties to even. Clamping
    // comes before the cast to the integer type, because a value such as 40000 does not fit 16
    // bits.
    auto held = [](double v, double lo, double hi) { return std::clamp(std::nearbyint(v), lo, hi); };
    if (layout.bits == 8) {
        // 8-bit samples are unsigned about 128, so the gain applies to the distance from 128. A
        // stored 200 with gain 2 gives 72 * 2 + 128 = 272, held at 255.
        at[0] = static_cast<unsigned char>(held((at[0] - 128.0) * gain + 128, 0, 255));
    } else if (layout.bits == 16) {
        std::int16_t v;
        std::memcpy(&v, at, 2);
        v = static_cast<std::int16_t>(held(v * gain, -32768, 32767));
        std::memcpy(at, &v, 2);
    } else if (layout.bits == 24) {
        // The three bytes go into the top of a 32-bit word, so that the arithmetic shift back by 8
        // carries the sign down. Bytes FF FF FF become -1, not 16777215.
        const std::int32_t v = static_cast<std::int32_t>(static_cast<std::uint32_t>(at[0] << 8 | at[1] << 16 | at[2] << 24)) >> 8;
        const auto r = static_cast<std::int32_t>(held(v * gain, -8388608, 8388607));
        at[0] = static_cast<unsigned char>(r), at[1] = static_cast<unsigned char>(r >> 8), at[2] = static_cast<unsigned char>(r >> 16);
    } else {
        float v;
        std::memcpy(&v, at, 4);
        // Float samples are not held at any limit. The product is formed in double and narrowed
        // once, so an exact byte comparison asks the tested code for the same float.
        v = static_cast<float>(v * gain);
        std::memcpy(at, &v, 4);
    }
}

// The same seed gives the same samples again within a build, so a failure can be repeated. The
// size is counted in whole frames, with the channels interleaved.
TBytes Samples(const TWaveLayout& layout, std::int64_t frames, unsigned seed)
{
    std::mt19937 random(seed);
    TBytes out(static_cast<std::size_t>(frames * layout.FrameSize()));
    if (layout.tag == 3) {
        // The range goes past full scale on purpose, so a clamp wrongly applied to floats would
        // show. Random bytes would not do here, as some patterns are NaN or infinite.
        std::uniform_real_distribution<float> value(-1.5f, 1.5f);
        for (std::size_t i = 0; i < out.size(); i += 4) {
            const float v = value(random);
            std::memcpy(out.data() + i, &v, 4);
        }
    } else {
        // For integer samples any byte pattern is a valid value, so random bytes reach loud
        // samples that hit the limits as well as quiet ones.
        for (unsigned char& b : out)
            b = static_cast<unsigned char>(random());
    }
    return out;
}

class TGainTest : public TClipboardFixture {
protected:
    // A document over a file of `frames` frames, as two blocks split at `split`.
    TDocument OpenSplit(const TWaveLayout& layout, const TBytes& samples, std::int32_t split)
    {
        // The file is opened as usual, and then its block list is replaced by two blocks over the
        // same source. The samples read stay the same; only the boundary at split is new. Block
        // ends are inclusive, hence split - 1 and frames - 1.
        TDocument d = Open(Make("in.wav", layout, samples));
        TAlias* a = d.primary->Source();
        const auto frames = static_cast<std::int32_t>(samples.size() / layout.FrameSize());
        TBlockList* list = d.primary->BlockList();
        list->Empty();
        list->Append(TBlock(a, 0, split - 1, 0, &a->ReferenceCount));
        list->Append(TBlock(a, split, frames - 1, split, &a->ReferenceCount));
        return d;
    }
    // Takes frame numbers, while the document's selection is set in times. The end frame is part
    // of the selection: 200 to 299 covers 100 frames.
    void Select(TRiffWaveEdit& document, std::int32_t start, std::int32_t end)
    {
        document.SetSelection(document.SampleToTime(start), document.SampleToTime(end));
    }
    // Saves, reopens the new file as a second document and returns its samples, so the comparison
    // covers what was written and not what the first document holds in memory.
    TBytes Saved(TDocument& d)
    {
        // A new name for each save, so that a test saving many times never writes over an earlier
        // output.
        const std::string path = dir.File("out" + std::to_string(saves++) + ".wav");
        // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function
        // returning bytes cannot do.
        EXPECT_TRUE(d.primary->Save(path, false));
        TDocument again = Open(path);
        TBytes bytes = ReadAll(*again.view);
        again.Close();
        return bytes;
    }
    int saves = 0;
};

// The fields are format tag, channels, sample rate and bits; tag 3 is float. The set covers the
// four branches of ModelSample, with both mono and stereo.
const TWaveLayout Layouts[] = {{1, 1, 8000, 8}, {1, 2, 8000, 16}, {1, 1, 8000, 24}, {3, 2, 8000, 32}};
const TModelShape Shapes[] = {
    {"fade in linear", true, true, TFadeCurve::Linear, 0},
    {"fade in equal power", true, true, TFadeCurve::EqualPower, 0},
    {"fade in logarithmic", true, true, TFadeCurve::Logarithmic, 0},
    {"fade out linear", true, false, TFadeCurve::Linear, 0},
    {"fade out equal power", true, false, TFadeCurve::EqualPower, 0},
    {"fade out logarithmic", true, false, TFadeCurve::Logarithmic, 0},
    {"gain +6 dB", false, true, TFadeCurve::Linear, 6},
    {"gain -12.5 dB", false, true, TFadeCurve::Linear, -12.5},
};
// Placements: inside the first block, across the split, the whole document.
const std::pair<std::int32_t, std::int32_t> Placements[] = {{100, 700}, {1500, 2600}, {0, 2999}};

// Runs 4 layouts by 8 shapes by 3 placements. Each run opens its own document, so no gain is left
// over from the run before.
TEST_F(TGainTest, ShapesFormatsAndPlacementsReadAndSaveAsTheModel)
{
    constexpr std::int32_t Frames = 3000, Split = 2000;
    for (const TWaveLayout& layout : Layouts) {
        const TBytes samples = Samples(layout, Frames, layout.bits);
        for (const TModelShape& shape : Shapes) {
            for (const auto& [first, last] : Placements) {
                SCOPED_TRACE(std::string(shape.name) + ", " + std::to_string(layout.bits) + "-bit, " +
                             std::to_string(first) + "-" + std::to_string(last));
                TDocument d = OpenSplit(layout, samples, Split);
                if (shape.fade)
                    ASSERT_TRUE(d.view->FadeRange(shape.in, shape.curve, first, last));
                else
                    ASSERT_TRUE(d.view->GainRange(shape.dB, first, last));
                // The model starts from the file's samples and shapes only first to last. Frames
                // outside the range must therefore come back byte for byte unchanged.
                TBytes expected = samples;
                const unsigned sampleBytes = layout.FrameSize() / layout.channels;
                for (std::int64_t i = first; i <= last; ++i)
                    for (unsigned c = 0; c < layout.channels; ++c)
                        ModelSample(expected.data() + i * layout.FrameSize() + c * sampleBytes, layout,
                                    ModelGain(shape, i, first, last));
                EXPECT_TRUE(SameBytes(ReadAll(*d.view), expected));
                EXPECT_TRUE(SameBytes(Saved(d), expected));
                // A single undo must bring back the untouched samples, even where the range lies
                // across two blocks.
                d.view->Undo();
                EXPECT_TRUE(SameBytes(ReadAll(*d.view), samples));
                d.Close();
            }
        }
    }
}

// One factor of the model: from before first, to after last, the curve
// between (a fall is the rise mirrored in time).
double ModelFactor(TFadeCurve curve, std::int64_t first, std::int64_t last, double from, double to, std::int64_t i)
{
    // With first equal to last this line answers for any frame, so the division below never sees
    // zero. A factor with equal ends, such as 2 to 2 over frame 0 alone, is then a constant gain.
    if (i <= first || i >= last)
        return i <= first ? from : to;
    // Unlike ModelGain, the end value falls on last itself, so the divisor is one smaller: from 0
    // to 4, frame 1 is a quarter of the way.
    const double t = static_cast<double>(i - first) / static_cast<double>(last - first);
    // The shape is scaled between the two ends. A logarithmic fall from 1 to 0.25 is at about 0.25
    // + 0.75 * 0.031 = 0.273 halfway, having dropped fast at first.
    return to >= from ? from + (to - from) * ModelShape(curve, t) : to + (from - to) * ModelShape(curve, 1 - t);
}

// Fades of ten million frames, shaped in pieces as a save reads them: the
// frames checked (every 97th, and all near the ends of each piece) are the
// model's, so a gain carried along a long block cannot drift off it.
TEST(TGainApplyTest, LongFadesStayOnTheModel)
{
    constexpr std::int64_t Frames = 10'000'000;
    struct TFactorCase { TFadeCurve curve; std::int64_t first, last; double from, to; };
    struct TEnvelopeCase { const char* name; std::vector<TFactorCase> factors; };
    // Factors of one case are multiplied. In the last case the rise times 2 passes gain 1 a third
    // of the way in, where sin(30°) * 2 = 1, and the end comes to 1 * 2 * 0.25 = 0.5.
    const TEnvelopeCase cases[] = {
        {"equal power in", {{TFadeCurve::EqualPower, 0, Frames - 1, 0, 1}}},
        {"equal power out", {{TFadeCurve::EqualPower, 0, Frames - 1, 1, 0}}},
        {"logarithmic in", {{TFadeCurve::Logarithmic, 0, Frames - 1, 0, 1}}},
        {"logarithmic out", {{TFadeCurve::Logarithmic, 0, Frames - 1, 1, 0}}},
        // Held at the limits where the gain passes 1.
        {"in, times 2, half out",
         {{TFadeCurve::EqualPower, 0, Frames - 1, 0, 1},
          {TFadeCurve::Linear, 0, 0, 2, 2},
          {TFadeCurve::Logarithmic, Frames / 2, Frames - 1, 1, 0.25}}},
    };
    const TWaveLayout layouts[] = {{1, 1, 8000, 8}, {1, 1, 8000, 16}, {1, 2, 8000, 16}, {1, 1, 8000, 24}, {3, 1, 8000, 32}};
    // The cuts are uneven: one piece has only 97 frames and others have millions. The gain at a
    // frame must not depend on where its piece began.
    const std::int64_t pieces[] = {0, 1'000'003, 1'000'100, 4'321'000, 9'999'000, Frames};
    std::vector<std::int64_t> checked;
    for (std::int64_t frame = 0; frame < Frames; frame += 97)
        checked.push_back(frame);
    // 300 frames on either side of each cut are added. Some repeat frames already listed, which
    // only checks them twice.
    for (const std::int64_t at : pieces)
        for (std::int64_t frame = std::max<std::int64_t>(0, at - 300); frame < std::min(Frames, at + 300); ++frame)
            checked.push_back(frame);
    TBytes shaped; // kept between the cases: filled, not made anew
    for (const TWaveLayout& layout : layouts) {
        const TBytes samples = Samples(layout, Frames, 11);
        TWaveFormat format;
        format.wFormatTag = layout.tag;
        format.nChannels = layout.channels;
        format.wBitsPerSample = layout.bits;
        const unsigned frameSize = layout.FrameSize(), sampleBytes = frameSize / layout.channels;
        for (const TEnvelopeCase& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(layout.bits) + "-bit");
            std::vector<TGainFactor> factors;
            for (const TFactorCase& f : c.factors)
                factors.push_back(MakeFactor(f.curve, f.first, f.last, f.from, f.to));
            const TGainEnvelope envelope(factors);
            shaped.assign(samples.begin(), samples.end());
            // The third argument is the frame number at which the piece starts. The envelope
            // counts from the start of the block, so passing 0 for a later piece would begin the
            // fade anew.
            for (std::size_t i = 0; i + 1 < std::size(pieces); ++i)
                ApplyGain(shaped.data() + pieces[i] * frameSize, pieces[i + 1] - pieces[i], pieces[i], format, envelope);
            int wrong = 0;
            for (const std::int64_t frame : checked) {
                // Five reports per case are enough. A wrong curve would otherwise report many
                // thousands of frames.
                if (wrong == 5)
                    break;
                double gain = 1;
                for (const TFactorCase& f : c.factors)
                    gain *= ModelFactor(f.curve, f.first, f.last, f.from, f.to, frame);
                // Eight bytes hold the largest frame of the layouts above, which is 4 bytes. A
                // layout with larger frames needs a larger buffer.
                unsigned char expected[8];
                std::memcpy(expected, samples.data() + frame * frameSize, frameSize);
                for (unsigned ch = 0; ch < layout.channels; ++ch)
                    ModelSample(expected + ch * sampleBytes, layout, gain);
                if (std::memcmp(expected, shaped.data() + frame * frameSize, frameSize) != 0) {
                    ADD_FAILURE() << "frame " << frame << " differs from the model";
                    ++wrong;
                }
            }
        }
    }
}

TEST_F(TGainTest, EnvelopesHoldAcrossSplitsJoinsUndoRedoAndPasteIntoAnotherDocument)
{
    const TWaveLayout layout{1, 1, 8000, 16};
    const TBytes samples = Samples(layout, 2000, 5);
    TDocument d = Open(Make("in.wav", layout, samples));
    // The fade and the gain overlap on frames 500 to 999, giving stretches with the fade alone,
    // both, the gain alone, and neither.
    ASSERT_TRUE(d.view->FadeRange(true, TFadeCurve::EqualPower, 0, 999));
    ASSERT_TRUE(d.view->GainRange(-6, 500, 1499));
    // From here on the test compares the document with its own earlier reading, not with the
    // model. It asks only that edits keep the gains on their frames.
    const TBytes shaped = ReadAll(*d.view);
    EXPECT_EQ(d.view->UndoName(), "Gain");

    // Deleting frames 200-299 splits the faded block; the rest reads as before.
    Select(*d.view, 200, 299);
    d.view->DeleteSelection();
    TBytes expected = shaped;
    // Offsets are in bytes, two per frame: frames 200 to 299 are bytes 400 up to 600.
    expected.erase(expected.begin() + 400, expected.begin() + 600);
    EXPECT_TRUE(SameBytes(ReadAll(*d.view), expected));
    // Undo joins it again, redo splits it.
    d.view->Undo();
    EXPECT_TRUE(SameBytes(ReadAll(*d.view), shaped));
    d.view->Redo();
    EXPECT_TRUE(SameBytes(ReadAll(*d.view), expected));
    // The deletion is undone once more, so that the frame numbers below mean the original
    // positions again.
    d.view->Undo();

    // Copied frames bring their gains into a new document.
    Select(*d.view, 900, 1099);
    d.view->CopyToClipboard();
    TDocument other = New();
    ASSERT_TRUE(other.view->Paste(false));
    EXPECT_TRUE(SameBytes(ReadAll(*other.view), TBytes(shaped.begin() + 1800, shaped.begin() + 2200)));
    // Undo of all the steps brings back the file's own samples.
    d.view->Undo();
    d.view->Undo();
    EXPECT_TRUE(SameBytes(ReadAll(*d.view), samples));
    other.Close();
    d.Close();
}

// More than two channels take their own path: every frame of three
// channels is checked, through a fade and a gain, in pieces as a save reads them.
TEST(TGainApplyTest, ThreeChannelsStayOnTheModel)
{
    constexpr std::int64_t Frames = 50'000;
    for (const TWaveLayout layout : {TWaveLayout{1, 3, 8000, 16}, TWaveLayout{1, 3, 8000, 24}, TWaveLayout{3, 3, 8000, 32}}) {
        SCOPED_TRACE(layout.bits);
        const TBytes samples = Samples(layout, Frames, 21);
        TWaveFormat format;
        format.wFormatTag = layout.tag;
        format.nChannels = layout.channels;
        format.wBitsPerSample = layout.bits;
        // Gain is 1.5 up to frame 1000, falls along the curve, and is 0 from frame 49 000 on. Loud
        // integer samples at the start are held at the limits.
        const TGainEnvelope envelope({MakeFactor(TFadeCurve::EqualPower, 1000, Frames - 1000, 1, 0),
                                      MakeFactor(TFadeCurve::Linear, 0, 0, 1.5, 1.5)});
        TBytes shaped = samples;
        const unsigned frameSize = layout.FrameSize(), sampleBytes = frameSize / 3;
        // 7001 does not divide 50 000: seven full pieces leave a last one of 993 frames, which the
        // min cuts to size.
        for (std::int64_t p = 0; p < Frames; p += 7001)
            ApplyGain(shaped.data() + p * frameSize, std::min<std::int64_t>(7001, Frames - p), p, format, envelope);
        TBytes expected = samples;
        for (std::int64_t frame = 0; frame < Frames; ++frame) {
            const double gain = ModelFactor(TFadeCurve::EqualPower, 1000, Frames - 1000, 1, 0, frame) * 1.5;
            for (unsigned c = 0; c < 3; ++c)
                ModelSample(expected.data() + frame * frameSize + c * sampleBytes, layout, gain);
        }
        EXPECT_TRUE(SameBytes(shaped, expected));
    }
}

// A save copies a block in pieces of megabytes; a piece of a shaped block
// must start on a frame, or every sample after it is read askew. 24-bit
// stereo frames (6 bytes) do not divide a power of two.
TEST_F(TGainTest, SavingALongShapedBlockOfOddFramesKeepsEveryFrameInPlace)
{
    const TWaveLayout layout{1, 2, 8000, 24};
    // A mebibyte is 174 762 frames of 6 bytes and 4 bytes over, so a piece of that size would end
    // inside a frame.
    constexpr std::int32_t Frames = 3'000'000; // 18 MB
    const TBytes samples = Samples(layout, Frames, 3);
    TDocument d = Open(Make("in.wav", layout, samples));
    ASSERT_TRUE(d.view->FadeRange(false, TFadeCurve::Linear, 0, Frames - 1));
    const TBytes saved = Saved(d);
    // Sizes are compared first and fatally, because the loop below indexes saved by the frames of
    // samples.
    ASSERT_EQ(saved.size(), samples.size());
    const TModelShape fadeOut{"fade out linear", true, false, TFadeCurve::Linear, 0};
    int wrong = 0;
    // Every seventh frame is enough, as a piece that starts askew spoils a long run of frames and
    // not a single one.
    for (std::int64_t frame = 0; frame < Frames && wrong < 5; frame += 7) {
        TBytes expected(samples.begin() + frame * 6, samples.begin() + frame * 6 + 6);
        for (unsigned c = 0; c < 2; ++c)
            ModelSample(expected.data() + 3 * c, layout, ModelGain(fadeOut, frame, 0, Frames - 1));
        if (!std::equal(expected.begin(), expected.end(), saved.begin() + frame * 6)) {
            ADD_FAILURE() << "frame " << frame << " differs from the model";
            ++wrong;
        }
    }
    d.Close();
}

TEST_F(TGainTest, NormalizeReachesTheTargetFromTheKnownPeak)
{
    const TWaveLayout layout{1, 1, 8000, 16};
    TBytes samples(4000, 0);
    for (std::size_t i = 0; i < 2000; ++i) {
        const auto v = static_cast<std::int16_t>(std::lround(std::sin(i * 0.05) * (i == 777 ? 8192 : 4000)));
        std::memcpy(samples.data() + 2 * i, &v, 2);
    }
    const std::int16_t peak = 8192;
    // The sine at frame 777 is below 1, so the peak is written over it to be exactly 8192. The
    // other samples stay within 4000.
    std::memcpy(samples.data() + 2 * 777, &peak, 2);
    TDocument d = Open(Make("in.wav", layout, samples));
    // Full scale is 32 767, the greatest sample.
    EXPECT_DOUBLE_EQ(d.view->PeakOf(0, 1999), 8192.0 / 32767);
    for (const double target : {-1.0, -6.0, 0.0}) {
        SCOPED_TRACE(target);
        ASSERT_TRUE(d.view->Normalize(target));
        EXPECT_EQ(d.view->UndoName(), "Normalize");
        const TBytes read = ReadAll(*d.view);
        std::int16_t top;
        std::memcpy(&top, read.data() + 2 * 777, 2);
        // For -6 dB the target is 32767 * 0.50119 = 16422.4, stored as 16422.
        EXPECT_EQ(top, std::nearbyint(32767 * std::pow(10.0, target / 20)));
        // The tolerance is far finer than a 16-bit step. 16422 / 32767 is off the target by about
        // 0.00001, so the peak has to be the sample times the gain before rounding.
        EXPECT_NEAR(d.view->PeakOf(0, 1999), std::pow(10.0, target / 20), 1e-12);
        // Undone after each target, so the next one starts from the file's peak again.
        d.view->Undo();
    }
    d.Close();
}

// The peak is the samples' times each frame's gain, whether the source's
// summary is finished (and serves a constant gain) or not yet.
TEST_F(TGainTest, PeakOfTakesEachFramesGainWithOrWithoutTheSummary)
{
    const TWaveLayout layout{1, 1, 8000, 16};
    TBytes samples(4000, 0);
    const std::int16_t loud = 8192, low = 4000;
    for (int i = 0; i < 2000; ++i)
        std::memcpy(samples.data() + 2 * i, i == 777 ? &loud : &low, 2);
    const struct {
        const char* name;
        std::function<void(TRiffWaveEdit&)> shape;
        double peak;
    } cases[] = {
        {"as it is", [](TRiffWaveEdit&) {}, 8192.0 / 32767},
        {"gain -6 dB", [](TRiffWaveEdit& d) { EXPECT_TRUE(d.GainRange(-6, 0, 1999)); }, 8192.0 / 32767 * std::pow(10.0, -6.0 / 20)},
        // 777 of 2 000 frames into a linear fade-in: the low frames at the end are louder.
        {"fade in", [](TRiffWaveEdit& d) { EXPECT_TRUE(d.FadeRange(true, TFadeCurve::Linear, 0, 1999)); },
         std::max(8192.0 / 32767 * 777 / 2000, 4000.0 / 32767 * 1999 / 2000)},
    };
    for (const auto& c : cases) {
        for (const bool summarised : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (summarised ? ", summarised" : ""));
            TDocument d = Open(Make("in.wav", layout, samples));
            c.shape(*d.view);
            if (summarised) {
                const std::shared_ptr<TPeakSummary> summary = d.view->Source()->Peaks();
                ASSERT_TRUE(summary);
                // Advance does a part of the work per call and returns false once there is no
                // more, so the loop leaves the summary finished before the peak is asked for.
                while (summary->Advance(std::int64_t{1} << 20)) {
                }
            }
            EXPECT_NEAR(d.view->PeakOf(0, 1999), c.peak, 1e-12);
            d.Close();
        }
    }
}

TEST_F(TGainTest, AGainOfZeroDecibelsLeavesTheDocumentAsItWas)
{
    TDocument d = Open(Make("in.wav", {1, 1, 8000, 16}, TBytes(400, 7)));
    // The call succeeds but records no step, so the undo name stays empty and the document does
    // not count as modified. Negative zero compares equal to zero and must do the same.
    EXPECT_TRUE(d.view->Gain(0.0));
    EXPECT_TRUE(d.view->Gain(-0.0));
    EXPECT_EQ(d.view->UndoName(), "");
    EXPECT_FALSE(d.view->IsModified());
    d.Close();
}

TEST_F(TGainTest, SnapToZeroFindsTheNearestCrossing)
{
    // Mono: a slow sine crossing every 50 frames (8 kHz: 10 ms is 80 frames).
    const TWaveLayout mono{1, 1, 8000, 16};
    TBytes samples(2 * 2000);
    for (int i = 0; i < 2000; ++i) {
        // The half-frame shift keeps samples off exact zero. The sign changes between frames 49
        // and 50, so the crossing is frame 50, the first with the new sign.
        const auto v = static_cast<std::int16_t>(std::lround(std::sin((i + 0.5) * std::numbers::pi / 50) * 10000));
        std::memcpy(samples.data() + 2 * i, &v, 2);
    }
    TDocument d = Open(Make("in.wav", mono, samples));
    struct TCase { std::int32_t at, expected; };
    // From 510 the crossing at 500 is 10 frames away and the one at 550 is 40. Frame 0 stays where
    // it is, although 50 lies within the 80 frames of reach.
    for (const TCase c : {TCase{510, 500}, TCase{540, 550}, TCase{500, 500}, TCase{0, 0}}) {
        SCOPED_TRACE(c.at);
        EXPECT_EQ(d.view->SnapToZero(c.at), c.expected);
    }
    d.Close();

    // Stereo: both channels cross at 300 only; near 120 only the left one
    // does, at 100 and 140, the right being lower at 140.
    const TWaveLayout stereo{1, 2, 8000, 16};
    TBytes two(4 * 1000);
    for (int i = 0; i < 1000; ++i) {
        const std::int16_t left = static_cast<std::int16_t>((i < 100 || (i >= 140 && i < 300)) ? 1000 : -1000);
        const std::int16_t right = static_cast<std::int16_t>(i < 300 ? (i < 140 ? 900 : 200) : -500);
        std::memcpy(two.data() + 4 * i, &left, 2);
        std::memcpy(two.data() + 4 * i + 2, &right, 2);
    }
    TDocument s = Open(Make("two.wav", stereo, two));
    EXPECT_EQ(s.view->SnapToZero(290), 300);
    // Frame 300 is 185 away and out of reach, so no common crossing is left. Frame 100 is nearer,
    // 15 against 25, but the right channel is 900 there and 200 at 140, so the quieter place wins.
    EXPECT_EQ(s.view->SnapToZero(115), 140);
    EXPECT_EQ(s.view->SnapToZero(800), 800); // nothing crosses within reach
    s.Close();
}

// Sines of 440 Hz (left) and 660 Hz (right) at -6 dB, 48 kHz, in each
// sample type: both channels cross together every 1/440 s. The view is in
// fast forward, as the display's scan leaves it; the snap still reads
// every frame and lands where every channel changes sign.
TEST_F(TGainTest, SnapToZeroLandsOnACrossingInEverySampleType)
{
    constexpr std::int64_t Frames = 4800;
    const TWaveLayout layouts[] = {{1, 1, 48000, 8},  {1, 2, 48000, 8},  {1, 1, 48000, 16}, {1, 2, 48000, 16},
                                   {1, 1, 48000, 24}, {1, 2, 48000, 24}, {3, 1, 48000, 32}, {3, 2, 48000, 32}};
    for (const TWaveLayout& layout : layouts) {
        SCOPED_TRACE(std::to_string(layout.channels) + " channels, " + std::to_string(layout.bits) + "-bit" +
                     (layout.tag == 3 ? " float" : ""));
        const unsigned sampleBytes = layout.FrameSize() / layout.channels;
        // The values about the centre as stored, and their bytes.
        std::vector<double> values(static_cast<std::size_t>(Frames * layout.channels));
        TBytes bytes(static_cast<std::size_t>(Frames * layout.FrameSize()));
        // Full scale for integers is the greatest positive value, 127 for 8 bits; half of it is
        // about -6 dB.
        const double full = layout.tag == 3 ? 1 : std::ldexp(1.0, layout.bits - 1) - 1;
        for (std::int64_t i = 0; i < Frames; ++i)
            for (unsigned c = 0; c < layout.channels; ++c) {
                const double v = 0.5 * full * std::sin(2 * std::numbers::pi * (c == 0 ? 440 : 660) * i / 48000.0);
                const std::size_t k = static_cast<std::size_t>(i * layout.channels + c);
                unsigned char* at = bytes.data() + k * sampleBytes;
                if (layout.tag == 3) {
                    const auto f = static_cast<float>(v);
                    std::memcpy(at, &f, 4);
                    // The rounded value is kept, not the exact sine, so that crossesAll judges the
                    // same numbers the document reads.
                    values[k] = f;
                    continue;
                }
                const auto q = static_cast<std::int32_t>(std::lround(v));
                values[k] = q;
                const auto stored = static_cast<std::uint32_t>(layout.bits == 8 ? q + 128 : q);
                for (unsigned b = 0; b < sampleBytes; ++b)
                    at[b] = static_cast<unsigned char>(stored >> (8 * b));
            }
        // A crossing at f compares it with the frame before, so f must be at least 1. A sample of
        // exactly 0 at f counts as a crossing, which matters at 8 bits, where rounding gives many
        // zeros.
        auto crossesAll = [&](std::int64_t f) {
            for (unsigned c = 0; c < layout.channels; ++c) {
                const double a = values[static_cast<std::size_t>((f - 1) * layout.channels + c)];
                const double b = values[static_cast<std::size_t>(f * layout.channels + c)];
                if (b != 0 && (a < 0) == (b < 0))
                    return false;
            }
            return true;
        };
        TDocument d = Open(Make("sines.wav", layout, bytes));
        d.view->SetFastForward(d.view->SampleToTime(160), d.view->SampleToTime(16));
        for (const std::int32_t at : {1000, 2000, 3333, 4000}) {
            SCOPED_TRACE(at);
            const std::int32_t snapped = d.view->SnapToZero(at);
            EXPECT_TRUE(crossesAll(snapped)) << "snapped to " << snapped;
            // Looks at the frames strictly between the start and the result: a common crossing
            // there would have been nearer.
            for (std::int64_t f = std::min(at, snapped) + 1; f < std::max(at, snapped); ++f)
                EXPECT_FALSE(crossesAll(f) && std::abs(f - at) < std::abs(snapped - at)) << f << " is nearer";
        }
        // The snap must leave the view in the mode it found it in.
        EXPECT_EQ(d.view->PlayMode(), TRiffWave::FastForward);
        d.Close();
    }
}

TEST_F(TGainTest, SpliceFadeShapesBothSidesOfADeleteAsOneStep)
{
    const TWaveLayout layout{1, 1, 8000, 16};
    TBytes samples(2 * 1000);
    for (int i = 0; i < 1000; ++i) {
        const std::int16_t v = 10000;
        std::memcpy(samples.data() + 2 * i, &v, 2);
    }
    TDocument d = Open(Make("in.wav", layout, samples));
    d.view->SetSpliceFade(2); // 16 frames
    Select(*d.view, 400, 499);
    d.view->DeleteSelection();
    const TBytes read = ReadAll(*d.view);
    ASSERT_EQ(read.size(), 2u * 900);
    auto at = [&](int i) { std::int16_t v; std::memcpy(&v, read.data() + 2 * i, 2); return v; };
    // The fade-out takes the 16 frames before the join at 400 and the fade-in the 16 after it.
    // Frame 384 is still 10000, 399 is 980, 400 is 0 and 415 is 9952.
    for (int i = 0; i < 16; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(at(384 + i), std::nearbyint(10000 * std::sin((1 - i / 16.0) * std::numbers::pi / 2)));
        EXPECT_EQ(at(400 + i), std::nearbyint(10000 * std::sin(i / 16.0 * std::numbers::pi / 2)));
    }
    // The frames just outside both fades are untouched, which fixes their length at no more than
    // 16.
    EXPECT_EQ(at(383), 10000);
    EXPECT_EQ(at(416), 10000);
    // One undo takes back the deletion and both fades together.
    d.view->Undo();
    EXPECT_TRUE(SameBytes(ReadAll(*d.view), samples));
    d.Close();
}

TEST_F(TGainTest, CrossfadeFadesAboutEachInnerSelectionEdgeAsOneStep)
{
    // 8 kHz: the 10 ms of a crossfade without splice fades are 80 frames.
    constexpr std::int32_t Frames = 3000, Split = 2000;
    const TModelShape out{"out", true, false, TFadeCurve::EqualPower, 0};
    const TModelShape in{"in", true, true, TFadeCurve::EqualPower, 0};
    const struct {
        const char* name;
        int spliceMs;
        std::int32_t start, end;
        std::int64_t frames;               // of each fade
        // A join is the first frame after the meeting point: the selection's start, or its end
        // plus one. An edge at either end of the document has no join.
        std::vector<std::int64_t> joins;   // where the fades meet
    } cases[] = {
        {"both edges, one on the blocks' split", 0, 1000, 1999, 80, {1000, 2000}},
        {"from the start: the end edge only", 5, 0, 999, 40, {1000}},
        {"to the end: the start edge only", 0, 2500, 2999, 80, {2500}},
        {"a short selection: the fades overlap", 0, 1000, 1049, 80, {1000, 1050}},
    };
    for (const TWaveLayout& layout : {TWaveLayout{1, 1, 8000, 16}, TWaveLayout{3, 2, 8000, 32}}) {
        const TBytes samples = Samples(layout, Frames, 7);
        const unsigned sampleBytes = layout.FrameSize() / layout.channels;
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(layout.bits) + "-bit");
            TDocument d = OpenSplit(layout, samples, Split);
            d.view->SetSpliceFade(c.spliceMs);
            Select(*d.view, c.start, c.end);
            ASSERT_TRUE(d.view->Crossfade());
            EXPECT_EQ(d.view->UndoName(), "Crossfade");
            TBytes expected = samples;
            for (std::int64_t i = 0; i < Frames; ++i) {
                double gain = 1;
                // ModelGain is 1 outside its own fade, so the product may run over all joins. In
                // the short selection, frame 980 lies in both fade-outs: 0.383 * 0.981 = 0.375.
                for (const std::int64_t j : c.joins)
                    gain *= ModelGain(out, i, j - c.frames, j - 1) * ModelGain(in, i, j, j + c.frames - 1);
                for (unsigned ch = 0; ch < layout.channels; ++ch)
                    ModelSample(expected.data() + i * layout.FrameSize() + ch * sampleBytes, layout, gain);
            }
            EXPECT_TRUE(SameBytes(ReadAll(*d.view), expected));
            d.view->Undo();
            // An empty name after one undo shows that the fades at both edges went in as a single
            // step.
            EXPECT_EQ(d.view->UndoName(), "");
            EXPECT_TRUE(SameBytes(ReadAll(*d.view), samples));
            d.Close();
        }
    }
    // A selection of the whole document, or none, has no edge to fade.
    TDocument d = Open(Make("all.wav", TWaveLayout{1, 1, 8000, 16}, TBytes(2 * 500, 1)));
    Select(*d.view, 0, 499);
    EXPECT_FALSE(d.view->Crossfade());
    // Equal start and end count as no selection here, not as one selected frame.
    Select(*d.view, 200, 200);
    EXPECT_FALSE(d.view->Crossfade());
    EXPECT_EQ(d.view->UndoName(), "");
    d.Close();
}

// Read from the samples, the peak tells its progress after each piece, up
// to all the frames, and stops at once where the progress says so.
TEST_F(TGainTest, PeakOfTellsItsProgressAndStopsWhenTold)
{
    constexpr std::int64_t frames = 5 << 19; // 5 MiB of 16-bit mono: more than one piece
    TBytes samples(2 * frames, 0);
    const std::int16_t loud = 8192;
    // Only the very last sample is loud, so the right peak comes out only if the reading goes on
    // to the end.
    std::memcpy(samples.data() + samples.size() - 2, &loud, 2);
    TDocument d = Open(Make("long.wav", {1, 1, 8000, 16}, samples));
    std::vector<std::int64_t> told;
    const auto last = static_cast<std::int32_t>(frames - 1);
    EXPECT_DOUBLE_EQ(d.view->PeakOf(0, last,
                                    [&](std::int64_t done, std::int64_t total) {
                                        EXPECT_EQ(total, frames);
                                        told.push_back(done);
                                        return true;
                                    }),
                     8192.0 / 32767);
    ASSERT_GE(told.size(), 2u);
    EXPECT_TRUE(std::is_sorted(told.begin(), told.end()));
    EXPECT_EQ(told.back(), frames);
    told.clear();
    // The same range is asked for again, and the callback is still called: the stop happens while
    // reading, even after a complete pass.
    EXPECT_EQ(d.view->PeakOf(0, last,
                             [&](std::int64_t done, std::int64_t) {
                                 told.push_back(done);
                                 return false;
                             }),
              TRiffWaveEdit::PeakStopped);
    // One call and no more: after the first false no further piece is reported.
    EXPECT_EQ(told.size(), 1u);
    EXPECT_EQ(d.view->UndoName(), "");
    d.Close();
}

} // namespace

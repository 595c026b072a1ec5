// Shaping a document's gain: fades, gain, normalize, splice fades and
// zero-crossing snapping. Every shape is an envelope on the blocks of its
// frames: no sample is read (summaries aside) or written until a save.
#include <algorithm>
#include <cmath>
#include <vector>

#include "wave/TGainApply.h"
#include "wave/TPeakSummary.h"
#include "wave/TRiffWaveEdit.h"

namespace {

// The factor a fade or gain over logical frames first … last puts on a
// block: the same stretch in the block's physical frames.
TGainFactor FactorOn(const TBlock& block, TFadeCurve curve, std::int64_t first, std::int64_t last, double from,
                     double to)
{
    const std::int64_t shift = std::int64_t{block.PhysicalStartSample} - block.LogicalStartSample;
    return MakeFactor(curve, first + shift, last + shift, from, to);
}

// A summary's extremes as full-scale amplitude: exact for 8-bit and 16-bit
// samples only, which the summary keeps as they are.
// Full scale, 0 dBFS, is the greatest value an integer sample holds, so that
// a peak brought to 0 dBFS is a value the file can keep.
constexpr double FullScale(unsigned sampleBytes)
{
    return sampleBytes == 1 ? 127 : sampleBytes == 2 ? 32767 : sampleBytes == 3 ? 8388607 : 2147483647;
}

double Amplitude(const TPeak& peak, unsigned sampleBytes)
{
    if (sampleBytes == 1)
        return std::max(std::abs(peak.min - 128.0), std::abs(peak.max - 128.0)) / FullScale(1);
    return std::max(std::abs(peak.min * 1.0), std::abs(peak.max * 1.0)) / FullScale(2);
}

// The greatest |sample × gain| of frames of one sample type, as full-scale
// amplitude: gains[i] is frame i's (none: one), taken unrounded and unheld.
template <typename TLoad>
double FramesPeak(const unsigned char* data, std::int64_t frames, int channels, unsigned sampleBytes,
                  const double* gains, double fullScale, TLoad load)
{
    double peak = 0;
    for (std::int64_t i = 0; i < frames; ++i) {
        double top = 0;
        for (int c = 0; c < channels; ++c)
            top = std::max(top, std::abs(load(data + (i * channels + c) * sampleBytes)));
        peak = std::max(peak, gains ? top * std::abs(gains[i]) : top);
    }
    return peak / fullScale;
}

double FramesPeak(const unsigned char* data, std::int64_t frames, const TWaveFormat& format, const double* gains)
{
    const int channels = std::max(1, static_cast<int>(format.nChannels));
    const unsigned bytes = format.SampleSize();
    switch (bytes) {
    case 1:
        return FramesPeak(data, frames, channels, bytes, gains, FullScale(1), [](const unsigned char* at) { return at[0] - 128.0; });
    case 2:
        return FramesPeak(data, frames, channels, bytes, gains, FullScale(2), [](const unsigned char* at) {
            return double(static_cast<std::int16_t>(static_cast<std::uint16_t>(at[0] | at[1] << 8)));
        });
    case 3:
        return FramesPeak(data, frames, channels, bytes, gains, FullScale(3), [](const unsigned char* at) {
            return double(static_cast<std::int32_t>(static_cast<std::uint32_t>(at[0] << 8 | at[1] << 16 | at[2] << 24)) >> 8);
        });
    default:
        break;
    }
    const bool isFloat = format.IsFloat();
    return FramesPeak(data, frames, channels, bytes, gains, isFloat ? 1 : FullScale(4),
                      [isFloat](const unsigned char* at) { return CentredSample(at, 4, isFloat); });
}

} // namespace

TBlockListNode* TRiffWaveEdit::ShapeBlocks(std::int32_t first, std::int32_t last, const TShape& shape,
                                           TBlockListNode* from)
{
    // In place: the blocks get boundaries at the range's ends and new
    // envelopes; nothing moves, so nothing after the range is touched.
    TBlockList* list = BlockList();
    if (last < first || !list)
        return nullptr;
    // One walk: to the block at first, and on from there to the one after last.
    TBlockListNode* node = list->SplitAt(first, from);
    if (!node) { // first lies in a gap
        node = from ? from : list->First();
        while (node && node->LogicalEndSample < first)
            node = node->Next;
    }
    if (node)
        list->SplitAt(SamplePosition::Add(last, 1), node);
    for (; node && node->LogicalStartSample <= last; node = node->Next)
        if (node->Data)
            node->SetGain(ComposeGain(node->Gain(), shape(*node)));
    list->MarkChanged();
    return node;
}

bool TRiffWaveEdit::ShapeStep(const char* name, std::int32_t first, std::int32_t last, const TShape& shape)
{
    const std::int64_t length = NumberOfSamples();
    first = std::max(first, 0);
    last = static_cast<std::int32_t>(std::min<std::int64_t>(last, length - 1));
    if (length == 0 || last < first)
        return false;
    TStepGuard step(*this, true, name, first, std::int64_t{last} - first + 1);
    ShapeBlocks(first, last, shape);
    step.Close();
    shared->modified = 1;
    return true;
}

bool TRiffWaveEdit::FadeRange(bool in, TFadeCurve curve, std::int32_t first, std::int32_t last)
{
    // A fade of n frames reaches its end gain at the frame after it: frame
    // first + i of a fade-in has i / n, of a fade-out 1 − i / n.
    return ShapeStep(in ? "Fade In" : "Fade Out", first, last, [&](const TBlock& block) {
        return FactorOn(block, curve, first, std::int64_t{last} + 1, in ? 0 : 1, in ? 1 : 0);
    });
}

bool TRiffWaveEdit::GainRange(double dB, std::int32_t first, std::int32_t last)
{
    return GainStep("Gain", dB, first, last);
}

bool TRiffWaveEdit::GainStep(const char* name, double dB, std::int32_t first, std::int32_t last)
{
    if (!std::isfinite(dB))
        return false;
    const double gain = std::pow(10.0, dB / 20);
    // A factor of one changes no sample: no step to undo, nothing to save.
    if (gain == 1)
        return true;
    return ShapeStep(name, first, last,
                     [&](const TBlock& block) { return FactorOn(block, TFadeCurve::Linear, 0, 0, gain, gain); });
}

double TRiffWaveEdit::PeakOf(std::int32_t first, std::int32_t last, const TPeakProgress& progress)
{
    double peak = 0;
    const std::int64_t total = std::max<std::int64_t>(0, std::int64_t{last} - first + 1);
    // Frames read at a time: a few megabytes, whole frames.
    const std::int64_t frameSize = std::max<std::int64_t>(1, format.FrameSize());
    const std::int64_t piece = std::max<std::int64_t>(1, (std::int64_t{4} << 20) / frameSize);
    std::vector<unsigned char> bytes;
    std::vector<double> gains;
    for (const TBlockListNode* node = BlockList() ? BlockList()->First() : nullptr; node; node = node->Next) {
        if (node->LogicalEndSample < first || node->LogicalStartSample > last)
            continue;
        TAlias* source = node->Source();
        if (!source)
            continue; // silence
        const std::int64_t shift = std::int64_t{node->PhysicalStartSample} - node->LogicalStartSample;
        const std::int64_t logicalFrom = std::max<std::int64_t>(first, node->LogicalStartSample);
        const std::int64_t logicalTo = std::min<std::int64_t>(last, node->LogicalEndSample);
        const std::int64_t from = logicalFrom + shift, to = logicalTo + shift;
        // A finished summary answers at once where it is exact: 8-bit and
        // 16-bit samples under one gain over the whole stretch.
        double gain = 1;
        const bool constant = !node->Gain() || node->Gain()->ConstantOver(from, to, gain);
        std::shared_ptr<TPeakSummary> summary = source->Peaks();
        if (constant && format.SampleSize() <= 2 && summary && summary->Complete() && !summary->Failed()) {
            TPeak extremes[TPeakSummary::MaxChannels];
            std::fill(std::begin(extremes), std::end(extremes), TPeak::None());
            if (!summary->Extremes(from, to + 1, extremes))
                return -1;
            for (int c = 0; c < summary->Channels(); ++c)
                peak = std::max(peak, Amplitude(extremes[c], format.SampleSize()) * std::abs(gain));
            continue;
        }
        // Otherwise the samples themselves, each frame under its own gain.
        for (std::int64_t at = logicalFrom; at <= logicalTo;) {
            const std::int64_t count = std::min(piece, logicalTo - at + 1);
            bytes.resize(static_cast<std::size_t>(count * frameSize));
            if (ReadFramesAt(at, count, bytes.data(), false) != count)
                return -1;
            const double* frameGains = nullptr;
            if (!constant) {
                gains.resize(static_cast<std::size_t>(count));
                node->Gain()->Fill(at + shift, count, gains.data());
                frameGains = gains.data();
            }
            peak = std::max(peak, FramesPeak(bytes.data(), count, format, frameGains) * (constant ? std::abs(gain) : 1));
            at += count;
            if (progress && !progress(at - first, total))
                return PeakStopped;
        }
    }
    return peak;
}

bool TRiffWaveEdit::NormalizeRange(double dBFS, std::int32_t first, std::int32_t last)
{
    return NormalizeFrom(PeakOf(first, last), dBFS, first, last);
}

bool TRiffWaveEdit::NormalizeFrom(double peak, double dBFS, std::int32_t first, std::int32_t last)
{
    if (!std::isfinite(dBFS) || !std::isfinite(peak) || peak <= 0)
        return false;
    return GainStep("Normalize", dBFS - 20 * std::log10(peak), first, last);
}

std::pair<std::int32_t, std::int32_t> TRiffWaveEdit::ShapedRange() const
{
    if (shared->selectionEnd > shared->selectionStart)
        return {shared->selectionStart, shared->selectionEnd};
    return {0, static_cast<std::int32_t>(std::max<std::int64_t>(0, std::int64_t{NumberOfSamples()} - 1))};
}

bool TRiffWaveEdit::FadeIn(TFadeCurve curve)
{
    return shared->selectionEnd > shared->selectionStart &&
           FadeRange(true, curve, shared->selectionStart, shared->selectionEnd);
}

bool TRiffWaveEdit::FadeOut(TFadeCurve curve)
{
    return shared->selectionEnd > shared->selectionStart &&
           FadeRange(false, curve, shared->selectionStart, shared->selectionEnd);
}

bool TRiffWaveEdit::Gain(double dB)
{
    const auto [first, last] = ShapedRange();
    return GainRange(dB, first, last);
}

bool TRiffWaveEdit::Normalize(double dBFS)
{
    const auto [first, last] = ShapedRange();
    return NormalizeRange(dBFS, first, last);
}

// ---- Splices ----

std::int64_t TRiffWaveEdit::SpliceFrames() const
{
    return std::int64_t{spliceFadeMs} * format.nSamplesPerSec / 1000;
}

void TRiffWaveEdit::SpliceFadeAt(std::int64_t join)
{
    SpliceFadeAt(join, SpliceFrames());
}

void TRiffWaveEdit::SpliceFadeAt(std::int64_t join, std::int64_t n)
{
    // Not an overlap: the left side fades out over its last frames, the
    // right side in over its first, both on the quarter sine. Each is a
    // fade of n frames as FadeRange has it: the left one would reach
    // silence at the join, where the right one starts from it.
    const std::int64_t length = NumberOfSamples();
    if (n <= 0 || join <= 0 || join >= length)
        return;
    const std::int64_t leftFirst = join - n, rightLast = join + n - 1;
    TBlockListNode* right = ShapeBlocks(
        static_cast<std::int32_t>(std::max<std::int64_t>(0, leftFirst)), static_cast<std::int32_t>(join - 1),
        [&](const TBlock& block) { return FactorOn(block, TFadeCurve::EqualPower, leftFirst, join, 1, 0); });
    ShapeBlocks(
        static_cast<std::int32_t>(join), static_cast<std::int32_t>(std::min(length - 1, rightLast)),
        [&](const TBlock& block) { return FactorOn(block, TFadeCurve::EqualPower, join, rightLast + 1, 0, 1); }, right);
}

bool TRiffWaveEdit::Crossfade()
{
    const std::int64_t length = NumberOfSamples();
    if (shared->selectionEnd <= shared->selectionStart || length == 0)
        return false;
    // The splice fade's length, or 10 ms while splice fades are off.
    const std::int64_t n =
        spliceFadeMs > 0 ? SpliceFrames() : std::max<std::int64_t>(1, std::int64_t{format.nSamplesPerSec} / 100);
    // A selection edge at the document's start or end joins nothing.
    std::vector<std::int64_t> joins;
    for (const std::int64_t join : {std::int64_t{shared->selectionStart}, std::int64_t{shared->selectionEnd} + 1})
        if (join > 0 && join < length)
            joins.push_back(join);
    if (joins.empty() || n <= 0)
        return false;
    const std::int64_t first = std::max<std::int64_t>(0, joins.front() - n);
    const std::int64_t last = std::min(length - 1, joins.back() + n - 1);
    TStepGuard step(*this, true, "Crossfade", static_cast<std::int32_t>(first), last - first + 1);
    for (const std::int64_t join : joins)
        SpliceFadeAt(join, n);
    step.Close();
    shared->modified = 1;
    return true;
}

std::pair<std::int64_t, std::int64_t> TRiffWaveEdit::SpliceMargins(std::int64_t at, std::int64_t removed) const
{
    const std::int64_t n = SpliceFrames();
    const std::int64_t length = NumberOfSamples();
    if (n <= 0)
        return {0, 0};
    return {std::clamp<std::int64_t>(at, 0, n), std::clamp<std::int64_t>(length - at - removed, 0, n)};
}

// ---- Zero crossings ----

std::int32_t TRiffWaveEdit::SnapToZero(std::int32_t at)
{
    const std::int64_t length = NumberOfSamples();
    const std::int64_t reach = std::max<std::int64_t>(1, format.nSamplesPerSec / 100);
    const std::int64_t frameSize = format.FrameSize();
    if (frameSize == 0 || at <= 0 || at >= length)
        return at;
    const std::int64_t from = std::max<std::int64_t>(0, at - reach - 1);
    const std::int64_t end = std::min<std::int64_t>(length, std::int64_t{at} + reach + 1);
    std::vector<unsigned char> bytes(static_cast<std::size_t>((end - from) * frameSize));
    const std::int64_t frames = ReadFramesAt(from, end - from, bytes.data(), true);
    const int channels = format.nChannels;
    const unsigned sampleBytes = format.SampleSize();
    auto value = [&](std::int64_t frame, int c) {
        return CentredSample(bytes.data() + (frame - from) * frameSize + c * sampleBytes, sampleBytes, format.IsFloat());
    };
    // A channel crosses at frame f when it is at the centre there or its
    // sign differs from the frame before.
    auto crosses = [&](std::int64_t f, int c) {
        const double a = value(f - 1, c), b = value(f, c);
        return b == 0 || (a < 0) != (b < 0);
    };
    std::int64_t best = -1;
    double bestTotal = 0;
    for (std::int64_t d = 0; d <= reach; ++d) {
        for (const std::int64_t f : {std::int64_t{at} - d, std::int64_t{at} + d}) {
            if (f - 1 < from || f >= from + frames)
                continue;
            int crossing = 0;
            double total = 0;
            for (int c = 0; c < channels; ++c) {
                crossing += crosses(f, c) ? 1 : 0;
                total += std::abs(value(f, c));
            }
            if (crossing == channels)
                return static_cast<std::int32_t>(f);
            // Failing a frame where all cross, the one of least total where one does.
            if (crossing > 0 && (best < 0 || total < bestTotal)) {
                best = f;
                bestTotal = total;
            }
        }
    }
    return static_cast<std::int32_t>(best >= 0 ? best : at);
}

void TRiffWaveEdit::SnapSelection()
{
    if (!snapToZero || shared->selectionEnd <= shared->selectionStart)
        return;
    const std::int32_t start = SnapToZero(shared->selectionStart);
    const std::int32_t after = SnapToZero(SamplePosition::Add(shared->selectionEnd, 1));
    if (after - 1 > start) {
        shared->selectionStart = start;
        shared->selectionEnd = after - 1;
    }
}

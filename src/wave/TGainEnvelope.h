#pragma once

#include <cstdint>
#include <memory>
#include <vector>

// How a fade moves between its two gains.
enum class TFadeCurve : std::uint8_t {
    Linear = 0,      // straight in amplitude
    EqualPower = 1,  // a quarter sine: two opposite fades sum to constant power
    Logarithmic = 2, // straight in decibels, from 60 dB below up (or down to it)
};

// One factor of a gain envelope: a gain that runs from `from` at frame
// first to `to` at frame last, along the curve, and holds those values
// before first and after last. Frames are the block's physical frames (its
// source's), as marks are: splitting or trimming a block changes nothing
// here, every piece reads the gains of its own frames.
struct TGainFactor {
    TFadeCurve curve = TFadeCurve::Linear;
    std::int64_t first = 0;
    std::int64_t last = 0;
    double from = 1;
    double to = 1;

    // A factor's stretch is at least two frames unless it is constant
    // (MakeFactor sees to it).
    bool Constant() const { return from == to; }
    // 0 … 1 along the curve at fraction t of the way (0 … 1).
    static double Shape(TFadeCurve curve, double t);
    // The gain at physical frame p.
    double At(std::int64_t p) const;
    // out[i] times the gain at frame p + i, for i < count: as At, in one loop.
    void MultiplyInto(std::int64_t p, std::int64_t count, double* out) const;
    bool operator==(const TGainFactor&) const = default;
};

// The gain of a block's frames: the product of its factors (at most a few:
// each edit that shapes a block adds one, constants fold into one). Immutable
// and shared by every copy of the block.
class TGainEnvelope {
public:
    explicit TGainEnvelope(std::vector<TGainFactor> factors);

    const std::vector<TGainFactor>& Factors() const { return factors; }
    double At(std::int64_t p) const;
    // The gains of frames p … p + count − 1 into out.
    void Fill(std::int64_t p, std::int64_t count, double* out) const;
    // Whether every frame of first … last has the same gain, and which.
    bool ConstantOver(std::int64_t first, std::int64_t last, double& gain) const;
    // The greatest gain over frames first … last (curves are monotonic, so
    // a factor's extremes are at the ends of the stretch).
    double MaxOver(std::int64_t first, std::int64_t last) const;
    // The same envelope on frames moved by delta (a block read from another place).
    std::shared_ptr<const TGainEnvelope> Shifted(std::int64_t delta) const;
    bool operator==(const TGainEnvelope&) const = default;

private:
    std::vector<TGainFactor> factors;
};

using TGainEnvelopePtr = std::shared_ptr<const TGainEnvelope>;

// A factor over frames first … last; over one frame, the end gain alone.
TGainFactor MakeFactor(TFadeCurve curve, std::int64_t first, std::int64_t last, double from, double to);
// An envelope with factor added to what existing gives (none: unity); none
// when the result is unity everywhere.
TGainEnvelopePtr ComposeGain(const TGainEnvelopePtr& existing, const TGainFactor& factor);
// Whether a block's envelope changes nothing on its frames first … last.
bool IsUnity(const TGainEnvelopePtr& envelope, std::int64_t first, std::int64_t last);

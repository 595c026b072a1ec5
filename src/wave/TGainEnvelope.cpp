/*
 * Works out gain per frame as a product of factors, each holding one value before its stretch,
 * following a curve inside it and holding another after it. MakeFactor builds a factor, and
 * ComposeGain joins it to a copy of an existing envelope's list, so envelopes already shared stay
 * unchanged. Readers then take one frame through At or a run through Fill, which must agree. A
 * null envelope pointer stands for unity gain.
 */
#include "wave/TGainEnvelope.h"

#include <algorithm>
#include <cmath>
#include <numbers>

double TGainFactor::Shape(TFadeCurve curve, double t)
{
    switch (curve) {
    case TFadeCurve::EqualPower:
        return std::sin(t * (std::numbers::pi / 2));
    case TFadeCurve::Logarithmic:
        // 60 dB of range, and exactly 0 and 1 at the ends.
        return (std::pow(10.0, 3 * t) - 1) / 999;
    case TFadeCurve::Linear:
        break;
    }
    return t;
}

// The two early returns also keep the division safe from zero: with last equal to first, every p
// leaves before it. For an equal-power fall from 1 to 0, a quarter of the way along gives
// Shape(0.75), about 0.92.
double TGainFactor::At(std::int64_t p) const
{
    if (p <= first)
        return from;
    if (p >= last)
        return to;
    const double t = static_cast<double>(p - first) / static_cast<double>(last - first);
    // A rise follows the curve, a fall the curve mirrored in time, so that
    // a fade-out is the fade-in played backwards.
    if (to >= from)
        return from + (to - from) * Shape(curve, t);
    return to + (from - to) * Shape(curve, 1 - t);
}

void TGainFactor::MultiplyInto(std::int64_t p, std::int64_t count, double* out) const
{
    if (Constant()) {
        const double g = At(p);
        for (std::int64_t i = 0; i < count; ++i)
            out[i] *= g;
        return;
    }
    // Before and after the factor's stretch its gain holds: only the
    // frames inside need the curve.
    const std::int64_t inFirst = std::clamp(first + 1, p, p + count);
    // Both bounds are clamped to the request, so the three loops cover each frame once. With a
    // stretch of 100 to 200, p = 150 and count = 100, the curve covers 150 to 199 and the last
    // loop gives the other 50 frames `to`.
    const std::int64_t inEnd = std::clamp(last, p, p + count);
    for (std::int64_t i = 0; i < inFirst - p; ++i)
        out[i] *= from;
    if (curve == TFadeCurve::Linear) {
        // As At has it, without the calls.
        const double span = static_cast<double>(last - first);
        const bool rise = to >= from;
        const double low = rise ? from : to;
        const double range = rise ? to - from : from - to;
        for (std::int64_t q = inFirst; q < inEnd; ++q) {
            const double t = static_cast<double>(q - first) / span;
            out[q - p] *= low + range * (rise ? t : 1 - t);
        }
    } else {
        for (std::int64_t q = inFirst; q < inEnd; ++q)
            out[q - p] *= At(q);
    }
    for (std::int64_t i = inEnd - p; i < count; ++i)
        out[i] *= to;
}

TGainEnvelope::TGainEnvelope(std::vector<TGainFactor> factors) : factors(std::move(factors)) {}

double TGainEnvelope::At(std::int64_t p) const
{
    double gain = 1;
    for (const TGainFactor& factor : factors)
        gain *= factor.At(p);
    return gain;
}

void TGainEnvelope::Fill(std::int64_t p, std::int64_t count, double* out) const
{
    // MultiplyInto only scales what is there, so the buffer must start at one.
    std::fill(out, out + count, 1.0);
    for (const TGainFactor& f : factors)
        f.MultiplyInto(p, count, out);
}

bool TGainEnvelope::ConstantOver(std::int64_t first, std::int64_t last, double& gain) const
{
    gain = 1;
    for (const TGainFactor& f : factors) {
        // Touching an end is fine: for a stretch of 100 to 200, frames 50 to 100 all have `from`.
        // On a false return, gain may hold a partial product.
        if (!f.Constant() && last > f.first && first < f.last)
            return false;
        // Held before its stretch, held after it.
        gain *= f.At(first);
    }
    return true;
}

double TGainEnvelope::MaxOver(std::int64_t first, std::int64_t last) const
{
    // Each factor's peak is taken separately, so this is an upper bound: a rise and a fall peaking
    // at opposite ends multiply as if they coincided.
    double gain = 1;
    for (const TGainFactor& f : factors)
        gain *= std::max(std::abs(f.At(first)), std::abs(f.At(last)));
    return gain;
}

std::shared_ptr<const TGainEnvelope> TGainEnvelope::Shifted(std::int64_t delta) const
{
    std::vector<TGainFactor> moved = factors;
    for (TGainFactor& f : moved) {
        f.first += delta;
        f.last += delta;
    }
    return std::make_shared<const TGainEnvelope>(std::move(moved));
}

TGainFactor MakeFactor(TFadeCurve curve, std::int64_t first, std::int64_t last, double from, double to)
{
    if (last <= first)
        return TGainFactor{TFadeCurve::Linear, first, first, to, to};
    return TGainFactor{curve, first, last, from, to};
}

TGainEnvelopePtr ComposeGain(const TGainEnvelopePtr& existing, const TGainFactor& factor)
{
    std::vector<TGainFactor> factors = existing ? existing->Factors() : std::vector<TGainFactor>();
    // Constants fold into one, so repeated gain changes never pile up.
    auto constant = std::find_if(factors.begin(), factors.end(), [](const TGainFactor& f) { return f.Constant(); });
    if (factor.Constant() && constant != factors.end()) {
        // A constant has the same gain at any frame, so its stretch can be reset to 0.
        const double g = constant->At(constant->first) * factor.At(factor.first);
        *constant = TGainFactor{TFadeCurve::Linear, 0, 0, g, g};
    } else {
        factors.push_back(factor);
    }
    // Runs after folding, so 2 followed by 0.5 cancels out and can leave no envelope.
    std::erase_if(factors, [](const TGainFactor& f) { return f.Constant() && f.from == 1 && f.to == 1; });
    if (factors.empty())
        return nullptr;
    return std::make_shared<const TGainEnvelope>(std::move(factors));
}

bool IsUnity(const TGainEnvelopePtr& envelope, std::int64_t first, std::int64_t last)
{
    double gain = 1;
    return !envelope || (envelope->ConstantOver(first, last, gain) && gain == 1);
}

#include "wave/TGainApply.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <type_traits>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
// 16-bit samples also have a path four doubles wide, taken where the
// processor has AVX2 (the build itself stays on the baseline).
#define SONIVAL_GAIN_AVX2 1
#endif

namespace {

// Samples shaped at a time: their gains stay in the first-level cache.
constexpr std::int64_t BatchSamples = 2048;
// A curve's gain is taken exactly (as TGainEnvelope::At) at every Anchor-th
// frame and carried from there by angle addition (equal power) or a ratio
// (logarithmic), from tables made once per call.
constexpr int Anchor = 128;
// Fewer frames inside a curve than this in one call: the exact gains cost less than the tables.
constexpr std::int64_t TabledFrames = 4 * Anchor;
// What a carried gain may differ from the exact one, relative to the
// factor's size: the carrying is good to about 1e-14, this leaves room.
constexpr double CarriedError = 1e-12;

// Nearest integer, ties to even, for |value| < 2^51: adding and taking
// away 1.5 · 2^52 drops the fraction under the default rounding, and
// unlike nearbyint it vectorises without SSE4.1.
template <typename T>
inline T RoundNearest(T value)
{
    constexpr double Magic = 6755399441055744.0;
    return (value + Magic) - Magic;
}

// Two samples at a time: GCC's and Clang's vector types, which become SSE2
// (or whatever the target has); a few steps name SSE2's instructions.
using TPair = double __attribute__((vector_size(16)));
using TPairMask = std::int64_t __attribute__((vector_size(16)));
using TPairInt = std::int32_t __attribute__((vector_size(8)));
using TPairFloat = float __attribute__((vector_size(8)));

inline TPair Splat(double value)
{
    return TPair{value, value};
}

// value held in low … high (a NaN stays one). Plain comparisons, so that
// there is no branch in the loop.
inline double Hold(double value, double low, double high)
{
    value = value < low ? low : value;
    return value > high ? high : value;
}

inline TPair Hold(TPair value, double low, double high)
{
#ifdef __SSE2__
    // The same comparisons in one instruction each.
    return _mm_min_pd(Splat(high), _mm_max_pd(Splat(low), value));
#else
    value = value < Splat(low) ? Splat(low) : value;
    return value > Splat(high) ? Splat(high) : value;
#endif
}

inline double Magnitude(double value)
{
    return std::abs(value);
}

inline TPair Magnitude(TPair value)
{
    return reinterpret_cast<TPair>(reinterpret_cast<TPairMask>(value) & std::numeric_limits<std::int64_t>::max());
}

// Nonzero where the distance to the rounded value is not under margin
// (a NaN included).
inline std::int64_t Unclear(double distance, double margin)
{
    return !(distance < margin);
}

inline TPairMask Unclear(TPair distance, TPair margin)
{
#ifdef __SSE2__
    return reinterpret_cast<TPairMask>(_mm_cmpnlt_pd(distance, margin));
#else
    return ~(distance < margin);
#endif
}

// An integer format of Bytes bytes from Low to High, centred on Centre:
// a value (about the centre) to the nearest integer, held at the limits.
// T is one sample (double) or a pair. Checked: unsure is set where the
// value is not within margin of its rounding (margin: a half less what the
// value may be off by), so that the exact value might round otherwise.
template <int SampleBytes, std::int32_t Centre, std::int64_t Low, std::int64_t High>
struct TIntFormat {
    static constexpr int Bytes = SampleBytes;
    // The largest sample, about the centre.
    static constexpr double Largest = static_cast<double>(Centre - Low);

    template <bool Checked, typename T, typename TMask>
    static T Rounded(T value, T margin, TMask& unsure)
    {
        if constexpr (Centre != 0)
            value = value + static_cast<double>(Centre);
        // The limits are whole: holding before rounding is holding after.
        const T v = Hold(value, static_cast<double>(Low), static_cast<double>(High));
        const T r = RoundNearest(v);
        if constexpr (Checked)
            unsure |= Unclear(Magnitude(v - r), margin);
        return r;
    }
};

// The sample formats: to and from a number about the centre.
struct TInt8 : TIntFormat<1, 128, 0, 255> {
    static double Load(const unsigned char* at) { return at[0] - 128.0; }
    static void Put(unsigned char* at, std::int32_t v) { at[0] = static_cast<unsigned char>(v); }
};

struct TInt16 : TIntFormat<2, 0, -32768, 32767> {
    static double Load(const unsigned char* at)
    {
        std::int16_t v;
        std::memcpy(&v, at, 2);
        return v;
    }
    static void Put(unsigned char* at, std::int32_t v)
    {
        const auto out = static_cast<std::int16_t>(v);
        std::memcpy(at, &out, 2);
    }
};

struct TInt24 : TIntFormat<3, 0, -8388608, 8388607> {
    static double Load(const unsigned char* at)
    {
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(at[0] << 8 | at[1] << 16 | at[2] << 24)) >> 8;
    }
    static void Put(unsigned char* at, std::int32_t v)
    {
        at[0] = static_cast<unsigned char>(v);
        at[1] = static_cast<unsigned char>(v >> 8);
        at[2] = static_cast<unsigned char>(v >> 16);
    }
};

struct TInt32 : TIntFormat<4, 0, -2147483648LL, 2147483647> {
    static double Load(const unsigned char* at)
    {
        std::int32_t v;
        std::memcpy(&v, at, 4);
        return v;
    }
    static void Put(unsigned char* at, std::int32_t v) { std::memcpy(at, &v, 4); }
};

// Eight samples as four pairs, and back (the values whole and in range).
template <typename TFormat>
inline void LoadGroup(const unsigned char* at, TPair v[4])
{
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k)
        v[k] = TPair{TFormat::Load(at + 2 * k * TFormat::Bytes), TFormat::Load(at + (2 * k + 1) * TFormat::Bytes)};
}

template <typename TFormat>
inline void PutGroup(unsigned char* at, const TPair r[4])
{
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k) {
        const TPairInt whole = __builtin_convertvector(r[k], TPairInt);
        TFormat::Put(at + 2 * k * TFormat::Bytes, whole[0]);
        TFormat::Put(at + (2 * k + 1) * TFormat::Bytes, whole[1]);
    }
}

#ifdef __SSE2__
// 16-bit samples, the most common, widened and narrowed eight at a time.
template <>
inline void LoadGroup<TInt16>(const unsigned char* at, TPair v[4])
{
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i low = _mm_srai_epi32(_mm_unpacklo_epi16(x, x), 16);
    const __m128i high = _mm_srai_epi32(_mm_unpackhi_epi16(x, x), 16);
    v[0] = _mm_cvtepi32_pd(low);
    v[1] = _mm_cvtepi32_pd(_mm_shuffle_epi32(low, 0xEE));
    v[2] = _mm_cvtepi32_pd(high);
    v[3] = _mm_cvtepi32_pd(_mm_shuffle_epi32(high, 0xEE));
}

template <>
inline void PutGroup<TInt16>(unsigned char* at, const TPair r[4])
{
    const __m128i low = _mm_unpacklo_epi64(_mm_cvttpd_epi32(r[0]), _mm_cvttpd_epi32(r[1]));
    const __m128i high = _mm_unpacklo_epi64(_mm_cvttpd_epi32(r[2]), _mm_cvttpd_epi32(r[3]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at), _mm_packs_epi32(low, high));
}
#endif

// Float stays float: no rounding to an integer, no limits.
struct TFloat32 {
    static constexpr int Bytes = 4;
    static double Load(const unsigned char* at)
    {
        float v;
        std::memcpy(&v, at, 4);
        return v;
    }
};

// The gain of a pair of samples from i on: two frames of mono, one of
// stereo, else one gain a sample.
template <int Channels>
inline TPair PairGain(const double* gain, std::int64_t i)
{
    if constexpr (Channels == 2)
        return Splat(gain[i / 2]);
    TPair g;
    std::memcpy(&g, gain + i, sizeof g);
    return g;
}

template <int Channels>
inline double SampleGain(const double* gain, std::int64_t i)
{
    return gain[Channels == 2 ? i / 2 : i];
}

#ifdef SONIVAL_GAIN_AVX2
bool HasAvx2()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

// Four 16-bit samples' gains from i on (i a multiple of four).
template <int Channels>
__attribute__((target("avx2"))) inline __m256d QuadGain(const double* gain, std::int64_t i)
{
    if constexpr (Channels == 2) {
        // Two frames: each gain twice.
        const __m256d g = _mm256_castpd128_pd256(_mm_loadu_pd(gain + i / 2));
        return _mm256_permute4x64_pd(g, 0x50);
    } else {
        return _mm256_loadu_pd(gain + i);
    }
}

// 16-bit samples of one or two channels times their gains, sixteen at a
// time, by the same steps as the pairs (no fused multiply-add: the same
// roundings). A group that has an unsure sample is left untouched and
// handed to redo, sample by sample. Returns how many samples it went
// through (whole groups).
template <bool Sure, int Channels, typename TRedo>
__attribute__((target("avx2"))) std::int64_t ShapeInt16Avx2(unsigned char* data, std::int64_t count,
                                                             const double* gain, double margin, TRedo&& redo)
{
    const __m256d low = _mm256_set1_pd(-32768.0), high = _mm256_set1_pd(32767.0);
    const __m256d magic = _mm256_set1_pd(6755399441055744.0);
    const __m256d within = _mm256_set1_pd(margin);
    const __m256d magnitude = _mm256_castsi256_pd(_mm256_set1_epi64x(std::numeric_limits<std::int64_t>::max()));
    std::int64_t i = 0;
    for (; i + 16 <= count; i += 16) {
        unsigned char* at = data + i * 2;
        __m256d r[4];
        __m256d unsure = _mm256_setzero_pd();
#pragma GCC unroll 4
        for (int k = 0; k < 4; ++k) {
            const __m128i x = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(at + 8 * k));
            const __m256d v = _mm256_cvtepi32_pd(_mm_cvtepi16_epi32(x));
            const __m256d y = _mm256_mul_pd(v, QuadGain<Channels>(gain, i + 4 * k));
            // As Hold: a NaN stays one.
            const __m256d h = _mm256_min_pd(high, _mm256_max_pd(low, y));
            r[k] = _mm256_sub_pd(_mm256_add_pd(h, magic), magic);
            if constexpr (!Sure)
                unsure = _mm256_or_pd(unsure, _mm256_cmp_pd(_mm256_and_pd(_mm256_sub_pd(h, r[k]), magnitude),
                                                           within, _CMP_NLT_UQ));
        }
        if (!Sure && !_mm256_testz_pd(unsure, unsure)) {
            for (std::int64_t j = i; j < i + 16; ++j)
                redo(j);
            continue;
        }
        const __m128i a = _mm_packs_epi32(_mm256_cvttpd_epi32(r[0]), _mm256_cvttpd_epi32(r[1]));
        const __m128i b = _mm_packs_epi32(_mm256_cvttpd_epi32(r[2]), _mm256_cvttpd_epi32(r[3]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at), a);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at + 16), b);
    }
    return i;
}
#endif

// Where a gain was not exact: the envelope, for the exact gain of a sample
// whose rounding the bound leaves open, and the first frame and channels.
struct TExactGain {
    const TGainEnvelope* envelope = nullptr;
    std::int64_t p = 0;
    int channels = 1;
    double At(std::int64_t sample) const { return envelope->At(p + sample / channels); }
};

// Samples at data times their gains, in place: one gain a frame for 1 or 2
// channels, else (Channels 0) one a sample. Sure: the gains are exact.
// Otherwise each gain may be off by up to error times the sample's size,
// and a sample whose rounding that leaves open is done again with the
// exact gain (rarely: the bound is far below a sample's step).
template <typename TFormat, bool Sure, int Channels>
void ApplySamples(unsigned char* data, std::int64_t count, const double* gain, double error, const TExactGain& exact)
{
    constexpr int Bytes = TFormat::Bytes;
    std::int64_t i = 0;
    if constexpr (std::is_same_v<TFormat, TFloat32>) {
        // A float's rounding is relative: each sample has its own margin.
        auto one = [&](std::int64_t j, double v, double g) {
            const double y = v * g;
            const double d = Magnitude(v) * error;
            auto f = static_cast<float>(y);
            // Rounding to float only ever moves one way as its argument grows.
            if (!Sure && static_cast<float>(y - d) != static_cast<float>(y + d))
                f = static_cast<float>(v * exact.At(j));
            std::memcpy(data + j * 4, &f, 4);
        };
        for (; i + 2 <= count; i += 2) {
            const TPair v{TFormat::Load(data + i * 4), TFormat::Load(data + (i + 1) * 4)};
            const TPair y = v * PairGain<Channels>(gain, i);
            if constexpr (!Sure) {
                const TPair d = Magnitude(v) * error;
                const auto differ =
                    __builtin_convertvector(y - d, TPairFloat) != __builtin_convertvector(y + d, TPairFloat);
                if (differ[0] | differ[1]) {
                    one(i, v[0], SampleGain<Channels>(gain, i));
                    one(i + 1, v[1], SampleGain<Channels>(gain, i + 1));
                    continue;
                }
            }
            const TPairFloat f = __builtin_convertvector(y, TPairFloat);
            std::memcpy(data + i * 4, &f, sizeof f);
        }
        for (; i < count; ++i)
            one(i, TFormat::Load(data + i * 4), SampleGain<Channels>(gain, i));
    } else {
        // One margin for all: off by at most the largest sample times error
        // (and a little for the sum about the 8-bit centre).
        const double margin = 0.5 - (TFormat::Largest * error + 1e-10);
        auto one = [&](std::int64_t j, double v, double g) {
            std::int64_t unsure = 0;
            double r = TFormat::template Rounded<!Sure>(v * g, margin, unsure);
            if (unsure)
                r = TFormat::template Rounded<false>(v * exact.At(j), margin, unsure);
            return r;
        };
#ifdef SONIVAL_GAIN_AVX2
        if constexpr (std::is_same_v<TFormat, TInt16> && Channels != 0) {
            if (HasAvx2())
                i = ShapeInt16Avx2<Sure, Channels>(data, count, gain, margin, [&](std::int64_t j) {
                    TFormat::Put(data + j * Bytes, static_cast<std::int32_t>(one(j, TFormat::Load(data + j * Bytes),
                                                                                 SampleGain<Channels>(gain, j))));
                });
        }
#endif
        for (; i + 8 <= count; i += 8) {
            TPair v[4], r[4];
            TPairMask unsure{0, 0};
            LoadGroup<TFormat>(data + i * Bytes, v);
#pragma GCC unroll 4
            for (int k = 0; k < 4; ++k)
                r[k] = TFormat::template Rounded<!Sure>(v[k] * PairGain<Channels>(gain, i + 2 * k), Splat(margin),
                                                        unsure);
            if (!Sure && (unsure[0] | unsure[1])) {
                // Nothing of the group is stored yet: its samples are done
                // one by one from the data (v and r stay in registers).
                for (std::int64_t j = i; j < i + 8; ++j)
                    TFormat::Put(data + j * Bytes, static_cast<std::int32_t>(one(j, TFormat::Load(data + j * Bytes),
                                                                                 SampleGain<Channels>(gain, j))));
                continue;
            }
            PutGroup<TFormat>(data + i * Bytes, r);
        }
        for (; i < count; ++i)
            TFormat::Put(data + i * Bytes,
                         static_cast<std::int32_t>(one(i, TFormat::Load(data + i * Bytes), SampleGain<Channels>(gain, i))));
    }
}

// A curve factor's tables for one call: frame anchor + k has the curve's
// value from the anchor's and entry k.
struct TCurveTables {
    const TGainFactor* factor = nullptr;
    // Equal power: cos and ±sin of k steps; logarithmic: the ratio over k steps (a).
    double a[Anchor], b[Anchor];
};

void MakeTables(const TGainFactor& f, TCurveTables& t)
{
    t.factor = &f;
    const double span = static_cast<double>(f.last - f.first);
    // A fall reads the curve backwards (TGainFactor::At).
    const double direction = f.to >= f.from ? 1 : -1;
    const double step = (std::numbers::pi / 2) / span;
    for (int k = 0; k < Anchor; ++k) {
        if (f.curve == TFadeCurve::EqualPower) {
            t.a[k] = std::cos(k * step);
            t.b[k] = direction * std::sin(k * step);
        } else {
            t.a[k] = std::pow(10.0, direction * 3 * k / span);
            t.b[k] = 0;
        }
    }
}

// Multiplies out[q − p] by the factor's gain at frames q = from … to − 1, all
// inside its stretch, carried from anchors (Assign: sets it to the gain).
template <bool Assign>
__attribute__((always_inline)) inline void CarryCurveLoop(const TCurveTables& tables, std::int64_t p,
                                                          std::int64_t from, std::int64_t to, double* out)
{
    const TGainFactor& f = *tables.factor;
    const bool rise = f.to >= f.from;
    const double low = rise ? f.from : f.to;
    const double range = rise ? f.to - f.from : f.from - f.to;
    const double span = static_cast<double>(f.last - f.first);
    const double* ta = tables.a;
    const double* tb = tables.b;
    for (std::int64_t anchor = from; anchor < to; anchor += Anchor) {
        const std::int64_t n = std::min<std::int64_t>(Anchor, to - anchor);
        double* o = out + (anchor - p);
        // The anchor's own value as TGainFactor::At has it (k = 0 keeps it exactly).
        const double t = static_cast<double>(anchor - f.first) / span;
        const double u = rise ? t : 1 - t;
        if (f.curve == TFadeCurve::EqualPower) {
            const double angle = u * (std::numbers::pi / 2);
            const double s = std::sin(angle), c = std::cos(angle);
            for (std::int64_t k = 0; k < n; ++k) {
                const double g = low + range * (s * ta[k] + c * tb[k]);
                o[k] = Assign ? g : o[k] * g;
            }
        } else {
            const double w = std::pow(10.0, 3 * u);
            for (std::int64_t k = 0; k < n; ++k) {
                const double g = low + range * ((w * ta[k] - 1) / 999);
                o[k] = Assign ? g : o[k] * g;
            }
        }
    }
}

#ifdef SONIVAL_GAIN_AVX2
// The same loop four gains at a time (the same operations on each).
template <bool Assign>
__attribute__((target("avx2"))) void CarryCurveAvx2(const TCurveTables& tables, std::int64_t p, std::int64_t from,
                                                    std::int64_t to, double* out)
{
    CarryCurveLoop<Assign>(tables, p, from, to, out);
}
#endif

template <bool Assign>
void CarryCurve(const TCurveTables& tables, std::int64_t p, std::int64_t from, std::int64_t to, double* out)
{
#ifdef SONIVAL_GAIN_AVX2
    if (HasAvx2())
        return CarryCurveAvx2<Assign>(tables, p, from, to, out);
#endif
    CarryCurveLoop<Assign>(tables, p, from, to, out);
}

// The gains of frames p … p + count − 1 into out. Returns 0 when they are
// exactly the envelope's (TGainEnvelope::Fill), else a bound e such that a
// sample v times its gain here is within |v|·e/2 of v times the exact gain.
double FastFill(const TGainEnvelope& envelope, const TCurveTables* tables, std::size_t tableCount,
                std::int64_t p, std::int64_t count, double* out)
{
    // Bounds of the product so far: its difference from the exact one, its size.
    double error = 0, size = 1;
    // Until a factor is in, out holds ones without being filled: the first
    // product is the factor itself (1 · g is g exactly).
    bool ones = true;
    for (const TGainFactor& f : envelope.Factors()) {
        const double largest = std::max(std::abs(f.from), std::abs(f.to));
        const TCurveTables* table = nullptr;
        for (std::size_t i = 0; i < tableCount; ++i)
            if (tables[i].factor == &f)
                table = &tables[i];
        const std::int64_t inFirst = std::clamp(f.first + 1, p, p + count);
        const std::int64_t inEnd = std::clamp(f.last, p, p + count);
        if (!table || inFirst >= inEnd) {
            if (ones)
                std::fill(out, out + count, 1.0);
            ones = false;
            f.MultiplyInto(p, count, out);
            error *= largest;
            size *= largest;
            continue;
        }
        if (ones) {
            std::fill(out, out + (inFirst - p), f.from);
            CarryCurve<true>(*table, p, inFirst, inEnd, out);
            std::fill(out + (inEnd - p), out + count, f.to);
        } else {
            for (std::int64_t i = 0; i < inFirst - p; ++i)
                out[i] *= f.from;
            CarryCurve<false>(*table, p, inFirst, inEnd, out);
            for (std::int64_t i = inEnd - p; i < count; ++i)
                out[i] *= f.to;
        }
        ones = false;
        // |gh − g'h'| ≤ |g − g'|·|h| + |g'|·|h − h'|.
        const double carried = CarriedError * (std::abs(f.from) + std::abs(f.to));
        error = error * (largest + carried) + size * carried;
        size *= largest + carried;
    }
    if (ones)
        std::fill(out, out + count, 1.0);
    if (error == 0)
        return 0;
    // Both products round once per factor, and so do both v·g; then twice
    // the sum, for room.
    const double rounding = (2 * static_cast<double>(envelope.Factors().size()) + 2) * 0x1p-53 * size;
    return 2 * (error + rounding);
}

// Shapes one batch of samples of a format in place; gains and their bound
// from FastFill.
template <typename TFormat, int Channels>
void ShapeBatch(unsigned char* data, std::int64_t samples, const double* gain, double error, const TExactGain& exact)
{
    if (error == 0)
        ApplySamples<TFormat, true, Channels>(data, samples, gain, 0, exact);
    else
        ApplySamples<TFormat, false, Channels>(data, samples, gain, error, exact);
}

template <typename TFormat>
void ShapeFrames(unsigned char* data, std::int64_t frames, const double* frameGain, double* sampleGain,
                 double error, int channels, std::int64_t p, const TGainEnvelope& envelope)
{
    const TExactGain exact{&envelope, p, channels};
    if (channels == 1)
        return ShapeBatch<TFormat, 1>(data, frames, frameGain, error, exact);
    if (channels == 2)
        return ShapeBatch<TFormat, 2>(data, frames * 2, frameGain, error, exact);
    for (std::int64_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            sampleGain[i * channels + c] = frameGain[i];
    ShapeBatch<TFormat, 0>(data, frames * channels, sampleGain, error, exact);
}

template <typename TFormat>
void ShapeSample(unsigned char* at, double gain)
{
    ApplySamples<TFormat, true, 1>(at, 1, &gain, 0, TExactGain{});
}

} // namespace

void ApplyGain(unsigned char* data, std::int64_t count, std::int64_t p, const TWaveFormat& format,
               const TGainEnvelope& envelope)
{
    const std::int64_t frameSize = format.FrameSize();
    if (frameSize == 0 || count <= 0)
        return;
    const int channels = std::max(1, static_cast<int>(format.nChannels));
    const unsigned sampleBytes = format.SampleSize();
    // Tables for the curves that run through enough of these frames.
    constexpr std::size_t MaxTables = 4;
    TCurveTables tables[MaxTables];
    std::size_t tableCount = 0;
    for (const TGainFactor& f : envelope.Factors()) {
        if (f.Constant() || f.curve == TFadeCurve::Linear || tableCount == MaxTables)
            continue;
        const std::int64_t inside = std::min(f.last, p + count) - std::max(f.first + 1, p);
        if (inside >= TabledFrames)
            MakeTables(f, tables[tableCount++]);
    }
    const std::int64_t batch = std::max<std::int64_t>(1, BatchSamples / channels);
    double frameGain[BatchSamples];
    // More than two channels take a gain a sample.
    std::vector<double> sampleGain(channels > 2 ? static_cast<std::size_t>(batch * channels) : 0);
    for (std::int64_t done = 0; done < count;) {
        const std::int64_t n = std::min(batch, count - done);
        double constant = 1, error = 0;
        if (envelope.ConstantOver(p + done, p + done + n - 1, constant)) {
            if (constant == 1) {
                done += n;
                continue;
            }
            std::fill(frameGain, frameGain + n, constant);
        } else {
            error = FastFill(envelope, tables, tableCount, p + done, n, frameGain);
        }
        unsigned char* at = data + done * frameSize;
        switch (sampleBytes) {
        case 1:
            ShapeFrames<TInt8>(at, n, frameGain, sampleGain.data(), error, channels, p + done, envelope);
            break;
        case 2:
            ShapeFrames<TInt16>(at, n, frameGain, sampleGain.data(), error, channels, p + done, envelope);
            break;
        case 3:
            ShapeFrames<TInt24>(at, n, frameGain, sampleGain.data(), error, channels, p + done, envelope);
            break;
        default:
            if (format.IsFloat())
                ShapeFrames<TFloat32>(at, n, frameGain, sampleGain.data(), error, channels, p + done, envelope);
            else
                ShapeFrames<TInt32>(at, n, frameGain, sampleGain.data(), error, channels, p + done, envelope);
        }
        done += n;
    }
}

void ApplyGainToSample(unsigned char* at, unsigned sampleBytes, bool isFloat, double gain)
{
    switch (sampleBytes) {
    case 1:
        return ShapeSample<TInt8>(at, gain);
    case 2:
        return ShapeSample<TInt16>(at, gain);
    case 3:
        return ShapeSample<TInt24>(at, gain);
    default:
        if (isFloat)
            return ShapeSample<TFloat32>(at, gain);
        return ShapeSample<TInt32>(at, gain);
    }
}

double CentredSample(const unsigned char* at, unsigned sampleBytes, bool isFloat)
{
    switch (sampleBytes) {
    case 1:
        return at[0] - 128.0;
    case 2:
        return static_cast<std::int16_t>(static_cast<std::uint16_t>(at[0] | at[1] << 8));
    case 3:
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(at[0] << 8 | at[1] << 16 | at[2] << 24)) >> 8;
    default:
        break;
    }
    std::uint32_t bits = static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
                         static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
    if (!isFloat)
        return static_cast<std::int32_t>(bits);
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

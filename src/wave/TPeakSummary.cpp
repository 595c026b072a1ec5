#include "wave/TPeakSummary.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>

#include <fcntl.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace {

constexpr TPeak Empty = TPeak::None();

#if defined(__SSE2__) && (defined(__GNUC__) || defined(__clang__))
#define SONIVAL_WIDE_VECTORS 1

bool HasWideVectors()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

template <typename T>
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i Min256(__m256i a, __m256i b)
{
    if constexpr (sizeof(T) == 1)
        return _mm256_min_epu8(a, b);
    else
        return _mm256_min_epi16(a, b);
}
template <typename T>
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i Max256(__m256i a, __m256i b)
{
    if constexpr (sizeof(T) == 1)
        return _mm256_max_epu8(a, b);
    else
        return _mm256_max_epi16(a, b);
}
template <typename T>
inline __m128i Min128(__m128i a, __m128i b)
{
    if constexpr (sizeof(T) == 1)
        return _mm_min_epu8(a, b);
    else
        return _mm_min_epi16(a, b);
}
template <typename T>
inline __m128i Max128(__m128i a, __m128i b)
{
    if constexpr (sizeof(T) == 1)
        return _mm_max_epu8(a, b);
    else
        return _mm_max_epi16(a, b);
}

// Halving folds 16 bytes of lanes of the same channel onto each other until
// the first lane (mono) or the first two (stereo) hold the channels'
// extremes, which are then folded into out[channel].
template <typename T>
[[gnu::always_inline]] inline void FoldLanes(__m128i lo, __m128i hi, int channels, TPeak* out)
{
    if (channels > 2) {
        // Four to sixteen channels, a power of two that divides the lanes:
        // lane k holds channel k % channels.
        constexpr int Lanes = 16 / sizeof(T);
        alignas(16) T low[Lanes];
        alignas(16) T high[Lanes];
        _mm_store_si128(reinterpret_cast<__m128i*>(low), lo);
        _mm_store_si128(reinterpret_cast<__m128i*>(high), hi);
        for (int k = 0; k < Lanes; ++k)
            out[k & (channels - 1)].Fold(TPeak{static_cast<std::int16_t>(low[k]), static_cast<std::int16_t>(high[k])});
        return;
    }
    lo = Min128<T>(lo, _mm_srli_si128(lo, 8));
    hi = Max128<T>(hi, _mm_srli_si128(hi, 8));
    lo = Min128<T>(lo, _mm_srli_si128(lo, 4));
    hi = Max128<T>(hi, _mm_srli_si128(hi, 4));
    if constexpr (sizeof(T) == 1) {
        lo = Min128<T>(lo, _mm_srli_si128(lo, 2));
        hi = Max128<T>(hi, _mm_srli_si128(hi, 2));
    }
    if (channels == 1) {
        lo = Min128<T>(lo, _mm_srli_si128(lo, sizeof(T)));
        hi = Max128<T>(hi, _mm_srli_si128(hi, sizeof(T)));
    }
    const auto l = static_cast<std::uint32_t>(_mm_cvtsi128_si32(lo));
    const auto h = static_cast<std::uint32_t>(_mm_cvtsi128_si32(hi));
    constexpr unsigned Bits = 8 * sizeof(T);
    auto lane = [](std::uint32_t v, int k) {
        const std::uint32_t bits = (v >> (k * Bits)) & ((1u << Bits) - 1);
        return static_cast<std::int16_t>(sizeof(T) == 1 ? bits : static_cast<std::uint16_t>(bits));
    };
    for (int c = 0; c < channels; ++c)
        out[c].Fold(TPeak{lane(l, c), lane(h, c)});
}

// The extremes of the first values − values % (32 / sizeof(T)) values,
// 32 bytes at a time, folded to 16 bytes of lanes (lanes 16 bytes apart hold
// the same channel); how many values that was.
template <typename T>
[[gnu::target("avx2")]] std::size_t WideExtremes(const unsigned char* data, std::size_t values, __m128i& lo,
                                                  __m128i& hi)
{
    constexpr std::size_t Lanes = 32 / sizeof(T);
    const auto* at = reinterpret_cast<const __m256i*>(data);
    __m256i lo0 = _mm256_loadu_si256(at), hi0 = lo0, lo1 = lo0, hi1 = lo0;
    std::size_t i = Lanes;
    for (; i + 2 * Lanes <= values; i += 2 * Lanes) {
        const __m256i a = _mm256_loadu_si256(at + i / Lanes);
        const __m256i b = _mm256_loadu_si256(at + i / Lanes + 1);
        lo0 = Min256<T>(lo0, a);
        hi0 = Max256<T>(hi0, a);
        lo1 = Min256<T>(lo1, b);
        hi1 = Max256<T>(hi1, b);
    }
    if (i + Lanes <= values) {
        // The odd last vector: folded in as a line of its own.
        const __m256i a = _mm256_loadu_si256(at + i / Lanes);
        lo1 = Min256<T>(lo1, a);
        hi1 = Max256<T>(hi1, a);
        i += Lanes;
    }
    lo0 = Min256<T>(lo0, lo1);
    hi0 = Max256<T>(hi0, hi1);
    lo0 = Min256<T>(lo0, _mm256_permute2x128_si256(lo0, lo0, 1));
    hi0 = Max256<T>(hi0, _mm256_permute2x128_si256(hi0, hi0, 1));
    lo = _mm256_castsi256_si128(lo0);
    hi = _mm256_castsi256_si128(hi0);
    return i;
}

// Folds the first values − values % (16 / sizeof(T)) values of interleaved
// channels (a power of two that divides 16 / sizeof(T)) into out, 16 bytes at a time, and says how many that
// was. The extremes of a stretch are what the overview costs.
template <typename T>
std::size_t FoldVectors(const unsigned char* data, std::size_t values, int channels, TPeak* out)
{
    constexpr std::size_t Lanes = 16 / sizeof(T);
    constexpr auto min = Min128<T>;
    constexpr auto max = Max128<T>;
    if (values < Lanes)
        return 0;
    auto load = [data](std::size_t i) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i * sizeof(T))); };
    __m128i first = load(0), firstHigh = first;
    std::size_t i = Lanes;
    if (values >= 2 * Lanes && HasWideVectors())
        i = WideExtremes<T>(data, values, first, firstHigh);
    __m128i lo0 = first, hi0 = firstHigh, lo1 = first, hi1 = firstHigh, lo2 = first, hi2 = firstHigh, lo3 = first,
            hi3 = firstHigh;
    // Four lines of accumulators keep the loads, not the comparisons, the limit.
    for (; i + 4 * Lanes <= values; i += 4 * Lanes) {
        const __m128i a = load(i), b = load(i + Lanes), c = load(i + 2 * Lanes), d = load(i + 3 * Lanes);
        lo0 = min(lo0, a);
        hi0 = max(hi0, a);
        lo1 = min(lo1, b);
        hi1 = max(hi1, b);
        lo2 = min(lo2, c);
        hi2 = max(hi2, c);
        lo3 = min(lo3, d);
        hi3 = max(hi3, d);
    }
    for (; i + Lanes <= values; i += Lanes) {
        const __m128i a = load(i);
        lo0 = min(lo0, a);
        hi0 = max(hi0, a);
    }
    FoldLanes<T>(min(min(lo0, lo1), min(lo2, lo3)), max(max(hi0, hi1), max(hi2, hi3)), channels, out);
    return i;
}

// Eight 24-bit samples' top two bytes as 16-bit lanes.
[[gnu::target("avx2"), gnu::always_inline]] inline __m128i Load24(const unsigned char* at, __m128i early, __m128i late)
{
    return _mm_or_si128(_mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)), early),
                        _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 8)), late));
}

// Folds the first values − values % 8 values of 24-bit samples of
// interleaved channels (one or two) into out, eight at a time: the top
// two bytes of each sample, gathered into 16-bit lanes, are its display value.
[[gnu::target("avx2")]] std::size_t FoldVectors24(const unsigned char* data, std::size_t values, int channels,
                                                   TPeak* out)
{
    if (values < 8)
        return 0;
    // Samples 0 … 4 from the first 16 bytes, 5 … 7 from bytes 8 … 23: no read past the 24 bytes of eight.
    const __m128i early = _mm_setr_epi8(1, 2, 4, 5, 7, 8, 10, 11, 13, 14, -1, -1, -1, -1, -1, -1);
    const __m128i late = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 8, 9, 11, 12, 14, 15);
    __m128i lo0 = Load24(data, early, late), hi0 = lo0, lo1 = lo0, hi1 = lo0;
    std::size_t i = 8;
    for (; i + 16 <= values; i += 16) {
        const __m128i a = Load24(data + i * 3, early, late), b = Load24(data + (i + 8) * 3, early, late);
        lo0 = _mm_min_epi16(lo0, a);
        hi0 = _mm_max_epi16(hi0, a);
        lo1 = _mm_min_epi16(lo1, b);
        hi1 = _mm_max_epi16(hi1, b);
    }
    for (; i + 8 <= values; i += 8) {
        const __m128i a = Load24(data + i * 3, early, late);
        lo0 = _mm_min_epi16(lo0, a);
        hi0 = _mm_max_epi16(hi0, a);
    }
    FoldLanes<std::int16_t>(_mm_min_epi16(lo0, lo1), _mm_max_epi16(hi0, hi1), channels, out);
    return i;
}

// Lane k of a period holds channel k mod channels: folds every lane into
// the first channels of them.
template <typename T, typename Lower, typename Higher>
inline void FoldLanes(T* low, T* high, std::size_t channels, std::size_t span, Lower lower, Higher higher)
{
    for (std::size_t k = channels, j = 0; k < span; ++k) {
        low[j] = lower(low[j], low[k]);
        high[j] = higher(high[j], high[k]);
        if (++j == channels)
            j = 0;
    }
}

// 16-bit samples of any channel count: lane k of the p-th vector of a period of
// channels / gcd(channels, 8) vectors always holds channel (8p + k) %
// channels, so each vector of the period keeps extremes of its own. Folds
// the whole periods among the first values values into out; how many
// values that was (whole frames). Period is the period's length where it
// is known when compiled (the accumulators then stay in registers), else 0.
template <std::size_t Period>
[[gnu::target("avx2")]] std::size_t FoldPeriods(const unsigned char* data, std::size_t values, int channels,
                                                 TPeak* out)
{
    const std::size_t period = Period ? Period : static_cast<std::size_t>(channels / std::gcd(channels, 8));
    const std::size_t span = 8 * period;
    const std::size_t whole = values / span * span;
    if (whole == 0)
        return 0;
    auto load = [data](std::size_t i) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 2 * i)); };
    __m128i lo[Period ? Period : TPeakSummary::MaxChannels], hi[Period ? Period : TPeakSummary::MaxChannels];
    for (std::size_t p = 0; p < period; ++p)
        lo[p] = hi[p] = load(8 * p);
    for (std::size_t i = span; i < whole; i += span)
        // Unrolled, so that the accumulators of a known period stay in registers.
#pragma GCC unroll 8
        for (std::size_t p = 0; p < period; ++p) {
            const __m128i v = load(i + 8 * p);
            lo[p] = _mm_min_epi16(lo[p], v);
            hi[p] = _mm_max_epi16(hi[p], v);
        }
    alignas(16) std::int16_t low[8 * (Period ? Period : TPeakSummary::MaxChannels)];
    alignas(16) std::int16_t high[8 * (Period ? Period : TPeakSummary::MaxChannels)];
    for (std::size_t p = 0; p < period; ++p) {
        _mm_store_si128(reinterpret_cast<__m128i*>(low + 8 * p), lo[p]);
        _mm_store_si128(reinterpret_cast<__m128i*>(high + 8 * p), hi[p]);
    }
    const auto c = static_cast<std::size_t>(channels);
    FoldLanes(low, high, c, span, [](std::int16_t a, std::int16_t b) { return std::min(a, b); },
              [](std::int16_t a, std::int16_t b) { return std::max(a, b); });
    for (std::size_t k = 0; k < c; ++k)
        out[k].Fold(TPeak{low[k], high[k]});
    return whole;
}

// Eight samples of 24, 32 bits or float as 32-bit lanes that order as
// their display values do: 24-bit samples shifted up by a byte, 32-bit as
// they are, floats with NaN as silence (+0). Kind is the sample's bytes, 5
// for float.
template <unsigned Kind>
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i LoadOrdered(const unsigned char* at, __m256i gather)
{
    if constexpr (Kind == 3) {
        // Samples 0 … 3 from bytes 0 … 11, 4 … 7 from bytes 12 … 23 (loaded from 8 on):
        // no read past the 24 bytes of eight.
        const __m256i both = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at))),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 8)), 1);
        return _mm256_shuffle_epi8(both, gather);
    } else if constexpr (Kind == 4) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    } else {
        const __m256 v = _mm256_loadu_ps(reinterpret_cast<const float*>(at));
        return _mm256_castps_si256(_mm256_and_ps(v, _mm256_cmp_ps(v, v, _CMP_ORD_Q)));
    }
}

template <unsigned Kind>
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i Lower(__m256i a, __m256i b)
{
    if constexpr (Kind == 5)
        return _mm256_castps_si256(_mm256_min_ps(_mm256_castsi256_ps(a), _mm256_castsi256_ps(b)));
    else
        return _mm256_min_epi32(a, b);
}
template <unsigned Kind>
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i Higher(__m256i a, __m256i b)
{
    if constexpr (Kind == 5)
        return _mm256_castps_si256(_mm256_max_ps(_mm256_castsi256_ps(a), _mm256_castsi256_ps(b)));
    else
        return _mm256_max_epi32(a, b);
}

// The lower and higher of two lanes LoadOrdered made.
template <unsigned Kind>
struct Ordered {
    static std::int32_t Lower(std::int32_t a, std::int32_t b)
    {
        if constexpr (Kind == 5)
            return std::bit_cast<float>(b) < std::bit_cast<float>(a) ? b : a;
        else
            return std::min(a, b);
    }
    static std::int32_t Higher(std::int32_t a, std::int32_t b)
    {
        if constexpr (Kind == 5)
            return std::bit_cast<float>(b) > std::bit_cast<float>(a) ? b : a;
        else
            return std::max(a, b);
    }
};

// The display value of a lane LoadOrdered made.
template <unsigned Kind>
std::int16_t OrderedDisplay(std::int32_t lane)
{
    if constexpr (Kind == 5) {
        unsigned char bytes[4];
        std::memcpy(bytes, &lane, 4);
        return TPeakSummary::FloatDisplayValue(bytes);
    } else {
        return static_cast<std::int16_t>(lane >> 16);
    }
}

// FoldPeriods for 24, 32-bit and float samples, compared whole in 32-bit
// lanes: the display value only ever grows with the sample (NaN counted as
// silence), so only each lane's two extremes are turned into display values.
template <unsigned Kind, std::size_t Period>
[[gnu::target("avx2")]] std::size_t FoldPeriods32(const unsigned char* data, std::size_t values, int channels,
                                                   TPeak* out)
{
    constexpr std::size_t Bytes = Kind == 5 ? 4 : Kind;
    const std::size_t period = Period ? Period : static_cast<std::size_t>(channels / std::gcd(channels, 8));
    const std::size_t span = 8 * period;
    const std::size_t whole = values / span * span;
    if (whole == 0)
        return 0;
    const __m256i gather = _mm256_setr_epi8(-1, 0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, //
                                            -1, 4, 5, 6, -1, 7, 8, 9, -1, 10, 11, 12, -1, 13, 14, 15);
    __m256i lo[Period ? Period : TPeakSummary::MaxChannels], hi[Period ? Period : TPeakSummary::MaxChannels];
    for (std::size_t p = 0; p < period; ++p)
        lo[p] = hi[p] = LoadOrdered<Kind>(data + 8 * p * Bytes, gather);
    std::size_t i = span;
    if constexpr (Period == 1) {
        // A second line of accumulators: the comparisons of one vector need
        // not wait for the last's.
        __m256i lo1 = lo[0], hi1 = hi[0];
        for (; i + 16 <= whole; i += 16) {
            const __m256i a = LoadOrdered<Kind>(data + i * Bytes, gather);
            const __m256i b = LoadOrdered<Kind>(data + (i + 8) * Bytes, gather);
            lo[0] = Lower<Kind>(lo[0], a);
            hi[0] = Higher<Kind>(hi[0], a);
            lo1 = Lower<Kind>(lo1, b);
            hi1 = Higher<Kind>(hi1, b);
        }
        lo[0] = Lower<Kind>(lo[0], lo1);
        hi[0] = Higher<Kind>(hi[0], hi1);
    }
    for (; i < whole; i += span)
        // Unrolled: the accumulators of a known period stay in registers.
#pragma GCC unroll 8
        for (std::size_t p = 0; p < period; ++p) {
            const __m256i v = LoadOrdered<Kind>(data + (i + 8 * p) * Bytes, gather);
            lo[p] = Lower<Kind>(lo[p], v);
            hi[p] = Higher<Kind>(hi[p], v);
        }
    // The lanes of a channel are folded together first, so that each
    // channel's extremes become display values once: with few frames to a
    // call this is a good part of the work.
    alignas(32) std::int32_t low[8 * (Period ? Period : TPeakSummary::MaxChannels)];
    alignas(32) std::int32_t high[8 * (Period ? Period : TPeakSummary::MaxChannels)];
    for (std::size_t p = 0; p < period; ++p) {
        _mm256_store_si256(reinterpret_cast<__m256i*>(low + 8 * p), lo[p]);
        _mm256_store_si256(reinterpret_cast<__m256i*>(high + 8 * p), hi[p]);
    }
    const auto c = static_cast<std::size_t>(channels);
    FoldLanes(low, high, c, span, Ordered<Kind>::Lower, Ordered<Kind>::Higher);
    for (std::size_t k = 0; k < c; ++k)
        out[k].Fold(TPeak{OrderedDisplay<Kind>(low[k]), OrderedDisplay<Kind>(high[k])});
    return whole;
}

// FoldPeriods with the common periods fixed.
template <unsigned Kind>
std::size_t FoldAnyChannels(const unsigned char* data, std::size_t values, int channels, TPeak* out)
{
    constexpr auto fold = [](auto period, const unsigned char* d, std::size_t n, int c, TPeak* o) {
        if constexpr (Kind == 2)
            return FoldPeriods<decltype(period)::value>(d, n, c, o);
        else
            return FoldPeriods32<Kind, decltype(period)::value>(d, n, c, o);
    };
    switch (channels / std::gcd(channels, 8)) {
    case 1:
        return fold(std::integral_constant<std::size_t, 1>{}, data, values, channels, out);
    case 2:
        return fold(std::integral_constant<std::size_t, 2>{}, data, values, channels, out);
    case 3:
        return fold(std::integral_constant<std::size_t, 3>{}, data, values, channels, out);
    case 4:
        return fold(std::integral_constant<std::size_t, 4>{}, data, values, channels, out);
    case 5:
        return fold(std::integral_constant<std::size_t, 5>{}, data, values, channels, out);
    case 6:
        return fold(std::integral_constant<std::size_t, 6>{}, data, values, channels, out);
    case 7:
        return fold(std::integral_constant<std::size_t, 7>{}, data, values, channels, out);
    default:
        return fold(std::integral_constant<std::size_t, 0>{}, data, values, channels, out);
    }
}

// The extremes of cellCount whole cells of cellBytes bytes each (a multiple
// of 128), written to out[cell × channels + channel]. One pass per cell with
// no calls in between: this is the overview's inner loop.
template <typename T>
[[gnu::target("avx2")]] void WideCells(const unsigned char* data, std::size_t cellCount, std::size_t cellBytes,
                                       int channels, TPeak* out)
{
    const std::size_t vectors = cellBytes / 32;
    for (std::size_t cell = 0; cell < cellCount; ++cell, data += cellBytes, out += channels) {
        const auto* at = reinterpret_cast<const __m256i*>(data);
        __m256i lo0 = _mm256_loadu_si256(at), lo1 = _mm256_loadu_si256(at + 1), lo2 = _mm256_loadu_si256(at + 2),
                lo3 = _mm256_loadu_si256(at + 3);
        __m256i hi0 = lo0, hi1 = lo1, hi2 = lo2, hi3 = lo3;
        for (std::size_t v = 4; v < vectors; v += 4) {
            const __m256i a = _mm256_loadu_si256(at + v), b = _mm256_loadu_si256(at + v + 1),
                          c = _mm256_loadu_si256(at + v + 2), d = _mm256_loadu_si256(at + v + 3);
            lo0 = Min256<T>(lo0, a);
            hi0 = Max256<T>(hi0, a);
            lo1 = Min256<T>(lo1, b);
            hi1 = Max256<T>(hi1, b);
            lo2 = Min256<T>(lo2, c);
            hi2 = Max256<T>(hi2, c);
            lo3 = Min256<T>(lo3, d);
            hi3 = Max256<T>(hi3, d);
        }
        const __m256i lo256 = Min256<T>(Min256<T>(lo0, lo1), Min256<T>(lo2, lo3));
        const __m256i hi256 = Max256<T>(Max256<T>(hi0, hi1), Max256<T>(hi2, hi3));
        std::fill_n(out, channels, Empty);
        FoldLanes<T>(_mm256_castsi256_si128(Min256<T>(lo256, _mm256_permute2x128_si256(lo256, lo256, 1))),
                     _mm256_castsi256_si128(Max256<T>(hi256, _mm256_permute2x128_si256(hi256, hi256, 1))), channels,
                     out);
    }
}
#endif

// Frame by frame, for channel counts that do not divide a vector's lanes.
template <unsigned Bytes, bool Float>
void FoldEach(const unsigned char* data, std::int64_t count, int channels, TPeak* out)
{
    for (std::int64_t f = 0; f < count; ++f)
        for (int c = 0; c < channels; ++c, data += Bytes) {
            const std::int16_t v = TPeakSummary::DisplayValue(data, Bytes, Float);
            out[c].Fold(TPeak{v, v});
        }
}

bool IsPowerOfTwo(int channels)
{
    return (channels & (channels - 1)) == 0;
}

} // namespace

TPeakSummary::TPeakSummary(int fd, std::int64_t dataOffset, std::int64_t frames, const TWaveFormat& format)
    : fd(fd), dataOffset(dataOffset), frames(std::max<std::int64_t>(frames, 0)),
      channels(std::clamp<int>(format.nChannels, 1, MaxChannels)), sampleBytes(std::clamp(format.SampleSize(), 1u, 4u)),
      isFloat(format.IsFloat()), frameBytes(std::int64_t{channels} * sampleBytes), fineFrames(sampleBytes == 1 ? 512 : 256),
      cellBytes(fineFrames * frameBytes), pieceFrames(std::max<std::int64_t>(PieceBytes / cellBytes, 1) * fineFrames),
      edge(static_cast<std::size_t>(cellBytes))
{
    // No advice on the descriptor: it may share its file description (and
    // read-ahead) with the readers of the display and the player.
    if (fd < 0)
        failed = this->frames > 0;
}

TPeakSummary::~TPeakSummary()
{
    if (fd >= 0)
        ::close(fd);
}

std::int16_t TPeakSummary::FloatDisplayValue(const unsigned char* at)
{
    const std::uint32_t bits = static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
                               static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
    const float value = std::bit_cast<float>(bits);
    // NaN shows as silence rather than as whatever a cast makes of it.
    if (!(value == value))
        return 0;
    const long scaled = std::lround(std::clamp(value, -2.0f, 2.0f) * 32768.0f);
    return static_cast<std::int16_t>(std::clamp<long>(scaled, -32768, 32767));
}

void TPeakSummary::Fold(const unsigned char* data, std::int64_t count, TPeak* out) const
{
    FoldFrames(data, count, channels, sampleBytes, isFloat, out);
}

void TPeakSummary::FoldFrames(const unsigned char* data, std::int64_t count, int channels, unsigned sampleBytes,
                              bool isFloat, TPeak* out)
{
    channels = std::clamp(channels, 1, MaxChannels);
    const bool powerOfTwo = IsPowerOfTwo(channels);
    const auto values = static_cast<std::size_t>(count * channels);
    std::size_t done = 0;
#if defined(SONIVAL_WIDE_VECTORS)
    if constexpr (std::endian::native == std::endian::little) {
        if (powerOfTwo && sampleBytes == 2 && !isFloat && channels <= 8)
            done = FoldVectors<std::int16_t>(data, values, channels, out);
        else if (powerOfTwo && sampleBytes == 1 && channels <= 16)
            done = FoldVectors<std::uint8_t>(data, values, channels, out);
        else if (powerOfTwo && sampleBytes == 3 && channels <= 2 && HasWideVectors())
            done = FoldVectors24(data, values, channels, out);
        else if (sampleBytes == 2 && !isFloat && HasWideVectors())
            done = FoldAnyChannels<2>(data, values, channels, out);
        else if (sampleBytes == 3 && HasWideVectors())
            done = FoldAnyChannels<3>(data, values, channels, out);
        else if (sampleBytes == 4 && HasWideVectors())
            done = isFloat ? FoldAnyChannels<5>(data, values, channels, out)
                           : FoldAnyChannels<4>(data, values, channels, out);
    }
#endif
    if (powerOfTwo) {
        // The channel of the k-th value is k & (channels − 1).
        for (std::size_t i = done; i < values; ++i) {
            const std::int16_t v = DisplayValue(data + i * sampleBytes, sampleBytes, isFloat);
            out[i & static_cast<std::size_t>(channels - 1)].Fold(TPeak{v, v});
        }
        return;
    }
    // The frames the vectors left (done is whole frames).
    data += done * sampleBytes;
    count -= static_cast<std::int64_t>(done) / channels;
    switch (sampleBytes) {
    case 1:
        FoldEach<1, false>(data, count, channels, out);
        break;
    case 2:
        FoldEach<2, false>(data, count, channels, out);
        break;
    case 3:
        FoldEach<3, false>(data, count, channels, out);
        break;
    default:
        if (isFloat)
            FoldEach<4, true>(data, count, channels, out);
        else
            FoldEach<4, false>(data, count, channels, out);
        break;
    }
}

bool TPeakSummary::Advance(std::int64_t maxBytes, TSideThread* side)
{
    if (failed || Complete())
        return false;
    const std::int64_t cellCount = (frames + fineFrames - 1) / fineFrames;
    if (fine.capacity() == 0) {
        // Reserved, not filled: the pages are touched as the cells are made,
        // not all at once before the first read.
        fine.reserve(static_cast<std::size_t>(cellCount * channels));
        const std::int64_t coarseCount = (cellCount + FinePerCoarse - 1) / FinePerCoarse;
        coarse.assign(static_cast<std::size_t>(coarseCount * channels), Empty);
    }
    const std::int64_t count = std::min(std::max<std::int64_t>(maxBytes / cellBytes, 1) * fineFrames, frames - summarised);
    const std::int64_t firstCell = summarised / fineFrames;
    const std::int64_t endCell = (summarised + count + fineFrames - 1) / fineFrames;
    // Grown without a fill value, which the library would copy one cell at a
    // time: every cell is written by its piece.
    fine.resize(static_cast<std::size_t>(endCell * channels));
    const std::int64_t pieces = (count + pieceFrames - 1) / pieceFrames;
    const auto bufferBytes = static_cast<std::size_t>(std::min(count, pieceFrames) * frameBytes);
    if (buffer.size() < bufferBytes)
        buffer.resize(bufferBytes);
    // The pieces are taken in order by whichever thread is free: together
    // they still read the file front to back, copying out of the page cache
    // (most of the time) goes on on both cores, and neither waits for the
    // other but at the end.
    std::atomic<std::int64_t> next{0};
    std::atomic<bool> ok{true};
    if (side && pieces > 1) {
        if (sideBuffer.size() < bufferBytes)
            sideBuffer.resize(bufferBytes);
        side->Run([&] { SummarisePieces(summarised, count, next, ok, sideBuffer.data()); });
        SummarisePieces(summarised, count, next, ok, buffer.data());
        side->Wait();
    } else {
        SummarisePieces(summarised, count, next, ok, buffer.data());
    }
    if (!ok) {
        failed = true;
        return false;
    }
    for (std::int64_t k = firstCell; k < endCell; ++k) {
        TPeak* outer = &coarse[static_cast<std::size_t>(k / FinePerCoarse * channels)];
        for (int c = 0; c < channels; ++c)
            outer[c].Fold(fine[static_cast<std::size_t>(k * channels + c)]);
    }
    summarised += count;
    if (Complete()) {
        std::vector<unsigned char>().swap(buffer);
        std::vector<unsigned char>().swap(sideBuffer);
    }
    return true;
}

void TPeakSummary::SummarisePieces(std::int64_t from, std::int64_t count, std::atomic<std::int64_t>& next,
                                   std::atomic<bool>& ok, unsigned char* into)
{
    for (;;) {
        const std::int64_t done = next.fetch_add(1) * pieceFrames;
        if (done >= count || !ok)
            return;
        const std::int64_t frameCount = std::min(pieceFrames, count - done);
        if (!ReadFrames(from + done, frameCount, into)) {
            ok = false;
            return;
        }
        std::int64_t cell = (from + done) / fineFrames;
        std::int64_t at = 0;
#if defined(SONIVAL_WIDE_VECTORS)
        if (std::endian::native == std::endian::little && !isFloat && sampleBytes <= 2 && IsPowerOfTwo(channels) &&
            channels <= 8 && HasWideVectors()) {
            // Fine cells are 512 × channels bytes here: whole vectors, four at a time.
            const std::int64_t whole = frameCount / fineFrames;
            TPeak* peaks = &fine[static_cast<std::size_t>(cell * channels)];
            if (sampleBytes == 2)
                WideCells<std::int16_t>(into, static_cast<std::size_t>(whole), static_cast<std::size_t>(cellBytes),
                                        channels, peaks);
            else
                WideCells<std::uint8_t>(into, static_cast<std::size_t>(whole), static_cast<std::size_t>(cellBytes),
                                        channels, peaks);
            cell += whole;
            at = whole * fineFrames;
        }
#endif
        for (; at < frameCount; at += fineFrames, ++cell) {
            TPeak* peaks = &fine[static_cast<std::size_t>(cell * channels)];
            std::fill_n(peaks, channels, Empty);
            Fold(into + at * frameBytes, std::min(fineFrames, frameCount - at), peaks);
        }
    }
}

bool TPeakSummary::ReadFrames(std::int64_t first, std::int64_t count, unsigned char* into) const
{
    const std::int64_t bytes = count * frameBytes;
    for (std::int64_t got = 0; got < bytes;) {
        const ssize_t n = ::pread(fd, into + got, static_cast<std::size_t>(bytes - got),
                                  static_cast<off_t>(dataOffset + first * frameBytes + got));
        if (n < 0 && errno == EINTR)
            continue;
        // The end of the file before the data's end: it has shrunk.
        if (n <= 0)
            return false;
        got += n;
    }
    return true;
}

bool TPeakSummary::ReadExtremes(std::int64_t first, std::int64_t end, TPeak* out)
{
    // Read a cell at a time and keep the last: where one point ends inside a
    // cell the next begins, and one read serves both.
    while (first < end) {
        const std::int64_t cell = first / fineFrames;
        const std::int64_t cellFirst = cell * fineFrames;
        const std::int64_t cellEnd = std::min(cellFirst + fineFrames, frames);
        if (cell != edgeCell) {
            edgeCell = -1;
            if (!ReadFrames(cellFirst, cellEnd - cellFirst, edge.data()))
                return false;
            edgeCell = cell;
        }
        const std::int64_t to = std::min(end, cellEnd);
        Fold(edge.data() + (first - cellFirst) * frameBytes, to - first, out);
        first = to;
    }
    return true;
}

void TPeakSummary::FoldCells(const TCells& cells, std::int64_t first, std::int64_t end, TPeak* out) const
{
    for (std::int64_t i = first; i < end; ++i)
        for (int c = 0; c < channels; ++c)
            out[c].Fold(cells[static_cast<std::size_t>(i * channels + c)]);
}

bool TPeakSummary::Extremes(std::int64_t first, std::int64_t end, TPeak* out)
{
    for (int c = 0; c < channels; ++c)
        out[c] = Empty;
    first = std::max<std::int64_t>(first, 0);
    // A short stretch is read whole, summarised or not.
    if (end - first <= 2 * fineFrames) {
        end = std::min(end, frames);
        return first < end && ReadExtremes(first, end, out);
    }
    end = std::min(end, summarised);
    if (first >= end)
        return false;
    // Whole cells from the summary; the source's last cell is whole however short.
    const std::int64_t cellFirst = (first + fineFrames - 1) / fineFrames;
    const std::int64_t cellEnd = end == frames ? (frames + fineFrames - 1) / fineFrames : end / fineFrames;
    if (!ReadExtremes(first, cellFirst * fineFrames, out))
        return false;
    if (!ReadExtremes(std::min(cellEnd * fineFrames, end), end, out))
        return false;
    std::int64_t i = cellFirst;
    const std::int64_t toCoarse = std::min(cellEnd, (i + FinePerCoarse - 1) / FinePerCoarse * FinePerCoarse);
    FoldCells(fine, i, toCoarse, out);
    i = toCoarse;
    const std::int64_t coarseEnd = cellEnd / FinePerCoarse;
    if (i / FinePerCoarse < coarseEnd) {
        FoldCells(coarse, i / FinePerCoarse, coarseEnd, out);
        i = coarseEnd * FinePerCoarse;
    }
    FoldCells(fine, i, cellEnd, out);
    return true;
}

std::size_t TPeakSummary::MemoryBytes() const
{
    return sizeof *this + (fine.capacity() + coarse.capacity()) * sizeof(TPeak) + buffer.capacity() +
           sideBuffer.capacity() + edge.capacity();
}

#include "wave/TPeakSummary.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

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
        if constexpr (sizeof(T) == 1) {
            lo0 = _mm256_min_epu8(lo0, a);
            hi0 = _mm256_max_epu8(hi0, a);
            lo1 = _mm256_min_epu8(lo1, b);
            hi1 = _mm256_max_epu8(hi1, b);
        } else {
            lo0 = _mm256_min_epi16(lo0, a);
            hi0 = _mm256_max_epi16(hi0, a);
            lo1 = _mm256_min_epi16(lo1, b);
            hi1 = _mm256_max_epi16(hi1, b);
        }
    }
    if (i + Lanes <= values) {
        // The odd last vector: folded in as a line of its own.
        const __m256i a = _mm256_loadu_si256(at + i / Lanes);
        if constexpr (sizeof(T) == 1) {
            lo1 = _mm256_min_epu8(lo1, a);
            hi1 = _mm256_max_epu8(hi1, a);
        } else {
            lo1 = _mm256_min_epi16(lo1, a);
            hi1 = _mm256_max_epi16(hi1, a);
        }
        i += Lanes;
    }
    if constexpr (sizeof(T) == 1) {
        lo0 = _mm256_min_epu8(lo0, lo1);
        hi0 = _mm256_max_epu8(hi0, hi1);
        lo0 = _mm256_min_epu8(lo0, _mm256_permute2x128_si256(lo0, lo0, 1));
        hi0 = _mm256_max_epu8(hi0, _mm256_permute2x128_si256(hi0, hi0, 1));
    } else {
        lo0 = _mm256_min_epi16(lo0, lo1);
        hi0 = _mm256_max_epi16(hi0, hi1);
        lo0 = _mm256_min_epi16(lo0, _mm256_permute2x128_si256(lo0, lo0, 1));
        hi0 = _mm256_max_epi16(hi0, _mm256_permute2x128_si256(hi0, hi0, 1));
    }
    lo = _mm256_castsi256_si128(lo0);
    hi = _mm256_castsi256_si128(hi0);
    return i;
}

// Folds the first values − values % (16 / sizeof(T)) values of one or two
// interleaved channels into out, 16 bytes at a time, and says how many that
// was. The extremes of a stretch are what the overview costs.
template <typename T>
std::size_t FoldVectors(const unsigned char* data, std::size_t values, int channels, TPeak* out)
{
    constexpr std::size_t Lanes = 16 / sizeof(T);
    auto min = [](__m128i a, __m128i b) {
        if constexpr (sizeof(T) == 1)
            return _mm_min_epu8(a, b);
        else
            return _mm_min_epi16(a, b);
    };
    auto max = [](__m128i a, __m128i b) {
        if constexpr (sizeof(T) == 1)
            return _mm_max_epu8(a, b);
        else
            return _mm_max_epi16(a, b);
    };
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
    __m128i lo = min(min(lo0, lo1), min(lo2, lo3)), hi = max(max(hi0, hi1), max(hi2, hi3));
    // Halving folds lanes of the same channel onto each other until the
    // first lane (mono) or the first two (stereo) hold the channels' extremes.
    lo = min(lo, _mm_srli_si128(lo, 8));
    hi = max(hi, _mm_srli_si128(hi, 8));
    lo = min(lo, _mm_srli_si128(lo, 4));
    hi = max(hi, _mm_srli_si128(hi, 4));
    if constexpr (sizeof(T) == 1) {
        lo = min(lo, _mm_srli_si128(lo, 2));
        hi = max(hi, _mm_srli_si128(hi, 2));
    }
    if (channels == 1) {
        lo = min(lo, _mm_srli_si128(lo, sizeof(T)));
        hi = max(hi, _mm_srli_si128(hi, sizeof(T)));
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
    return i;
}
#endif

} // namespace

TPeakSummary::TPeakSummary(int fd, std::int64_t dataOffset, std::int64_t frames, const TWaveFormat& format)
    : fd(fd), dataOffset(dataOffset), frames(std::max<std::int64_t>(frames, 0)),
      channels(std::clamp<int>(format.nChannels, 1, MaxChannels)), sampleBytes(std::clamp(format.SampleSize(), 1u, 4u)),
      isFloat(format.IsFloat()), frameBytes(std::int64_t{channels} * sampleBytes), fineFrames(sampleBytes == 1 ? 512 : 256)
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
    // One or two channels: the channel of the k-th value is k & (channels − 1).
    const auto values = static_cast<std::size_t>(count * channels);
    std::size_t done = 0;
#if defined(SONIVAL_WIDE_VECTORS)
    if constexpr (std::endian::native == std::endian::little) {
        if (sampleBytes == 2 && !isFloat)
            done = FoldVectors<std::int16_t>(data, values, channels, out);
        else if (sampleBytes == 1)
            done = FoldVectors<std::uint8_t>(data, values, channels, out);
    }
#endif
    for (std::size_t i = done; i < values; ++i) {
        const std::int16_t v = DisplayValue(data + i * sampleBytes, sampleBytes, isFloat);
        out[i & static_cast<std::size_t>(channels - 1)].Fold(TPeak{v, v});
    }
}

bool TPeakSummary::Advance(std::int64_t maxBytes)
{
    if (failed || Complete())
        return false;
    const std::int64_t cellBytes = fineFrames * frameBytes;
    const std::int64_t cellCount = (frames + fineFrames - 1) / fineFrames;
    if (fine.empty()) {
        fine.assign(static_cast<std::size_t>(cellCount * channels), Empty);
        const std::int64_t coarseCount = (cellCount + FinePerCoarse - 1) / FinePerCoarse;
        coarse.assign(static_cast<std::size_t>(coarseCount * channels), Empty);
    }
    const std::int64_t cells = std::max<std::int64_t>(maxBytes / cellBytes, 1);
    const std::int64_t count = std::min(cells * fineFrames, frames - summarised);
    // Read in pieces that stay in the processor's cache while they are folded.
    constexpr std::int64_t PieceBytes = 256 * 1024;
    const std::int64_t pieceFrames = std::max<std::int64_t>(PieceBytes / cellBytes, 1) * fineFrames;
    const auto bufferBytes = static_cast<std::size_t>(std::min(count, pieceFrames) * frameBytes);
    if (buffer.size() < bufferBytes)
        buffer.resize(bufferBytes);
    for (std::int64_t done = 0; done < count;) {
        const std::int64_t frameCount = std::min(pieceFrames, count - done);
        const std::int64_t from = summarised + done;
        if (!ReadFrames(from, frameCount, buffer.data())) {
            failed = true;
            return false;
        }
        std::int64_t cell = from / fineFrames;
        for (std::int64_t at = 0; at < frameCount; at += fineFrames, ++cell) {
            const std::int64_t n = std::min(fineFrames, frameCount - at);
            TPeak* peaks = &fine[static_cast<std::size_t>(cell * channels)];
            Fold(buffer.data() + at * frameBytes, n, peaks);
            TPeak* outer = &coarse[static_cast<std::size_t>(cell / FinePerCoarse * channels)];
            for (int c = 0; c < channels; ++c)
                outer[c].Fold(peaks[c]);
        }
        done += frameCount;
    }
    summarised += count;
    if (Complete())
        std::vector<unsigned char>().swap(buffer);
    return true;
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
    std::array<unsigned char, 8192> local;
    const std::int64_t perRead = static_cast<std::int64_t>(local.size()) / frameBytes;
    while (first < end) {
        const std::int64_t count = std::min(perRead, end - first);
        if (!ReadFrames(first, count, local.data()))
            return false;
        Fold(local.data(), count, out);
        first += count;
    }
    return true;
}

void TPeakSummary::FoldCells(const std::vector<TPeak>& cells, std::int64_t first, std::int64_t end, TPeak* out) const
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
    return sizeof *this + (fine.capacity() + coarse.capacity()) * sizeof(TPeak) + buffer.capacity();
}

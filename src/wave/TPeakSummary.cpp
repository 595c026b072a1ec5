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

namespace {

constexpr TPeak Empty{std::numeric_limits<std::int16_t>::max(), std::numeric_limits<std::int16_t>::min()};

void FoldPeak(TPeak& into, const TPeak& other)
{
    into.min = std::min(into.min, other.min);
    into.max = std::max(into.max, other.max);
}

// Folds count values into lanes lo/hi; plain loops over fixed lanes, which
// the compiler turns into vector instructions.
template <typename T, int Lanes>
std::size_t FoldLanes(const unsigned char* data, std::size_t count, std::array<T, Lanes>& lo, std::array<T, Lanes>& hi)
{
    std::size_t i = 0;
    for (; i + Lanes <= count; i += Lanes) {
        T v[Lanes];
        std::memcpy(v, data + i * sizeof(T), sizeof v);
        for (int j = 0; j < Lanes; ++j) {
            lo[j] = std::min(lo[j], v[j]);
            hi[j] = std::max(hi[j], v[j]);
        }
    }
    return i;
}

} // namespace

TPeakSummary::TPeakSummary(int fd, std::int64_t dataOffset, std::int64_t frames, const TWaveFormat& format)
    : fd(fd), dataOffset(dataOffset), frames(std::max<std::int64_t>(frames, 0)),
      channels(std::clamp<int>(format.nChannels, 1, MaxChannels)), sampleBytes(std::clamp(format.SampleSize(), 1u, 4u)),
      isFloat(format.IsFloat()), frameBytes(std::int64_t{channels} * sampleBytes), fineFrames(sampleBytes == 1 ? 512 : 256)
{
    if (fd >= 0)
        ::posix_fadvise(fd, dataOffset, this->frames * frameBytes, POSIX_FADV_SEQUENTIAL);
    else
        failed = this->frames > 0;
}

TPeakSummary::~TPeakSummary()
{
    if (fd >= 0)
        ::close(fd);
}

std::int16_t TPeakSummary::DisplayValue(const unsigned char* at, unsigned bytes, bool isFloat)
{
    if (bytes == 1)
        return at[0];
    if (isFloat) {
        const std::uint32_t bits = static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
                                   static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
        const float value = std::bit_cast<float>(bits);
        // NaN shows as silence rather than as whatever a cast makes of it.
        if (!(value == value))
            return 0;
        const long scaled = std::lround(std::clamp(value, -2.0f, 2.0f) * 32768.0f);
        return static_cast<std::int16_t>(std::clamp<long>(scaled, -32768, 32767));
    }
    const unsigned char* top = at + (bytes - 2);
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(top[0] | (top[1] << 8)));
}

void TPeakSummary::Fold(const unsigned char* data, std::int64_t count, TPeak* out) const
{
    const auto values = static_cast<std::size_t>(count * channels);
    std::size_t done = 0;
    if constexpr (std::endian::native == std::endian::little) {
        // Lanes alternate between the channels, as the samples do.
        if (sampleBytes == 2 && !isFloat) {
            std::array<std::int16_t, 16> lo, hi;
            lo.fill(Empty.min);
            hi.fill(Empty.max);
            done = FoldLanes<std::int16_t, 16>(data, values, lo, hi);
            for (int j = 0; j < 16; ++j)
                FoldPeak(out[j % channels], TPeak{lo[j], hi[j]});
        } else if (sampleBytes == 1) {
            std::array<std::uint8_t, 32> lo, hi;
            lo.fill(255);
            hi.fill(0);
            done = FoldLanes<std::uint8_t, 32>(data, values, lo, hi);
            if (done)
                for (int j = 0; j < 32; ++j)
                    FoldPeak(out[j % channels], TPeak{lo[j], hi[j]});
        }
    }
    for (std::size_t i = done; i < values; ++i) {
        const std::int16_t v = DisplayValue(data + i * sampleBytes, sampleBytes, isFloat);
        TPeak& peak = out[i % static_cast<std::size_t>(channels)];
        peak.min = std::min(peak.min, v);
        peak.max = std::max(peak.max, v);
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
    const std::int64_t bytes = count * frameBytes;
    if (buffer.size() < static_cast<std::size_t>(bytes))
        buffer.resize(static_cast<std::size_t>(bytes));

    std::int64_t got = 0;
    while (got < bytes) {
        const ssize_t n = ::pread(fd, buffer.data() + got, static_cast<std::size_t>(bytes - got),
                                  static_cast<off_t>(dataOffset + summarised * frameBytes + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            failed = true;
            return false;
        }
        got += n;
    }

    std::int64_t cell = summarised / fineFrames;
    for (std::int64_t at = 0; at < count; at += fineFrames, ++cell) {
        const std::int64_t n = std::min(fineFrames, count - at);
        TPeak* peaks = &fine[static_cast<std::size_t>(cell * channels)];
        Fold(buffer.data() + at * frameBytes, n, peaks);
        TPeak* outer = &coarse[static_cast<std::size_t>(cell / FinePerCoarse * channels)];
        for (int c = 0; c < channels; ++c)
            FoldPeak(outer[c], peaks[c]);
    }
    summarised += count;
    if (Complete())
        std::vector<unsigned char>().swap(buffer);
    return true;
}

bool TPeakSummary::ReadExtremes(std::int64_t first, std::int64_t end, TPeak* out)
{
    std::array<unsigned char, 8192> local;
    const std::int64_t perRead = static_cast<std::int64_t>(local.size()) / frameBytes;
    while (first < end) {
        const std::int64_t count = std::min(perRead, end - first);
        const std::int64_t bytes = count * frameBytes;
        std::int64_t got = 0;
        while (got < bytes) {
            const ssize_t n = ::pread(fd, local.data() + got, static_cast<std::size_t>(bytes - got),
                                      static_cast<off_t>(dataOffset + first * frameBytes + got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            got += n;
        }
        Fold(local.data(), count, out);
        first += count;
    }
    return true;
}

void TPeakSummary::FoldCells(const std::vector<TPeak>& cells, std::int64_t first, std::int64_t end, TPeak* out) const
{
    for (std::int64_t i = first; i < end; ++i)
        for (int c = 0; c < channels; ++c)
            FoldPeak(out[c], cells[static_cast<std::size_t>(i * channels + c)]);
}

bool TPeakSummary::Extremes(std::int64_t first, std::int64_t end, TPeak* out)
{
    for (int c = 0; c < channels; ++c)
        out[c] = Empty;
    first = std::max<std::int64_t>(first, 0);
    end = std::min(end, summarised);
    if (first >= end)
        return false;
    if (end - first <= 2 * fineFrames)
        return ReadExtremes(first, end, out);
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

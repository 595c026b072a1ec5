#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/THugePageAllocator.h"
#include "foundation/TSideThread.h"
#include "platform/TWaveFormat.h"

// The lowest and highest display value of a stretch of one channel.
struct TPeak {
    std::int16_t min = 0;
    std::int16_t max = 0;
    bool operator==(const TPeak&) const = default;

    // The extremes of nothing yet: any value folded in replaces both.
    static constexpr TPeak None() { return {32767, -32768}; }
    void Fold(const TPeak& other)
    {
        min = other.min < min ? other.min : min;
        max = other.max > max ? other.max : max;
    }
};

// The exact extremes of one data source's frames, kept at two fixed
// resolutions (a fine cell of 256 frames, 512 for 8-bit data, and a coarse
// cell of 256 fine ones), so that any stretch of the source has its exact
// extremes from a few cells plus the frames at its two ends. Built once per
// source by sequential reads on a descriptor of its own, from the start:
// Summarised() frames are done. Under 8.1 MiB for a source of 1 GiB.
//
// Not thread-safe: one thread at a time builds and asks (the peak worker),
// which may lend it a side thread for half of the reading.
class TPeakSummary {
public:
    static constexpr int MaxChannels = 32;
    static constexpr std::int64_t FinePerCoarse = 256;

    // Takes over fd (a descriptor of its own on the source's file); the
    // source's frames start at dataOffset.
    TPeakSummary(int fd, std::int64_t dataOffset, std::int64_t frames, const TWaveFormat& format);
    ~TPeakSummary();
    TPeakSummary(const TPeakSummary&) = delete;
    TPeakSummary& operator=(const TPeakSummary&) = delete;

    // A sample as the display shows it: 8-bit as stored (0 … 255), 16-bit as
    // is, deeper integers by their top 16 bits, float scaled from full scale
    // at 1.0 and held at the limits (NaN as silence).
    static std::int16_t DisplayValue(const unsigned char* at, unsigned sampleBytes, bool isFloat)
    {
        if (sampleBytes == 1)
            return at[0];
        if (isFloat)
            return FloatDisplayValue(at);
        const unsigned char* top = at + (sampleBytes - 2);
        return static_cast<std::int16_t>(static_cast<std::uint16_t>(top[0] | (top[1] << 8)));
    }
    static std::int16_t FloatDisplayValue(const unsigned char* at);
    // Folds the display values of count frames of 1 to MaxChannels channels
    // into out[channel], many samples at a time where the format allows.
    static void FoldFrames(const unsigned char* data, std::int64_t count, int channels, unsigned sampleBytes,
                           bool isFloat, TPeak* out);
    // The value silence shows as.
    std::int16_t Silence() const { return sampleBytes == 1 ? 127 : 0; }

    std::int64_t Frames() const { return frames; }
    int Channels() const { return channels; }
    std::int64_t FineFrames() const { return fineFrames; }
    // Frames from the start whose cells are done.
    std::int64_t Summarised() const { return summarised; }
    bool Complete() const { return summarised >= frames; }
    // A read failed (the file shrank or went away): nothing more is summarised.
    bool Failed() const { return failed; }

    // Summarises about maxBytes more of the data, with half of the pieces
    // on side when given; false when complete or failed.
    bool Advance(std::int64_t maxBytes, TSideThread* side = nullptr);
    // Exact extremes per channel of frames first … end − 1, which must be
    // summarised unless they are at most two fine cells (read whole); reads
    // only the frames of partial cells. False on a failed read.
    bool Extremes(std::int64_t first, std::int64_t end, TPeak* out);

    std::size_t MemoryBytes() const;

private:
    // Reads count whole frames from frame first on; false when the file ends first.
    bool ReadFrames(std::int64_t first, std::int64_t count, unsigned char* into) const;
    // Reads are in pieces that stay in the processor's cache while folded.
    static constexpr std::int64_t PieceBytes = 256 * 1024;
    // Reads and summarises the pieces of frames from … from + count − 1,
    // taking the next one from next until none is left or ok is false (a
    // read failed), into fine cells, through into.
    void SummarisePieces(std::int64_t from, std::int64_t count, std::atomic<std::int64_t>& next,
                         std::atomic<bool>& ok, unsigned char* into);
    // Extremes of frames read straight from the file, folded into out.
    bool ReadExtremes(std::int64_t first, std::int64_t end, TPeak* out);
    // Folds the extremes of whole frames in data into out[channel].
    void Fold(const unsigned char* data, std::int64_t count, TPeak* out) const;
    using TCells = std::vector<TPeak, THugePageAllocator<TPeak>>;
    void FoldCells(const TCells& cells, std::int64_t first, std::int64_t end, TPeak* out) const;

    int fd;
    std::int64_t dataOffset;
    std::int64_t frames;
    int channels;
    unsigned sampleBytes;
    bool isFloat;
    std::int64_t frameBytes;
    std::int64_t fineFrames;
    std::int64_t cellBytes;   // of a fine cell
    std::int64_t pieceFrames; // read at once: whole cells, about PieceBytes
    std::int64_t summarised = 0;
    bool failed = false;
    TCells fine;   // cell × channels
    TCells coarse; // coarse cell × channels
    std::vector<unsigned char> buffer;
    std::vector<unsigned char> sideBuffer;
    // The last fine cell read whole for the ends of a stretch.
    std::vector<unsigned char> edge;
    std::int64_t edgeCell = -1;
};

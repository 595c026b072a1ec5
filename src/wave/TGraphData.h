#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "wave/TBlock.h"

class TBlockList;

// Ends a cache list: empties it first, which frees the records no other
// block names, then destroys it.
struct TGDListDeleter {
    void operator()(TBlockList* list) const;
};
using TGDListPointer = std::unique_ptr<TBlockList, TGDListDeleter>;

// One record of a display's point cache: the per-point extremes of one
// stretch of document samples. Cache lists' blocks name their records and
// count them like sources.
//
// Records live in a process-wide store that owns them; the cache list's
// release routine (Release) frees a record once no cache block names it. A
// counted object the store did not issue is no record.
class TGraphData final : public TCounted {
public:
    // n points (at least 1), two arrays per channel (1 to 32), extremes at
    // their starting values: min at highest, max at lowest.
    TGraphData(std::int32_t n, int channels, std::int16_t lowest, std::int16_t highest);
    TGraphData(std::int32_t n, bool stereo, std::int16_t lowest, std::int16_t highest)
        : TGraphData(n, stereo ? 2 : 1, lowest, highest)
    {
    }

    // A new record owned by the store, with no reference yet.
    static TGraphData* New(std::int32_t n, int channels, std::int16_t lowest, std::int16_t highest);
    static TGraphData* New(std::int32_t n, bool stereo, std::int16_t lowest, std::int16_t highest)
    {
        return New(n, stereo ? 2 : 1, lowest, highest);
    }
    // The record a cache block names, or none.
    static TGraphData* Of(const TBlock& block);
    static TGraphData* Find(const TCounted* counted);
    // The release routine of cache lists: frees the record when its last
    // block has gone.
    static void Release(TCounted* counted);
    // An empty cache list that counts references and frees its records.
    static TGDListPointer NewList();
    // Records alive in the store.
    static std::size_t LiveRecords();

    // Leaves the store, which frees the record.
    void LastReferenceGone() override;
    // A block over this record: physical 0 … length − 1 at logical start.
    TBlock MakeBlock(std::int32_t start, std::int32_t length);
    bool IsStereo() const { return channels == 2; }
    int Channels() const { return channels; }

    // The n points' minima and maxima of a channel.
    std::int16_t* Min(int channel);
    std::int16_t* Max(int channel);
    const std::int16_t* Min(int channel) const { return const_cast<TGraphData*>(this)->Min(channel); }
    const std::int16_t* Max(int channel) const { return const_cast<TGraphData*>(this)->Max(channel); }
    // A channel's extremes over every point, and folding a value into them.
    std::int16_t LowestOf(int channel) const;
    std::int16_t HighestOf(int channel) const;
    void NoteExtremes(int channel, std::int16_t lo, std::int16_t hi);

    std::int32_t n = 1;
    int channels = 1;
    std::int16_t min0 = 0;
    std::int16_t max0 = 0;
    std::int16_t min1 = 0;
    std::int16_t max1 = 0;
    std::vector<std::int16_t> minValues0;
    std::vector<std::int16_t> maxValues0;
    std::vector<std::int16_t> minValues1; // empty for mono
    std::vector<std::int16_t> maxValues1;
    // Channels 2 … channels − 1: n points each, one channel after another,
    // and their extremes (min, max) per channel.
    std::vector<std::int16_t> minValuesMore;
    std::vector<std::int16_t> maxValuesMore;
    std::vector<std::int16_t> extremesMore;
};

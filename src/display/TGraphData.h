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
// stretch of document samples. A cache list's block names its record
// through the block's data-source field and counts its references in the
// record's referenceCount.
//
// That field holds a TAlias pointer, and a record is no data source, so the
// field carries an opaque key that is never dereferenced: records live in a
// process-wide store that owns them, the key finds a record only through the
// store, and the cache list's release routine (Release) frees a record once
// no cache block names it. A key the store did not issue finds nothing.
class TGraphData {
public:
    // n points (at least 1), two arrays per channel, extremes at their
    // starting values: min at highest, max at lowest.
    TGraphData(std::int32_t n, bool stereo, std::int16_t lowest, std::int16_t highest);
    TGraphData(const TGraphData&) = delete;
    TGraphData& operator=(const TGraphData&) = delete;

    // A new record owned by the store, with no reference yet.
    static TGraphData* New(std::int32_t n, bool stereo, std::int16_t lowest, std::int16_t highest);
    // The record a cache block names, or none.
    static TGraphData* Of(const TBlock& block);
    static TGraphData* Find(const TAlias* key);
    // The release routine of cache lists: frees the record when its last
    // block has gone.
    static void Release(TAlias* key);
    // An empty cache list that counts references and frees its records.
    static TGDListPointer NewList();
    // Records alive in the store.
    static std::size_t LiveRecords();

    // The key that cache blocks carry in their data-source field.
    TAlias* Key() const;
    // A block over this record: physical 0 … length − 1 at logical start.
    TBlock MakeBlock(std::int32_t start, std::int32_t length);
    bool IsStereo() const { return !minValues1.empty(); }

    std::int32_t n = 1;
    std::int16_t min0 = 0;
    std::int16_t max0 = 0;
    std::int16_t min1 = 0;
    std::int16_t max1 = 0;
    std::vector<std::int16_t> minValues0;
    std::vector<std::int16_t> maxValues0;
    std::vector<std::int16_t> minValues1; // empty for mono
    std::vector<std::int16_t> maxValues1;
    std::int32_t referenceCount = 0;
};

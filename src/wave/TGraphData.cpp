/*
 * Keeps the cached per-point extremes of document samples in records owned by one map, keyed by
 * each record's own address. New puts a record into the map, and MakeBlock wraps it in a block
 * that points at the record's count, which is how Of later recognises it. Lists from NewList carry
 * Release as their handler; it looks the record up and has it erase itself from the map. Pointers
 * handed out are borrowed and dangle after that.
 */
#include "wave/TGraphData.h"

#include <algorithm>
#include <unordered_map>

#include "foundation/TError.h"
#include "wave/TBlockList.h"

namespace {

// Message 2: "Sorry, Internal failure "%s" ...".
constexpr int InternalFailureMessage = 2;

using TStore = std::unordered_map<const TCounted*, std::unique_ptr<TGraphData>>;

// Everything runs on the user-interface thread; one store serves every display.
TStore& Store()
{
    static TStore store;
    return store;
}

} // namespace

// The extremes start inverted so that the first fold replaces both: from lowest -32768 and highest
// 32767, noting (-5, 9) leaves exactly -5 and 9.
TGraphData::TGraphData(std::int32_t n, int channels, std::int16_t lowest, std::int16_t highest)
    : n(std::max<std::int32_t>(n, 1)), channels(std::clamp(channels, 1, 32)), min0(highest), max0(lowest),
      min1(highest), max1(lowest)
{
    // The parameter n hides the member, and only the member is clamped: n = 0 still gets arrays of
    // one point.
    const auto size = static_cast<std::size_t>(this->n);
    minValues0.assign(size, 0);
    maxValues0.assign(size, 0);
    if (this->channels >= 2) {
        minValues1.assign(size, 0);
        maxValues1.assign(size, 0);
    }
    if (this->channels > 2) {
        const auto more = static_cast<std::size_t>(this->channels - 2);
        minValuesMore.assign(size * more, 0);
        maxValuesMore.assign(size * more, 0);
        extremesMore.resize(2 * more);
        for (std::size_t c = 0; c < more; ++c) {
            extremesMore[2 * c] = highest;
            extremesMore[2 * c + 1] = lowest;
        }
    }
}

TGraphData* TGraphData::New(std::int32_t n, int channels, std::int16_t lowest, std::int16_t highest)
{
    auto record = std::make_unique<TGraphData>(n, channels, lowest, highest);
    TGraphData* raw = record.get();
    // The raw pointer is taken beforehand because the move may empty record before the key is
    // read.
    Store().emplace(raw, std::move(record));
    return raw;
}

std::int16_t* TGraphData::Min(int channel)
{
    if (channel <= 0)
        return minValues0.data();
    // A mono record has no second channel and answers null.
    if (channel == 1)
        return minValues1.empty() ? nullptr : minValues1.data();
    if (channel >= channels)
        return nullptr;
    // Channel 2 starts at 0; with n = 100, channel 3 starts at 100.
    return minValuesMore.data() + static_cast<std::size_t>(channel - 2) * static_cast<std::size_t>(n);
}

std::int16_t* TGraphData::Max(int channel)
{
    if (channel <= 0)
        return maxValues0.data();
    if (channel == 1)
        return maxValues1.empty() ? nullptr : maxValues1.data();
    if (channel >= channels)
        return nullptr;
    return maxValuesMore.data() + static_cast<std::size_t>(channel - 2) * static_cast<std::size_t>(n);
}

std::int16_t TGraphData::LowestOf(int channel) const
{
    if (channel <= 0)
        return min0;
    if (channel == 1)
        return min1;
    // Unlike Min, this has no range check: channel must be below channels. Channel 4 reads index
    // 4, its maximum index 5.
    return extremesMore[static_cast<std::size_t>(2 * (channel - 2))];
}

std::int16_t TGraphData::HighestOf(int channel) const
{
    if (channel <= 0)
        return max0;
    if (channel == 1)
        return max1;
    return extremesMore[static_cast<std::size_t>(2 * (channel - 2) + 1)];
}

void TGraphData::NoteExtremes(int channel, std::int16_t lo, std::int16_t hi)
{
    std::int16_t* min = &min0;
    std::int16_t* max = &max0;
    if (channel == 1) {
        min = &min1;
        max = &max1;
    } else if (channel >= 2) {
        min = &extremesMore[static_cast<std::size_t>(2 * (channel - 2))];
        max = min + 1;
    }
    *min = std::min(*min, lo);
    *max = std::max(*max, hi);
}

TGraphData* TGraphData::Find(const TCounted* counted)
{
    if (!counted)
        return nullptr;
    // Compares addresses only and never dereferences counted.
    const auto found = Store().find(counted);
    return found == Store().end() ? nullptr : found->second.get();
}

TGraphData* TGraphData::Of(const TBlock& block)
{
    TGraphData* record = Find(block.Data);
    // A block that counts elsewhere is not this record's.
    return record && block.ReferenceCountAddress == &record->ReferenceCount ? record : nullptr;
}

void TGraphData::Release(TCounted* counted)
{
    TGraphData* record = Find(counted);
    if (!record) {
        InternalFailure(InternalFailureMessage, "TGraphData::Release() unknown record");
        return;
    }
    // A count above zero means a block still names the record, so it is reported and kept.
    if (record->ReferenceCount != 0) {
        InternalFailure(InternalFailureMessage, "TGraphData::Release() ReferenceCount != 0");
        return;
    }
    record->LastReferenceGone();
}

void TGraphData::LastReferenceGone()
{
    // Destroys this object, so no member may be touched afterwards.
    Store().erase(this);
}

TGDListPointer TGraphData::NewList()
{
    TGDListPointer list(new TBlockList);
    list->SetReleaseHandler(&TGraphData::Release);
    return list;
}

void TGDListDeleter::operator()(TBlockList* list) const
{
    if (!list)
        return;
    list->Empty();
    delete list;
}

std::size_t TGraphData::LiveRecords()
{
    return Store().size();
}

TBlock TGraphData::MakeBlock(std::int32_t start, std::int32_t length)
{
    // The physical end is inclusive: length 256 covers 0 to 255.
    return TBlock(this, 0, length - 1, start, &ReferenceCount);
}

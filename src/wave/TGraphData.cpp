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

TGraphData::TGraphData(std::int32_t n, bool stereo, std::int16_t lowest, std::int16_t highest)
    : n(std::max<std::int32_t>(n, 1)), min0(highest), max0(lowest), min1(highest), max1(lowest)
{
    const auto size = static_cast<std::size_t>(this->n);
    minValues0.assign(size, 0);
    maxValues0.assign(size, 0);
    if (stereo) {
        minValues1.assign(size, 0);
        maxValues1.assign(size, 0);
    }
}

TGraphData* TGraphData::New(std::int32_t n, bool stereo, std::int16_t lowest, std::int16_t highest)
{
    auto record = std::make_unique<TGraphData>(n, stereo, lowest, highest);
    TGraphData* raw = record.get();
    Store().emplace(raw, std::move(record));
    return raw;
}

TGraphData* TGraphData::Find(const TCounted* counted)
{
    if (!counted)
        return nullptr;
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
    if (record->ReferenceCount != 0) {
        InternalFailure(InternalFailureMessage, "TGraphData::Release() ReferenceCount != 0");
        return;
    }
    record->LastReferenceGone();
}

void TGraphData::LastReferenceGone()
{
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
    return TBlock(this, 0, length - 1, start, &ReferenceCount);
}

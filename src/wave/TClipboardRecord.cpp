#include "wave/TClipboardRecord.h"

#include "wave/TAlias.h"
#include "wave/TRiffWave.h"

TClipboardRecord::TClipboardRecord(std::uint32_t entries) : bytes(SizeFor(entries), 0)
{
    SetEntryCount(entries);
    Put32(22, HeaderSize);
}

std::uint32_t TClipboardRecord::Get32(std::size_t at) const
{
    return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[at + 2]) << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

void TClipboardRecord::Put32(std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + static_cast<std::size_t>(i)] = static_cast<unsigned char>(value >> (8 * i));
}

std::uint32_t TClipboardRecord::Capacity() const
{
    if (bytes.size() < HeaderSize + EntrySize)
        return 0;
    return static_cast<std::uint32_t>((bytes.size() - HeaderSize - EntrySize) / EntrySize);
}

bool TClipboardRecord::IsWellFormed() const
{
    return bytes.size() >= HeaderSize + EntrySize && EntryCount() <= Capacity();
}

std::uint16_t TClipboardRecord::InstanceId() const
{
    if (bytes.size() < 2)
        return 0;
    return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
}

void TClipboardRecord::SetInstanceId(std::uint16_t id)
{
    bytes[0] = static_cast<unsigned char>(id);
    bytes[1] = static_cast<unsigned char>(id >> 8);
}

std::uint32_t TClipboardRecord::EntryCount() const
{
    return bytes.size() >= 6 ? Get32(2) : 0;
}

void TClipboardRecord::SetEntryCount(std::uint32_t count)
{
    Put32(2, count);
}

TWaveFormat TClipboardRecord::Format() const
{
    if (bytes.size() < 22)
        return TWaveFormat();
    return TWaveFormat::FromBytes(bytes.data() + 6);
}

void TClipboardRecord::SetFormat(const TWaveFormat& format)
{
    format.ToBytes(bytes.data() + 6);
}

void TClipboardRecord::SetEntry(std::uint32_t index, const TBlock& block)
{
    if (index >= Capacity())
        return;
    const std::size_t at = HeaderSize + EntrySize * index;
    // Only sources travel: a block of any other counted object goes as silence.
    const TAlias* source = block.Source();
    const std::uint32_t handle = source ? source->Handle() : 0;
    Put32(at, handle);
    Put32(at + 4, source && block.ReferenceCountAddress ? handle : 0);
    Put32(at + 8, static_cast<std::uint32_t>(block.PhysicalStartSample));
    Put32(at + 12, static_cast<std::uint32_t>(block.PhysicalEndSample));
    Put32(at + 16, static_cast<std::uint32_t>(block.LogicalStartSample));
    Put32(at + 20, static_cast<std::uint32_t>(block.LogicalEndSample));
}

std::uint32_t TClipboardRecord::EntrySourceHandle(std::uint32_t index) const
{
    if (index >= Capacity())
        return 0;
    return Get32(HeaderSize + EntrySize * index);
}

TBlock TClipboardRecord::Positions(std::size_t at) const
{
    TBlock block;
    block.PhysicalStartSample = static_cast<std::int32_t>(Get32(at + 8));
    block.PhysicalEndSample = static_cast<std::int32_t>(Get32(at + 12));
    block.LogicalStartSample = static_cast<std::int32_t>(Get32(at + 16));
    block.LogicalEndSample = static_cast<std::int32_t>(Get32(at + 20));
    return block;
}

bool TClipboardRecord::Entry(std::uint32_t index, TBlock& block) const
{
    if (index >= Capacity())
        return false;
    const std::size_t at = HeaderSize + EntrySize * index;
    const std::uint32_t dataHandle = Get32(at);
    const std::uint32_t countHandle = Get32(at + 4);
    TBlock found = Positions(at);
    if (found.PhysicalEndSample < found.PhysicalStartSample ||
        std::int64_t{found.LogicalEndSample} - found.LogicalStartSample !=
            std::int64_t{found.PhysicalEndSample} - found.PhysicalStartSample)
        return false;
    if (dataHandle != 0) {
        TAlias* source = TAlias::FromHandle(dataHandle);
        if (!source || countHandle != dataHandle)
            return false;
        found.Data = source;
        found.ReferenceCountAddress = &source->ReferenceCount;
    } else if (countHandle != 0) {
        return false;
    }
    block = found;
    return true;
}

TRecordFault TClipboardRecord::Validate(std::vector<TBlock>& blocks) const
{
    blocks.clear();
    if (!IsWellFormed() || bytes.size() != SizeFor(EntryCount()) || Get32(22) != HeaderSize)
        return TRecordFault::Size;
    const std::uint32_t count = EntryCount();
    if (count == 0)
        return TRecordFault::Empty;
    if (!Format().Supported())
        return TRecordFault::Format;
    std::vector<TBlock> found;
    found.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t at = HeaderSize + EntrySize * i;
        const std::uint32_t dataHandle = Get32(at);
        const std::uint32_t countHandle = Get32(at + 4);
        TBlock block = Positions(at);
        // Positions are never negative, and a block's two runs are as long as each other.
        if (block.PhysicalStartSample < 0 || block.LogicalStartSample < 0 ||
            block.PhysicalEndSample < block.PhysicalStartSample ||
            std::int64_t{block.LogicalEndSample} - block.LogicalStartSample !=
                std::int64_t{block.PhysicalEndSample} - block.PhysicalStartSample)
            return TRecordFault::Bounds;
        if (dataHandle != 0) {
            TAlias* source = TAlias::FromHandle(dataHandle);
            if (!source || countHandle != dataHandle)
                return TRecordFault::Source;
            // The frames the source had when opened; a file cut short since reads as silence.
            const TRiffWave* reader = source->Reader(false);
            if (!reader || block.PhysicalEndSample >= std::int64_t{reader->NumberOfSamples()})
                return TRecordFault::Range;
            block.Data = source;
            block.ReferenceCountAddress = &source->ReferenceCount;
        } else if (countHandle != 0) {
            return TRecordFault::Source; // silence holds no reference
        }
        if (!found.empty() && block.LogicalStartSample <= found.back().LogicalEndSample)
            return TRecordFault::Order;
        found.push_back(block);
    }
    blocks = std::move(found);
    return TRecordFault::None;
}

const char* TClipboardRecord::Describe(TRecordFault fault)
{
    switch (fault) {
    case TRecordFault::None:
        return "";
    case TRecordFault::Size:
        return "its length does not agree with its number of entries";
    case TRecordFault::Empty:
        return "it holds no entries";
    case TRecordFault::Format:
        return "its sample format is not one Sonival can play";
    case TRecordFault::Source:
        return "an entry names no open file";
    case TRecordFault::Bounds:
        return "an entry's frame numbers do not hold together";
    case TRecordFault::Range:
        return "an entry names frames its file does not hold";
    case TRecordFault::Order:
        return "its entries overlap or run backwards";
    }
    return "";
}

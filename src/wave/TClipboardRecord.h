#pragma once

#include <cstdint>
#include <vector>

#include "wave/TBlock.h"
#include "platform/TWaveFormat.h"

// What a clipboard record may be refused for, as Validate finds it.
enum class TRecordFault { None, Size, Empty, Format, Source, Bounds, Range, Order };

// The clipboard record of copied blocks, byte for byte (little-endian):
//   0  instance id of the writing program (2)
//   2  number of entries (4)
//   6  the source document's 16-byte wave format
//   22 offset of the first entry, 26 (4)
//   26 the entries, 24 bytes each: source, count, physical start and end,
//      logical start and end (4 each)
//   then 24 spare bytes
// Sources travel as handles of this process, never as addresses.
class TClipboardRecord {
public:
    using TBytes = std::vector<unsigned char>;
    static constexpr std::size_t HeaderSize = 26;
    static constexpr std::size_t EntrySize = 24;

    static std::size_t SizeFor(std::uint32_t entries) { return EntrySize * entries + HeaderSize + EntrySize; }

    // A zero-filled record for writing that many entries.
    explicit TClipboardRecord(std::uint32_t entries);
    // A record as read from the clipboard; nothing in it is trusted yet.
    explicit TClipboardRecord(TBytes bytes) : bytes(std::move(bytes)) {}

    // Long enough for its header and for the entries it claims.
    bool IsWellFormed() const;

    std::uint16_t InstanceId() const;
    void SetInstanceId(std::uint16_t id);
    std::uint32_t EntryCount() const;
    void SetEntryCount(std::uint32_t count);
    TWaveFormat Format() const;
    void SetFormat(const TWaveFormat& format);
    // Entries the bytes have room for.
    std::uint32_t Capacity() const;

    void SetEntry(std::uint32_t index, const TBlock& block);
    // The entry as a block with its source found by handle. False when the
    // entry lies outside the record, names no living source, or its bounds
    // do not hold together.
    bool Entry(std::uint32_t index, TBlock& block) const;
    // Every entry as a block, after the whole record is checked as if any
    // program could have written it, whatever instance id it carries: its
    // length agrees with its count, its format is one the engine plays,
    // every source handle names a living source of this process, every
    // entry's frames lie inside its source with logical and physical
    // lengths equal, and the entries follow one another without overlap.
    // Blocks is left empty unless the answer is None.
    TRecordFault Validate(std::vector<TBlock>& blocks) const;
    // The fault as the message that refuses the record tells it.
    static const char* Describe(TRecordFault fault);

    // The source handle of an entry, 0 for silence.
    std::uint32_t EntrySourceHandle(std::uint32_t index) const;

    const TBytes& Bytes() const { return bytes; }

private:
    // The four positions of the entry whose bytes start at `at`, no source named.
    TBlock Positions(std::size_t at) const;
    std::uint32_t Get32(std::size_t at) const;
    void Put32(std::size_t at, std::uint32_t value);

    TBytes bytes;
};

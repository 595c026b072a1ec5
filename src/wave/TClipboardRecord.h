#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "wave/TBlock.h"
#include "wave/TGainEnvelope.h"
#include "platform/TWaveFormat.h"

// What a clipboard record may be refused for, as Validate finds it.
enum class TRecordFault { None, Size, Empty, Format, Source, Bounds, Range, Order, Marks, Gains };

// A marker on copied frames: a point (first == last, not a region) or the
// piece of a region on one entry, in frames from the entry's first.
struct TRecordMark {
    std::uint32_t entry = 0;
    std::uint32_t first = 0, last = 0;
    std::uint32_t id = 0; // pieces of one region share it
    bool region = false;
    std::string name;
    bool operator==(const TRecordMark&) const = default;
};

// A factor of an entry's gain, its frames counted from the entry's first
// physical frame.
struct TRecordGain {
    std::uint32_t entry = 0;
    TGainFactor factor;
    bool operator==(const TRecordGain&) const = default;
};

// A block's gain for the record, as entry `entry`'s.
void AppendRecordGains(const TBlock& block, std::uint32_t entry, std::vector<TRecordGain>& out);
// Puts a record's gains on its entries' blocks.
void AttachRecordGains(std::vector<TBlock>& blocks, const std::vector<TRecordGain>& gains);

// The clipboard record of copied blocks, byte for byte (little-endian):
//   0  instance id of the writing program (2)
//   2  number of entries (4)
//   6  the source document's 16-byte wave format
//   22 offset of the first entry, 26 (4)
//   26 the entries, 24 bytes each: source, count, physical start and end,
//      logical start and end (4 each)
//   then 24 bytes: the writing process's token (16), random and never all
//      zero (zero in records of versions without it), and 8 spare bytes
//   then, optionally, the markers: "MRKS", the length of what follows (4),
//      their number (4), and each: entry, first and last frame in the
//      entry, id (4 each), flags (1; 1: a region's piece), name length (2)
//      and the name's bytes. Records without it are whole too.
//   then, optionally, the gains: "GAIN", the length of what follows (4),
//      their number (4), and each factor: entry (4), curve (1), first and
//      last frame from the entry's first (8 each, signed), the gains at
//      them (8 each, IEEE double).
// Sources travel as handles of this process, never as addresses.
class TClipboardRecord {
public:
    using TBytes = std::vector<unsigned char>;
    static constexpr std::size_t HeaderSize = 26;
    static constexpr std::size_t EntrySize = 24;

    static constexpr std::size_t MarkSize = 19; // before the name
    static constexpr std::size_t MaxNameBytes = 1024;
    static std::size_t SizeFor(std::uint32_t entries) { return EntrySize * entries + HeaderSize + EntrySize; }

    // A zero-filled record for writing that many entries.
    explicit TClipboardRecord(std::uint32_t entries);
    // A record as read from the clipboard; nothing in it is trusted yet.
    explicit TClipboardRecord(TBytes bytes) : bytes(std::move(bytes)) {}

    // Long enough for its header and for the entries it claims.
    bool IsWellFormed() const;

    std::uint16_t InstanceId() const;
    void SetInstanceId(std::uint16_t id);
    // Two running programs share a 16-bit id once in 65 536; never a token.
    // All zero when the record is not well formed.
    static constexpr std::size_t TokenSize = 16;
    using TToken = std::array<unsigned char, TokenSize>;
    TToken WriterToken() const;
    // Written where the entry count says the entries end (count set first).
    void SetWriterToken(const TToken& token);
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
    // The same, with the markers when the record has them (names bounded,
    // every mark inside its entry).
    TRecordFault Validate(std::vector<TBlock>& blocks, std::vector<TRecordMark>& marks) const;
    // Puts the markers after the entries (the entry count set first).
    void SetMarks(const std::vector<TRecordMark>& marks);
    // Puts the gains after the markers (SetMarks called first).
    void SetGains(const std::vector<TRecordGain>& gains);
    // The gains, when the record has them; false when they do not hold
    // together (an entry not in blocks, a curve unknown, a gain not finite).
    bool Gains(const std::vector<TBlock>& blocks, std::vector<TRecordGain>& gains) const;
    static constexpr std::size_t GainSize = 37;
    // The fault as the message that refuses the record tells it.
    static const char* Describe(TRecordFault fault);

    // The source handle of an entry, 0 for silence.
    std::uint32_t EntrySourceHandle(std::uint32_t index) const;

    const TBytes& Bytes() const { return bytes; }

private:
    // The four positions of the entry whose bytes start at `at`, no source named.
    TBlock Positions(std::size_t at) const;
    std::uint32_t Get32(std::size_t at) const;
    // The marker section's marks; false when it does not hold together.
    bool ReadMarks(const std::vector<TBlock>& blocks, std::vector<TRecordMark>& marks) const;
    // Where a section named tag starts past the entries (and the markers), or 0.
    std::size_t SectionAt(const char* tag) const;
    std::uint64_t Get64(std::size_t at) const;
    void Put64(std::size_t at, std::uint64_t value);
    void Put32(std::size_t at, std::uint32_t value);

    TBytes bytes;
};

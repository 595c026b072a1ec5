/*
 * Packs blocks, their marks and their gains into one flat run of bytes and reads them back with
 * every field checked. Fixed header fields come first, then the entries, a spare entry-sized slot
 * that holds the writer's token, and after that an optional "MRKS" section and an optional "GAIN"
 * section, in that order. A writer therefore settles the entry count first, since the token and
 * both sections are placed from it, then calls SetMarks and last SetGains. A reader goes through
 * Validate, whose size checks come before the unchecked byte reads, and puts gains back on the
 * blocks with AttachRecordGains.
 */
#include "wave/TClipboardRecord.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <string_view>

#include "wave/TAlias.h"
#include "wave/TRiffWave.h"

// The bytes start zeroed, so an entry that is never filled reads as silence: both handles 0 and
// frames 0 to 0. The header size is stored too, because Validate refuses a record that carries any
// other value there.
TClipboardRecord::TClipboardRecord(std::uint32_t entries) : bytes(SizeFor(entries), 0)
{
    SetEntryCount(entries);
    Put32(22, HeaderSize);
}

// Reads least significant byte first, whatever the machine's own order: bytes 34 12 00 00 (hex)
// give 0x1234. Each byte is widened to unsigned before its shift, so a high top byte never reaches
// a sign bit. There is no bounds check; callers make sure that at + 4 lies inside the record.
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

// Works from the real byte size, not from the stored count, and leaves out one entry's worth for
// the spare slot. The early return keeps the unsigned subtraction from wrapping on a short record.
// Marks and gains enlarge the record as well, so the result can exceed EntryCount; loops over
// entries must go by EntryCount.
std::uint32_t TClipboardRecord::Capacity() const
{
    if (bytes.size() < HeaderSize + EntrySize)
        return 0;
    return static_cast<std::uint32_t>((bytes.size() - HeaderSize - EntrySize) / EntrySize);
}

// The stored count is outside input until this holds. Afterwards every entry below EntryCount, and
// the spare slot behind them, lies inside the bytes.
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

// The token sits in the spare slot right behind the last counted entry, so its place moves with
// EntryCount. A record that is not well formed gives a zero-filled token.
TClipboardRecord::TToken TClipboardRecord::WriterToken() const
{
    TToken token{};
    if (IsWellFormed())
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(SizeFor(EntryCount()) - EntrySize), TokenSize,
                    token.begin());
    return token;
}

// Call this after the entry count is final; a later SetEntryCount would make WriterToken look in
// another place. Does nothing on a record that is not well formed.
void TClipboardRecord::SetWriterToken(const TToken& token)
{
    if (IsWellFormed())
        std::copy(token.begin(), token.end(),
                  bytes.begin() + static_cast<std::ptrdiff_t>(SizeFor(EntryCount()) - EntrySize));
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

// Stores handles instead of pointers, so a reader can look the source up again and refuse one that
// no longer resolves. An index past the capacity is ignored.
void TClipboardRecord::SetEntry(std::uint32_t index, const TBlock& block)
{
    if (index >= Capacity())
        return;
    const std::size_t at = HeaderSize + EntrySize * index;
    // Only sources travel: a block of any other counted object goes as silence.
    const TAlias* source = block.Source();
    const std::uint32_t handle = source ? source->Handle() : 0;
    Put32(at, handle);
    // A source block without a count address gets 0 here, and Entry and Validate both refuse an
    // entry whose two handles differ.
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

// Checks one entry on its own: its frames and its handles, but not negative positions, the
// source's length or the order among entries, which Validate adds. The caller's block is written
// only on success.
bool TClipboardRecord::Entry(std::uint32_t index, TBlock& block) const
{
    if (index >= Capacity())
        return false;
    const std::size_t at = HeaderSize + EntrySize * index;
    const std::uint32_t dataHandle = Get32(at);
    const std::uint32_t countHandle = Get32(at + 4);
    TBlock found = Positions(at);
    // Ends are inclusive, so physical 5000..5099 matches logical 100..199: both differences are
    // 99. The subtraction is done in 64 bits because two 32-bit positions can lie further apart
    // than 32 bits hold.
    if (found.PhysicalEndSample < found.PhysicalStartSample ||
        std::int64_t{found.LogicalEndSample} - found.LogicalStartSample !=
            std::int64_t{found.PhysicalEndSample} - found.PhysicalStartSample)
        return false;
    if (dataHandle != 0) {
        TAlias* source = TAlias::FromHandle(dataHandle);
        if (!source || countHandle != dataHandle)
            return false;
        found.Data = source;
        // Only points the block at the source's count; nothing here adds to that count.
        found.ReferenceCountAddress = &source->ReferenceCount;
    } else if (countHandle != 0) {
        return false;
    }
    block = found;
    return true;
}

// Marks are still read and checked here, then dropped, so a record with bad marks is refused even
// by a caller that does not want them.
TRecordFault TClipboardRecord::Validate(std::vector<TBlock>& blocks) const
{
    std::vector<TRecordMark> marks;
    return Validate(blocks, marks);
}

// Replaces whatever follows the spare slot, an earlier gain section included, which is why
// SetGains has to come after it. An empty list just removes those sections. Each mark is a fixed
// part followed by its name, cut to MaxNameBytes.
void TClipboardRecord::SetMarks(const std::vector<TRecordMark>& marks)
{
    bytes.resize(SizeFor(EntryCount()));
    if (marks.empty())
        return;
    const std::size_t start = bytes.size();
    bytes.resize(start + 12);
    bytes[start] = 'M', bytes[start + 1] = 'R', bytes[start + 2] = 'K', bytes[start + 3] = 'S';
    Put32(start + 8, static_cast<std::uint32_t>(marks.size()));
    for (const TRecordMark& mark : marks) {
        const std::size_t length = std::min(mark.name.size(), MaxNameBytes);
        const std::size_t at = bytes.size();
        bytes.resize(at + MarkSize + length);
        Put32(at, mark.entry);
        Put32(at + 4, mark.first);
        Put32(at + 8, mark.last);
        Put32(at + 12, mark.id);
        bytes[at + 16] = mark.region ? 1 : 0;
        bytes[at + 17] = static_cast<unsigned char>(length);
        bytes[at + 18] = static_cast<unsigned char>(length >> 8);
        std::copy(mark.name.begin(), mark.name.begin() + static_cast<std::ptrdiff_t>(length), bytes.begin() + static_cast<std::ptrdiff_t>(at + MarkSize));
    }
    // The length counts the bytes after the tag and the length field itself, so it is known only
    // once the names are in. One mark with a 5-byte name gives 4 (the count) + MarkSize + 5.
    Put32(start + 4, static_cast<std::uint32_t>(bytes.size() - start - 8));
}

// Expects a record that is already known to be well formed, and blocks in entry order. No section
// at all is success with no marks. On failure marks may already hold those read before the bad
// one, so the caller must discard them, as Validate does.
bool TClipboardRecord::ReadMarks(const std::vector<TBlock>& blocks, std::vector<TRecordMark>& marks) const
{
    const std::size_t start = SizeFor(EntryCount());
    if (bytes.size() == start || SectionAt("GAIN") == start)
        return true;
    // The section holds its count at least, and ends inside the record.
    if (bytes.size() - start < 12 || bytes[start] != 'M' || bytes[start + 1] != 'R' || bytes[start + 2] != 'K' ||
        bytes[start + 3] != 'S' || Get32(start + 4) < 4 || Get32(start + 4) > bytes.size() - start - 8)
        return false;
    const std::size_t sectionEnd = start + 8 + Get32(start + 4);
    const std::uint32_t count = Get32(start + 8);
    // Each mark takes its fixed bytes at least: a count past them is refused before anything is kept.
    if (count > (sectionEnd - start - 12) / MarkSize)
        return false;
    std::size_t at = start + 12;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (sectionEnd - at < MarkSize)
            return false;
        TRecordMark mark{Get32(at), Get32(at + 4), Get32(at + 8), Get32(at + 12), bytes[at + 16] == 1, {}};
        const std::size_t length = bytes[at + 17] | std::size_t{bytes[at + 18]} << 8;
        // The check at the top of the loop guarantees that sectionEnd - at - MarkSize cannot wrap,
        // so this comparison really bounds the name.
        if (bytes[at + 16] > 1 || length > MaxNameBytes || sectionEnd - at - MarkSize < length)
            return false;
        // Mark frames count from the start of their entry's block: a block of 100 frames takes 0
        // to 99. A point must start and end on the same frame.
        if (mark.entry >= blocks.size() || mark.first > mark.last ||
            mark.last >= static_cast<std::uint64_t>(blocks[mark.entry].Length()) || (!mark.region && mark.first != mark.last))
            return false;
        mark.name.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at + MarkSize),
                         bytes.begin() + static_cast<std::ptrdiff_t>(at + MarkSize + length));
        marks.push_back(std::move(mark));
        at += MarkSize + length;
    }
    // Only the gains may follow.
    return at == sectionEnd && (at == bytes.size() || SectionAt("GAIN") == at);
}

// Answers 0 for a section that is not there, which is unambiguous because the header occupies
// offset 0. To find gains it steps over a marker section by that section's stored length; the
// bounds test in named copes with a length that points past the end.
std::size_t TClipboardRecord::SectionAt(const char* tag) const
{
    std::size_t at = SizeFor(EntryCount());
    auto named = [&](std::size_t where, const char* name) {
        return bytes.size() >= where + 8 && std::equal(name, name + 4, bytes.begin() + static_cast<std::ptrdiff_t>(where));
    };
    if (named(at, "MRKS") && std::string_view(tag) != "MRKS")
        at += 8 + std::size_t{Get32(at + 4)};
    return named(at, tag) ? at : 0;
}

std::uint64_t TClipboardRecord::Get64(std::size_t at) const
{
    return Get32(at) | std::uint64_t{Get32(at + 4)} << 32;
}

void TClipboardRecord::Put64(std::size_t at, std::uint64_t value)
{
    Put32(at, static_cast<std::uint32_t>(value));
    Put32(at + 4, static_cast<std::uint32_t>(value >> 32));
}

// Appends at the current end of the record, so call it once and after SetMarks: Gains accepts only
// a section that runs exactly to the last byte. An empty list adds nothing.
void TClipboardRecord::SetGains(const std::vector<TRecordGain>& gains)
{
    if (gains.empty())
        return;
    const std::size_t start = bytes.size();
    bytes.resize(start + 12 + GainSize * gains.size());
    bytes[start] = 'G', bytes[start + 1] = 'A', bytes[start + 2] = 'I', bytes[start + 3] = 'N';
    Put32(start + 4, static_cast<std::uint32_t>(bytes.size() - start - 8));
    Put32(start + 8, static_cast<std::uint32_t>(gains.size()));
    std::size_t at = start + 12;
    for (const TRecordGain& gain : gains) {
        Put32(at, gain.entry);
        bytes[at + 4] = static_cast<unsigned char>(gain.factor.curve);
        Put64(at + 5, static_cast<std::uint64_t>(gain.factor.first));
        Put64(at + 13, static_cast<std::uint64_t>(gain.factor.last));
        // The doubles travel as their bit patterns, so a gain comes back exactly as it was.
        Put64(at + 21, std::bit_cast<std::uint64_t>(gain.factor.from));
        Put64(at + 29, std::bit_cast<std::uint64_t>(gain.factor.to));
        at += GainSize;
    }
}

// No section means success with no gains. On failure gains may hold the ones read before the bad
// one. Validate checks gains but does not hand them out, so a reader calls this again with the
// blocks Validate gave.
bool TClipboardRecord::Gains(const std::vector<TBlock>& blocks, std::vector<TRecordGain>& gains) const
{
    gains.clear();
    const std::size_t start = SectionAt("GAIN");
    if (start == 0)
        return true;
    const std::size_t count = bytes.size() - start >= 12 ? Get32(start + 8) : 0;
    // Stored length, count and real size must all agree with nothing left over, which makes the
    // reads in the loop below stay inside the record.
    if (bytes.size() - start < 12 || Get32(start + 4) != bytes.size() - start - 8 ||
        count != (bytes.size() - start - 12) / GainSize || (bytes.size() - start - 12) % GainSize != 0)
        return false;
    for (std::size_t i = 0, at = start + 12; i < count; ++i, at += GainSize) {
        TRecordGain gain;
        gain.entry = Get32(at);
        const auto first = static_cast<std::int64_t>(Get64(at + 5));
        const auto last = static_cast<std::int64_t>(Get64(at + 13));
        const double from = std::bit_cast<double>(Get64(at + 21));
        const double to = std::bit_cast<double>(Get64(at + 29));
        const auto sane = [](double g) { return std::isfinite(g) && std::abs(g) <= 1e6; };
        // Factors must be finite and at most a million in size, and a gain that changes needs more
        // than one frame to change over. The frames are not held to the block's length, since a
        // fade may begin before a trimmed block or end after it.
        if (gain.entry >= blocks.size() || bytes[at + 4] > 2 || !sane(from) || !sane(to) || last < first ||
            (from != to && last == first))
            return false;
        gain.factor = TGainFactor{static_cast<TFadeCurve>(bytes[at + 4]), first, last, from, to};
        gains.push_back(gain);
    }
    return true;
}

// Runs from the cheapest structural checks to the marks and gains, and answers the first fault it
// meets. Blocks are collected in a local list and handed over only when everything has passed, so
// on any fault both outputs are empty.
TRecordFault TClipboardRecord::Validate(std::vector<TBlock>& blocks, std::vector<TRecordMark>& marks) const
{
    blocks.clear();
    marks.clear();
    if (!IsWellFormed() || Get32(22) != HeaderSize)
        return TRecordFault::Size;
    // Past the entries and their spare bytes only a marker section may follow.
    const std::size_t end = SizeFor(EntryCount());
    // The tag alone is enough here, so a marker section cut short after it gets past this size
    // check and is refused by ReadMarks as Marks.
    const bool marksFollow = bytes.size() >= end + 4 && bytes[end] == 'M' && bytes[end + 1] == 'R' &&
                             bytes[end + 2] == 'K' && bytes[end + 3] == 'S';
    if (bytes.size() != end && !marksFollow && SectionAt("GAIN") != end)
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
            // The end is inclusive: with 1000 samples the last frame an entry may name is 999.
            if (!reader || block.PhysicalEndSample >= std::int64_t{reader->NumberOfSamples()})
                return TRecordFault::Range;
            block.Data = source;
            block.ReferenceCountAddress = &source->ReferenceCount;
        } else if (countHandle != 0) {
            return TRecordFault::Source; // silence holds no reference
        }
        // Gaps between entries are allowed, overlaps are not: after an entry ending at 99 the next
        // may start at 100 or later. This relies on the entries being in ascending order.
        if (!found.empty() && block.LogicalStartSample <= found.back().LogicalEndSample)
            return TRecordFault::Order;
        found.push_back(block);
    }
    if (!ReadMarks(found, marks)) {
        marks.clear();
        return TRecordFault::Marks;
    }
    std::vector<TRecordGain> gains;
    if (!Gains(found, gains)) {
        marks.clear();
        return TRecordFault::Gains;
    }
    blocks = std::move(found);
    return TRecordFault::None;
}

// The phrases are written to follow words about the record in a longer message. The last return
// covers a value outside the enumeration.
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
    case TRecordFault::Marks:
        return "its markers do not hold together";
    case TRecordFault::Gains:
        return "its gains do not hold together";
    }
    return "";
}

void AppendRecordGains(const TBlock& block, std::uint32_t entry, std::vector<TRecordGain>& out)
{
    if (!block.Gain() || !block.Data)
        return;
    for (TGainFactor factor : block.Gain()->Factors()) {
        factor.first -= block.PhysicalStartSample;
        factor.last -= block.PhysicalStartSample;
        out.push_back({entry, factor});
    }
}

// The reverse of AppendRecordGains: -500 on a block starting at physical 1500 becomes 1000 again.
// Entries index blocks unchecked, so the gains must come from a successful Gains call on the same
// blocks. Each factor is composed with the gain the block already has, so several for one entry
// add up in record order.
void AttachRecordGains(std::vector<TBlock>& blocks, const std::vector<TRecordGain>& gains)
{
    for (const TRecordGain& gain : gains) {
        TBlock& block = blocks[gain.entry];
        if (!block.Data)
            continue;
        TGainFactor factor = gain.factor;
        factor.first += block.PhysicalStartSample;
        factor.last += block.PhysicalStartSample;
        block.SetGain(ComposeGain(block.Gain(), factor));
    }
}

/*
 * Carries markers between the chunks of a wave file and the program's own lists. Reading runs in
 * two stages: the parsers copy raw ids, frames and names into one TParsed, and only when no marker
 * chunk is left are these joined by cue id, checked against the number of frames and given
 * document ids. Writing goes the other way and builds whole chunks in memory, header and pad byte
 * included, for the caller to place. All multi-byte fields pass through little-endian helpers, and
 * no state outlives a call apart from the caller's nextId.
 */
#include "wave/TCueChunks.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "wave/TRiffWave.h"

namespace CueChunks {
namespace {

using TBytes = std::vector<unsigned char>;

// A chunk longer than this is not read for markers (a file's own would be
// millions of them).
constexpr std::int64_t MaxChunk = std::int64_t{64} << 20;
// Keeps id + 1 in Read from wrapping to 0: the largest id kept, 0x7FFFFFFF, moves nextId to
// 0x80000000 at most.
constexpr std::uint32_t MaxFileId = 0x7FFFFFFF;

// These tags compare directly with what Get32 yields from a file's four bytes; the space in the
// cue tag is part of it.
const FOURCC Cue = MakeFourCC('c', 'u', 'e', ' ');
const FOURCC Smpl = MakeFourCC('s', 'm', 'p', 'l');
const FOURCC Adtl = MakeFourCC('a', 'd', 't', 'l');
const FOURCC Labl = MakeFourCC('l', 'a', 'b', 'l');
const FOURCC Note = MakeFourCC('n', 'o', 't', 'e');
const FOURCC Ltxt = MakeFourCC('l', 't', 'x', 't');

// Built byte by byte, so neither the host's byte order nor the pointer's alignment matters. The
// caller must have checked that four bytes are there.
std::uint32_t Get32(const unsigned char* at)
{
    return std::uint32_t{at[0]} | std::uint32_t{at[1]} << 8 | std::uint32_t{at[2]} << 16 | std::uint32_t{at[3]} << 24;
}

void Put32(TBytes& out, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

// The size field counts the body alone: a 5-byte body is stored with size 5 but takes 8 + 5 + 1 =
// 14 bytes, since chunks start on even offsets.
void PutChunk(TBytes& out, FOURCC id, const TBytes& body)
{
    Put32(out, id);
    Put32(out, static_cast<std::uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    if (body.size() & 1)
        out.push_back(0);
}

// A text of a chunk: up to its first NUL, cut at MaxName bytes.
std::string Text(const unsigned char* at, std::size_t size)
{
    // A text may lack its NUL, so size bounds the search; a size of 0 gives an empty string.
    const auto* end = static_cast<const unsigned char*>(std::memchr(at, 0, size));
    const std::size_t length = std::min(end ? static_cast<std::size_t>(end - at) : size, MaxName);
    return std::string(reinterpret_cast<const char*>(at), length);
}

// What the chunks say, before it is checked against the data.
struct TParsed {
    // A vector, because file order and repeated ids matter here; the maps below keep the first
    // entry for an id, as emplace does not overwrite.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> cues; // id, frame
    std::unordered_map<std::uint32_t, std::string> labels, notes;
    std::unordered_map<std::uint32_t, std::uint32_t> lengths;
    std::vector<std::pair<std::uint32_t, std::pair<std::uint32_t, std::uint32_t>>> loops; // id, first, last
    TBytes smplHeader;
};

void ParseCue(const TBytes& body, TParsed& parsed)
{
    if (body.size() < 4)
        return;
    // Never more points than the chunk holds, whatever its count says.
    const std::size_t count = std::min<std::size_t>(Get32(body.data()), (body.size() - 4) / 24);
    parsed.cues.reserve(parsed.cues.size() + count);
    for (std::size_t i = 0; i < count; ++i) {
        // Points are 24 bytes each after the 4-byte count, so a 52-byte body holds (52 - 4) / 24 =
        // 2, even if it claims more.
        const unsigned char* point = body.data() + 4 + 24 * i;
        parsed.cues.emplace_back(Get32(point), Get32(point + 20)); // dwName, dwSampleOffset
    }
}

void ParseAdtl(const TBytes& body, TParsed& parsed)
{
    // Starts at 4 to step over the list's own type, which begins the body.
    for (std::size_t at = 4; at + 8 <= body.size();) {
        const FOURCC id = Get32(body.data() + at);
        const std::uint32_t size = Get32(body.data() + at + 4);
        // The loop condition keeps this subtraction from going below zero; adding size to at
        // instead could overflow where size_t has 32 bits.
        if (size > body.size() - at - 8)
            break; // runs past the list
        const unsigned char* sub = body.data() + at + 8;
        if ((id == Labl || id == Note) && size >= 4)
            (id == Labl ? parsed.labels : parsed.notes).emplace(Get32(sub), Text(sub + 4, size - 4));
        else if (id == Ltxt && size >= 8)
            parsed.lengths.emplace(Get32(sub), Get32(sub + 4));
        // Odd sizes are followed by a pad byte: size 5 moves on by 14. Without it every later
        // header would be read one byte off.
        at += 8 + std::size_t{size} + (size & 1);
    }
}

void ParseSmpl(const TBytes& body, TParsed& parsed)
{
    if (body.size() < 36)
        return;
    // A further chunk of this kind replaces the header, while its loops are added to those already
    // found.
    parsed.smplHeader.assign(body.begin(), body.begin() + 36);
    const std::size_t count = std::min<std::size_t>(Get32(body.data() + 28), (body.size() - 36) / 24);
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned char* loop = body.data() + 36 + 24 * i;
        parsed.loops.push_back({Get32(loop), {Get32(loop + 8), Get32(loop + 12)}});
    }
}

// The body of a chunk as read, without its header and pad byte.
TBytes Body(const TRiffWave& file, const TChunkPlace& chunk)
{
    TBytes bytes = ChunkBytes(file, chunk);
    if (bytes.size() < 8)
        return {};
    // The chunk's place may cover the pad byte, or the header may claim more than was read; the
    // smaller of the two is the body.
    const std::size_t size = std::min<std::size_t>(Get32(bytes.data() + 4), bytes.size() - 8);
    return TBytes(bytes.begin() + 8, bytes.begin() + 8 + static_cast<std::ptrdiff_t>(size));
}

} // namespace

bool IsMarkerChunk(const TChunkPlace& chunk)
{
    return chunk.id == Cue || chunk.id == Smpl || (chunk.id == FourCC_LIST && chunk.type == Adtl);
}

TBytes ChunkBytes(const TRiffWave& file, const TChunkPlace& chunk)
{
    const TRiffFile* riff = file.File();
    if (!riff || chunk.length < 8 || chunk.length > MaxChunk || chunk.offset < 0 ||
        chunk.offset + chunk.length > riff->Size())
        return {};
    TBytes bytes(static_cast<std::size_t>(chunk.length));
    std::size_t done = 0;
    // pread may return fewer bytes than asked, so it is repeated from where it stopped. An error
    // or an early end gives an empty result, not a partly filled one.
    while (done < bytes.size()) {
        const ssize_t got = ::pread(riff->Descriptor(), bytes.data() + done, bytes.size() - done,
                                    static_cast<off_t>(chunk.offset + static_cast<std::int64_t>(done)));
        if (got <= 0)
            return {};
        done += static_cast<std::size_t>(got);
    }
    return bytes;
}

TFileMarks Read(const TRiffWave& file, std::int64_t frames, std::uint32_t& nextId)
{
    TParsed parsed;
    // Chunks can come in any order, names before their points too, so nothing is matched until
    // this loop is done.
    for (const TChunkPlace& chunk : file.OtherChunks()) {
        if (!IsMarkerChunk(chunk))
            continue;
        const TBytes body = Body(file, chunk);
        if (chunk.id == Cue)
            ParseCue(body, parsed);
        else if (chunk.id == Smpl)
            ParseSmpl(body, parsed);
        else
            ParseAdtl(body, parsed);
    }
    TFileMarks out;
    out.smplHeader = std::move(parsed.smplHeader);
    std::unordered_set<std::uint32_t> used;
    // A file's id is kept once, and only where the document can count on from it.
    auto idOf = [&used](std::uint32_t id) { return id != 0 && id <= MaxFileId && used.insert(id).second ? id : 0; };
    std::unordered_map<std::uint32_t, std::size_t> byFileId;
    std::vector<std::size_t> loopMarks;
    for (const auto& [fileId, frame] : parsed.cues) {
        if (frame >= frames)
            continue;
        const auto label = parsed.labels.find(fileId);
        const auto note = parsed.notes.find(fileId);
        const std::string name = label != parsed.labels.end() ? label->second
                                 : note != parsed.notes.end() ? note->second
                                                              : std::string();
        const auto length = parsed.lengths.find(fileId);
        const std::int64_t span = length != parsed.lengths.end() ? length->second : 0;
        // Last frames are inclusive: frame 100 with length 50 ends at 149, or at 119 in a file of
        // 120 frames. Without a length the mark is a point.
        const std::int64_t last = span > 0 ? std::min<std::int64_t>(std::int64_t{frame} + span - 1, frames - 1) : frame;
        // With a repeated id the first point stays the one a loop will find; later ones become
        // marks with id 0 until they are numbered below.
        byFileId.try_emplace(fileId, out.marks.size());
        out.marks.push_back({frame, last, idOf(fileId), span > 0, name});
    }
    for (std::size_t i = 0; i < parsed.loops.size(); ++i) {
        const auto& [fileId, range] = parsed.loops[i];
        // The end is clipped to the data, and a loop starting past it is dropped by the test
        // below. With no frames last is -1, so every loop goes.
        const std::int64_t first = range.first, last = std::min<std::int64_t>(range.second, frames - 1);
        if (first > last)
            continue;
        const auto cue = byFileId.find(fileId);
        // A cue point whose file id could not be kept is not merged; its loop becomes a mark of
        // its own.
        if (cue != byFileId.end() && out.marks[cue->second].id != 0) {
            // The loop of a cue point: that point is the region.
            TMark& mark = out.marks[cue->second];
            mark.first = first, mark.last = last, mark.region = true;
            if (mark.name.empty())
                mark.name = "Loop " + std::to_string(i + 1);
            loopMarks.push_back(cue->second);
            continue;
        }
        loopMarks.push_back(out.marks.size());
        out.marks.push_back({first, last, idOf(fileId), true, "Loop " + std::to_string(i + 1)});
    }
    // Marks without a usable id of the file take new ones above every id the file uses.
    for (const std::uint32_t id : used)
        nextId = std::max(nextId, id + 1);
    // Must follow the raising of nextId: with 3 and 7 in use and nextId 5, the first unnumbered
    // mark gets 8, the next 9, and nextId ends at 10.
    for (TMark& mark : out.marks)
        if (mark.id == 0)
            mark.id = nextId++;
    // Loops were noted by index because some ids were still 0 until now.
    for (const std::size_t index : loopMarks)
        out.loops.push_back(out.marks[index].id);
    return out;
}

std::vector<TBytes> Write(const std::vector<TMarker>& markers, const std::vector<std::uint32_t>& loops,
                          const TBytes& smplHeader, std::uint32_t rate)
{
    if (markers.empty())
        return {};
    TBytes cue, adtl, smplLoops;
    Put32(cue, static_cast<std::uint32_t>(markers.size()));
    Put32(adtl, Adtl);
    std::uint32_t loopCount = 0;
    for (const TMarker& m : markers) {
        const auto start = static_cast<std::uint32_t>(m.Start);
        // The field order is id, play position, data chunk tag, chunk start, block start and
        // sample offset; ParseCue takes back the first and the last.
        for (const std::uint32_t field : {m.Id, start, FourCC_data, 0u, 0u, start})
            Put32(cue, field);
        if (!m.Name.empty()) {
            TBytes label;
            Put32(label, m.Id);
            label.insert(label.end(), m.Name.begin(), m.Name.end());
            label.push_back(0);
            PutChunk(adtl, Labl, label);
        }
        if (m.IsRegion()) {
            TBytes text;
            for (const std::uint32_t field : {m.Id, static_cast<std::uint32_t>(m.Length), MakeFourCC('r', 'g', 'n', ' '), 0u, 0u})
                Put32(text, field);
            PutChunk(adtl, Ltxt, text);
            // Only a region is written as a loop; an id in loops that belongs to a point, or to no
            // marker, adds nothing.
            if (std::find(loops.begin(), loops.end(), m.Id) != loops.end()) {
                for (const std::uint32_t field : {m.Id, 0u, start, static_cast<std::uint32_t>(m.Last()), 0u, 0u})
                    Put32(smplLoops, field);
                ++loopCount;
            }
        }
    }
    std::vector<TBytes> chunks(1);
    PutChunk(chunks[0], Cue, cue);
    // The list type alone takes 4 bytes, so a longer body means at least one name or region length
    // was added.
    if (adtl.size() > 4)
        PutChunk(chunks.emplace_back(), FourCC_LIST, adtl);
    if (loopCount > 0) {
        TBytes smpl = smplHeader.size() == 36 ? smplHeader : TBytes(36, 0);
        if (smplHeader.size() != 36) {
            smpl.assign(36, 0);
            // Nanoseconds per sample, rounded down: a rate of 48000 gives 20833. A rate of 0 gives
            // 0 instead of a division by zero.
            const std::uint32_t period = rate ? 1000000000u / rate : 0;
            for (int i = 0; i < 4; ++i)
                smpl[8 + i] = static_cast<unsigned char>(period >> (8 * i));
            smpl[12] = 60; // middle C as the unity note
        }
        // A header kept from a file still holds that file's loop count and sampler data size, so
        // both are overwritten to match what follows.
        for (int i = 0; i < 4; ++i) {
            smpl[28 + i] = static_cast<unsigned char>(loopCount >> (8 * i));
            smpl[32 + i] = 0; // no sampler data follows the loops
        }
        smpl.insert(smpl.end(), smplLoops.begin(), smplLoops.end());
        PutChunk(chunks.emplace_back(), Smpl, smpl);
    }
    return chunks;
}

TBytes MoveTimeReference(TBytes bext, std::int64_t frames)
{
    // TimeReference: 64 bits at 338 in the body, low word first.
    constexpr std::size_t At = 8 + 338;
    // The chunk needs 8 + 338 + 8 = 354 bytes to hold the field; a shorter one is returned
    // unchanged.
    if (bext.size() < At + 8 || frames == 0)
        return bext;
    // A reference of 1000 moved by 500 becomes 1500; moved by -1500 it stops at 0, where unsigned
    // subtraction would otherwise wrap to a huge position.
    std::uint64_t reference = Get32(bext.data() + At) | std::uint64_t{Get32(bext.data() + At + 4)} << 32;
    // Back no further than the reference's own start.
    if (frames < 0)
        reference -= std::min(reference, static_cast<std::uint64_t>(-frames));
    else
        reference += static_cast<std::uint64_t>(frames);
    for (int i = 0; i < 8; ++i)
        bext[At + static_cast<std::size_t>(i)] = static_cast<unsigned char>(reference >> (8 * i));
    return bext;
}

} // namespace CueChunks

#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "wave/TBlockMarks.h"
#include "wave/TMarker.h"

class TRiffWave;
struct TChunkPlace;

// The markers of a wave file: "cue " points named by "labl" (or "note")
// in a "LIST"/"adtl", regions by an "ltxt" with a sample length, and the
// loops of "smpl" as regions. Damaged chunks give what of them holds
// together: counts past a chunk, positions past the data and names past a
// chunk are left out, never read past.
struct TFileMarks {
    std::vector<TMark> marks;         // in the file's frames
    std::vector<std::uint32_t> loops; // ids of the regions that are "smpl" loops
    std::vector<unsigned char> smplHeader; // the "smpl" chunk's 36 fixed bytes, if any
};

namespace CueChunks {

// Names longer than this are cut.
constexpr std::size_t MaxName = 1024;

bool IsMarkerChunk(const TChunkPlace& chunk);
// Reads the marker chunks of an opened file of this many frames. The
// file's ids are kept where they can be; other marks take ids from nextId
// on, which ends above every id given.
TFileMarks Read(const TRiffWave& file, std::int64_t frames, std::uint32_t& nextId);
// The chunks, headers included, that hold these markers (positions in
// the saved file's frames): "cue ", "LIST"/"adtl" and, for loops with
// smplHeader's fields (or plain ones at this rate), "smpl".
std::vector<std::vector<unsigned char>> Write(const std::vector<TMarker>& markers,
                                              const std::vector<std::uint32_t>& loops,
                                              const std::vector<unsigned char>& smplHeader, std::uint32_t rate);
// A "bext" chunk (header included) with its time reference moved on by
// frames (back, for fewer than none, as far as its start).
std::vector<unsigned char> MoveTimeReference(std::vector<unsigned char> bext, std::int64_t frames);
// The bytes of a chunk of the file (header included); empty when they cannot be read.
std::vector<unsigned char> ChunkBytes(const TRiffWave& file, const TChunkPlace& chunk);

} // namespace CueChunks

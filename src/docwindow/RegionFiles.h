#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "wave/TMarker.h"

// One file Save Regions writes: frames first … last under a name.
struct TRegionPiece {
    std::string name;
    std::int32_t first = 0;
    std::int32_t last = 0;
    bool operator==(const TRegionPiece&) const = default;
};

// What Save Regions writes of a document of length frames: each region;
// with none, the stretches the markers cut the document into, each named
// after the marker it starts at (the stretch before the first marker has
// no name). Empty when there is neither.
std::vector<TRegionPiece> RegionPieces(const std::vector<TMarker>& markers, std::int64_t length);

// A file name ending ".wav" for each piece, in order: the piece's name made
// safe for a file name (no '/', no control characters, no leading '.' or
// blanks, not too long), "Region n" (regions) or "Part n" (stretches) for
// a name that leaves nothing, n the piece's place, and " (2)", " (3)", …
// after a name that is already taken.
std::vector<std::string> RegionFileNames(const std::vector<TRegionPiece>& pieces, bool regions);

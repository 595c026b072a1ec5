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
// after the marker it starts at, the one before the first marker "start"
// (as sonival-edit's split cuts). Empty when there is neither.
std::vector<TRegionPiece> RegionPieces(const std::vector<TMarker>& markers, std::int64_t length);

// A file name ending ".wav" for each piece, in order: the piece's name made
// safe for a file name ('/' and control characters as '_', no leading '.',
// cut short under the length a name may have), "Region n" (regions) or
// "Part n" (stretches) for an empty name, n the piece's place, and " (2)",
// " (3)", ... after a name that is already taken.
std::vector<std::string> RegionFileNames(const std::vector<TRegionPiece>& pieces, bool regions);

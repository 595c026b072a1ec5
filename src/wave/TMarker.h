#pragma once

#include <cstdint>
#include <string>

// A named place in a document: a point (Length 0) or a region of Length
// frames from Start. Markers belong to the audio they mark, so edits carry
// them along with their frames. Id names the marker to the editing calls;
// it stays the same while the document is open, through edits, undo and redo.
struct TMarker {
    std::uint32_t Id = 0;
    std::string Name;
    std::int32_t Start = 0;  // document frame
    std::int64_t Length = 0; // frames; 0: a point
    bool IsRegion() const { return Length > 0; }
    std::int32_t Last() const { return static_cast<std::int32_t>(Start + (Length > 0 ? Length - 1 : 0)); }
    bool operator==(const TMarker&) const = default;
};

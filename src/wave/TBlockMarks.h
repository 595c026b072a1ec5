#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "wave/TClipboardRecord.h"
#include "wave/TMarker.h"

class TBlockList;
class TBlock;

// One mark of a block: a point, or one piece of a region (a region is its
// pieces with one id, across blocks). Positions are frames of the block's
// own run (its physical frames: the source's frames, or a silence block's
// own), so splitting or trimming a block never touches its marks: each piece
// of the block shows the marks inside its physical bounds.
struct TMark {
    std::int64_t first = 0;
    std::int64_t last = 0; // == first for a point
    std::uint32_t id = 0;
    bool region = false;
    std::string name;
    bool operator==(const TMark&) const = default;
};

// The marks of a block: an immutable list sorted by first frame, shared by
// every copy of the block (its pieces, the history's lists).
class TBlockMarks {
public:
    explicit TBlockMarks(std::vector<TMark> marks);

    const std::vector<TMark>& All() const { return marks; }
    // Calls visit(mark) for each mark reaching into physical frames first..last.
    template <class F>
    void Visit(std::int64_t first, std::int64_t last, F&& visit) const
    {
        auto it = std::lower_bound(marks.begin(), marks.end(), first - longest,
                                   [](const TMark& m, std::int64_t at) { return m.first < at; });
        for (; it != marks.end() && it->first <= last; ++it)
            if (it->last >= first)
                visit(*it);
    }

private:
    std::vector<TMark> marks;
    std::int64_t longest = 0; // the longest piece's last - first
};

using TBlockMarksPtr = std::shared_ptr<const TBlockMarks>;

// A block's marks as they stand: those inside its physical bounds, clipped
// to them.
std::vector<TMark> VisibleMarks(const TBlock& block);
// A list for a block, none when marks is empty.
TBlockMarksPtr MakeMarks(std::vector<TMark> marks);
// The markers and regions of a list of blocks, ordered by start, then id.
std::vector<TMarker> CollectMarkers(const TBlockList& list);
// The greatest id a list's blocks use.
std::uint32_t GreatestMarkId(const TBlockList& list);
// The marks of a list's frames first..last, in the coordinates of a silence
// block that starts at logical frame first and physical frame base.
std::vector<TMark> MarksOfRange(const TBlockList& list, std::int64_t first, std::int64_t last, std::int64_t base);

// A block's marks for the clipboard record, as entry `entry`'s.
void AppendRecordMarks(const TBlock& block, std::uint32_t entry, std::vector<TRecordMark>& out);
// Puts a record's marks on its entries' blocks, each id of the record
// given a new one by newId (a region's pieces stay one region).
void AttachRecordMarks(std::vector<TBlock>& blocks, const std::vector<TRecordMark>& marks,
                       const std::function<std::uint32_t()>& newId);
// Gives the marks of a list's blocks new ids, as a paste does.
void RenumberMarks(TBlockList& list, const std::function<std::uint32_t()>& newId);

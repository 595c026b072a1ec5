/*
 * Converts the marks that blocks carry between physical frames, logical list positions and record
 * offsets relative to a block's start. Reading goes through Visit, which finds the marks
 * overlapping a range, and the callers clip them to the block or range. A shared mark list is
 * never edited: changes build a new vector, which MakeMarks wraps and SetMarks puts on the block.
 * Region pieces are tied together by id alone, so code that assigns new ids must map each old
 * region id once.
 */
#include "wave/TBlockMarks.h"

#include <unordered_map>

#include "wave/TBlockList.h"

TBlockMarks::TBlockMarks(std::vector<TMark> list) : marks(std::move(list))
{
    // Visit needs this order for its binary search. It starts at first - longest, since a mark
    // starting earlier ends before first: with longest 50, a visit from 200 can skip every mark
    // starting before 150.
    std::stable_sort(marks.begin(), marks.end(), [](const TMark& a, const TMark& b) { return a.first < b.first; });
    for (const TMark& m : marks)
        longest = std::max(longest, m.last - m.first);
}

TBlockMarksPtr MakeMarks(std::vector<TMark> marks)
{
    // An empty list becomes null, so blocks without marks are skipped by the plain pointer tests
    // below.
    if (marks.empty())
        return nullptr;
    return std::make_shared<const TBlockMarks>(std::move(marks));
}

std::vector<TMark> VisibleMarks(const TBlock& block)
{
    std::vector<TMark> out;
    if (!block.Marks())
        return out;
    const std::int64_t first = block.PhysicalStartSample, last = block.PhysicalEndSample;
    // The results stay in physical frames: a block showing 100..199 of a region 150..250 gives
    // 150..199.
    block.Marks()->Visit(first, last, [&](const TMark& m) {
        out.push_back(m);
        out.back().first = std::max(m.first, first);
        out.back().last = std::min(m.last, last);
    });
    return out;
}

std::vector<TMarker> CollectMarkers(const TBlockList& list)
{
    std::vector<TMarker> out;
    std::unordered_map<std::uint32_t, std::size_t> index;
    for (const TBlockListNode* node = list.First(); node; node = node->Next) {
        if (!node->Marks())
            continue;
        const std::int64_t first = node->PhysicalStartSample, last = node->PhysicalEndSample;
        // Adding shift turns a physical frame into a logical one: a block at logical 1000 that
        // starts at physical 100 has shift 900, so its piece 150..199 becomes 1050..1099.
        const std::int64_t shift = std::int64_t{node->LogicalStartSample} - first;
        node->Marks()->Visit(first, last, [&](const TMark& m) {
            const std::int64_t from = std::max(m.first, first) + shift, to = std::min(m.last, last) + shift;
            // The index holds positions in out, so out must not be reordered until every block is
            // done. A new id gets the slot about to be pushed.
            const auto [it, fresh] = index.try_emplace(m.id, out.size());
            if (fresh) {
                out.push_back(TMarker{m.id, m.name, static_cast<std::int32_t>(from), m.region ? to - from + 1 : 0});
                return;
            }
            // A region's extent runs from its first piece left to its last.
            TMarker& region = out[it->second];
            // Length 0 marks a point. A repeated point id keeps its first place, and a point and a
            // region sharing an id are not merged.
            if (!m.region || region.Length == 0)
                return;
            // Ends are inclusive: 1050..1099 joined with 1100..1150 gives start 1050 and length
            // 101. A gap between pieces counts towards the length.
            const std::int64_t start = std::min<std::int64_t>(region.Start, from);
            const std::int64_t end = std::max<std::int64_t>(region.Start + region.Length - 1, to);
            region.Start = static_cast<std::int32_t>(start);
            region.Length = end - start + 1;
        });
    }
    std::sort(out.begin(), out.end(),
              [](const TMarker& a, const TMarker& b) { return a.Start != b.Start ? a.Start < b.Start : a.Id < b.Id; });
    return out;
}

std::uint32_t GreatestMarkId(const TBlockList& list)
{
    std::uint32_t greatest = 0;
    for (const TBlockListNode* node = list.First(); node; node = node->Next)
        if (node->Marks())
            for (const TMark& m : node->Marks()->All())
                greatest = std::max(greatest, m.id);
    return greatest;
}

std::vector<TMark> MarksOfRange(const TBlockList& list, std::int64_t first, std::int64_t last, std::int64_t base)
{
    std::vector<TMark> out;
    // Stopping at the first block past last relies on the list being in logical order.
    for (const TBlockListNode* node = list.First(); node && node->LogicalStartSample <= last; node = node->Next) {
        if (!node->Marks() || node->LogicalEndSample < first)
            continue;
        const std::int64_t shift = std::int64_t{node->LogicalStartSample} - node->PhysicalStartSample;
        const std::int64_t from = std::max<std::int64_t>(first, node->LogicalStartSample);
        const std::int64_t to = std::min<std::int64_t>(last, node->LogicalEndSample);
        node->Marks()->Visit(from - shift, to - shift, [&](const TMark& m) {
            out.push_back(m);
            // Clips in logical frames, then rebases so that first lands on base: with first 1050
            // and base 0, a piece at 1050..1099 becomes 0..49.
            out.back().first = std::max(m.first + shift, from) - first + base;
            out.back().last = std::min(m.last + shift, to) - first + base;
        });
    }
    return out;
}

void AppendRecordMarks(const TBlock& block, std::uint32_t entry, std::vector<TRecordMark>& out)
{
    for (const TMark& m : VisibleMarks(block))
        out.push_back({entry, static_cast<std::uint32_t>(m.first - block.PhysicalStartSample),
                       static_cast<std::uint32_t>(m.last - block.PhysicalStartSample), m.id, m.region, m.name});
}

void AttachRecordMarks(std::vector<TBlock>& blocks, const std::vector<TRecordMark>& marks,
                       const std::function<std::uint32_t()>& newId)
{
    std::unordered_map<std::uint32_t, std::uint32_t> ids;
    std::vector<std::vector<TMark>> perBlock(blocks.size());
    for (const TRecordMark& r : marks) {
        // A mark naming an entry beyond the blocks is dropped.
        if (r.entry >= blocks.size())
            continue;
        // A point is a marker of its own whatever its id says; a region's pieces share theirs.
        const auto [it, fresh] = r.region ? ids.try_emplace(r.id, 0) : std::pair{ids.end(), true};
        // For a point, it is the end iterator and must not be dereferenced; fresh being true
        // guards that. A region calls newId only for its first piece.
        const std::uint32_t id = fresh ? newId() : it->second;
        if (fresh && r.region)
            it->second = id;
        const std::int64_t base = blocks[r.entry].PhysicalStartSample;
        perBlock[r.entry].push_back({base + r.first, base + r.last, id, r.region, r.name});
    }
    // Runs over every block, so one that received no marks has its previous ones replaced by null.
    for (std::size_t i = 0; i < blocks.size(); ++i)
        blocks[i].SetMarks(MakeMarks(std::move(perBlock[i])));
}

void RenumberMarks(TBlockList& list, const std::function<std::uint32_t()>& newId)
{
    std::unordered_map<std::uint32_t, std::uint32_t> ids;
    for (TBlockListNode* node = list.First(); node; node = node->Next) {
        if (!node->Marks())
            continue;
        // Works on a copy, since other copies of the block may share the old list and must keep
        // their ids. Marks outside the block's bounds are dropped here.
        std::vector<TMark> marks = VisibleMarks(*node);
        for (TMark& m : marks) {
            const auto [it, fresh] = m.region ? ids.try_emplace(m.id, 0) : std::pair{ids.end(), true};
            m.id = fresh ? newId() : it->second;
            if (fresh && m.region)
                it->second = m.id;
        }
        node->SetMarks(MakeMarks(std::move(marks)));
    }
    // The nodes were changed in place, which the list cannot notice by itself, so its change count
    // is raised by hand.
    list.MarkChanged();
}

// Random edits applied both to a block list and to a plain per-position
// model of the logical stream; after every step the two must read alike,
// the list must be sound, and every source's count must equal the number of
// its blocks in the list. Fixed seeds, so a failure replays.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/TRecordingMessageBox.h"
#include "wave/TBlockList.h"
#include "wave/TBlockListIterator.h"

namespace {

constexpr int SourceCount = 5;

// Told apart by address, so the objects must stay put in the global array. ReferenceCount comes
// from TCounted; the list changes it through the address passed to TBlock.
struct TSource : TCounted {
    // A list never ends what it counts itself: only its release routine may.
    void LastReferenceGone() override { ADD_FAILURE() << "a source ended by the list"; }
};

// Global because Release is a plain function that is handed nothing but the counted object. They
// outlive each seeded run, which is why SetUp puts the counts back to 0.
std::array<TSource, SourceCount> sources;
// Set to the list under test before the first edit and to null after the last one; a call that
// comes while it is null is recorded as out of rule.
const TBlockList* releasingList = nullptr;
std::vector<int> releaseCalls; // source index per call; -1 for a call out of rule

// Asserts nothing itself: a call out of rule, or for an object that is not one of the sources,
// goes down as -1. The test expects indexes 0 to 4, so a -1 fails the comparison there, where seed
// and step are known.
void Release(TCounted* counted)
{
    for (int i = 0; i < SourceCount; ++i) {
        if (&sources[i] == counted) {
            const bool inRule = sources[i].ReferenceCount == 0 && releasingList && !releasingList->IsNotReleasing();
            releaseCalls.push_back(inRule ? i : -1);
            return;
        }
    }
    releaseCalls.push_back(-1);
}

// The -2 for a pointer that is no source equals TCell::SilenceBlock, so CellOf can store the
// answer as a cell's source unchanged. The two values must stay the same.
int SourceIndex(const TCounted* counted)
{
    for (int i = 0; i < SourceCount; ++i) {
        if (&sources[i] == counted)
            return i;
    }
    return -2; // a silence block
}

// What one logical position reads: a source and a frame, a silence block
// (with the frame it names, which the list keeps too), or a gap.
struct TCell {
    static constexpr int Gap = -1;
    static constexpr int SilenceBlock = -2;
    int source = Gap;
    std::int32_t frame = 0;
    bool operator==(const TCell& other) const
    {
        return source == other.source && (source == Gap || frame == other.frame);
    }
};

// The logical stream position by position; positions outside are gaps.
class TModel {
public:
    TCell At(std::int64_t position) const
    {
        // Reading outside the cells yields a default cell, a gap, and never grows the model.
        const std::int64_t i = position - base;
        return i >= 0 && i < static_cast<std::int64_t>(cells.size()) ? cells[static_cast<std::size_t>(i)] : TCell{};
    }
    void Set(std::int64_t position, TCell cell)
    {
        Cover(position, position);
        cells[static_cast<std::size_t>(position - base)] = cell;
    }
    // Removes first..last; with shift the positions behind close up.
    void Remove(std::int64_t first, std::int64_t last, bool shift)
    {
        if (last < first)
            return;
        if (!shift) {
            for (std::int64_t p = std::max(first, base); p <= last && p < End(); ++p)
                cells[static_cast<std::size_t>(p - base)] = TCell{};
            return;
        }
        // Covering the range first makes both erase positions valid even when it lies outside the
        // cells. With cells at 10..19, Remove(5, 7, true) grows them to 5..19, erases three gaps,
        // and Trim then drops the other two, so the content starts at 7.
        Cover(first, last);
        cells.erase(cells.begin() + (first - base), cells.begin() + (last - base + 1));
        Trim();
    }
    // Inserts run at position; the positions from there on move later.
    void Insert(std::int64_t position, const std::vector<TCell>& run)
    {
        // The cell at position exists after Cover, so the run goes in ahead of it. With cells at
        // 10..19, a run of 3 at 5 takes 5..7 and the old content moves to 13..22; padding left at
        // the end is trimmed.
        Cover(position, position);
        cells.insert(cells.begin() + (position - base), run.begin(), run.end());
        Trim();
    }
    // Every position moves by delta.
    void Move(std::int64_t delta) { base += delta; }
    void Clear()
    {
        cells.clear();
        base = 0;
    }
    // Drops the gaps at both ends without moving any content: base grows by what goes from the
    // front. An empty model gets base 0.
    void Trim()
    {
        std::size_t front = 0;
        while (front < cells.size() && cells[front].source == TCell::Gap)
            ++front;
        cells.erase(cells.begin(), cells.begin() + static_cast<std::ptrdiff_t>(front));
        base += static_cast<std::int64_t>(front);
        while (!cells.empty() && cells.back().source == TCell::Gap)
            cells.pop_back();
        if (cells.empty())
            base = 0;
    }
    std::int64_t Begin() const { return base; }
    std::int64_t End() const { return base + static_cast<std::int64_t>(cells.size()); }

private:
    // Grows the cells with gaps until first..last is inside. An empty model has nothing to keep in
    // place, so it starts at first; otherwise what is there keeps its positions.
    void Cover(std::int64_t first, std::int64_t last)
    {
        if (cells.empty())
            base = first;
        if (first < base) {
            cells.insert(cells.begin(), static_cast<std::size_t>(base - first), TCell{});
            base = first;
        }
        if (last >= End())
            cells.resize(static_cast<std::size_t>(last - base + 1));
    }

    std::int64_t base = 0;
    std::vector<TCell> cells;
};

struct TBounds {
    std::int32_t ls, le, ps, pe;
    TCounted* data;
    // Compares the bounds and leaves data out, the same rule by which Delete(other) matches the
    // blocks of another list.
    bool operator==(const TBounds& o) const { return ls == o.ls && le == o.le && ps == o.ps && pe == o.pe; }
};

std::vector<TBounds> Snapshot(const TBlockList& list)
{
    std::vector<TBounds> out;
    for (const TBlockListNode* n = list.First(); n; n = n->Next)
        out.push_back({n->LogicalStartSample, n->LogicalEndSample, n->PhysicalStartSample, n->PhysicalEndSample, n->Data});
    return out;
}

TCell CellOf(const TBounds& b, std::int64_t position)
{
    return {SourceIndex(b.data), static_cast<std::int32_t>(b.ps + (position - b.ls))};
}

// The run a src list inserts: its blocks and the gaps between them.
std::vector<TCell> RunOf(const TBlockList& src)
{
    // src must hold at least one block, for front and back are read unchecked. Cell 0 is the first
    // block's start, wherever the list lies, and cells that no block writes stay gaps.
    const auto blocks = Snapshot(src);
    std::vector<TCell> run(static_cast<std::size_t>(std::int64_t{blocks.back().le} - blocks.front().ls + 1));
    for (const auto& b : blocks) {
        for (std::int64_t p = b.ls; p <= b.le; ++p)
            run[static_cast<std::size_t>(p - blocks.front().ls)] = CellOf(b, p);
    }
    return run;
}

// Compares list and model; an empty answer when they agree and the list is sound.
std::string Check(const TBlockList& list, const TModel& model)
{
    // A circular chain would keep Snapshot from ending, so the list's own check goes first.
    if (const char* problem = list.IsOk())
        return problem;
    const auto blocks = Snapshot(list);
    if (static_cast<std::int32_t>(blocks.size()) != list.NumberOfBlocks())
        return "NumberOfBlocks " + std::to_string(list.NumberOfBlocks()) + " for " + std::to_string(blocks.size());
    TModel read;
    std::array<int, SourceCount> uses{};
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const auto& b = blocks[i];
        if (b.le < b.ls || std::int64_t{b.pe} - b.ps != std::int64_t{b.le} - b.ls)
            return "bad block " + std::to_string(i);
        if (i > 0 && b.ls <= blocks[i - 1].le)
            return "overlap at block " + std::to_string(i);
        for (std::int64_t p = b.ls; p <= b.le; ++p)
            read.Set(p, CellOf(b, p));
        if (const int s = SourceIndex(b.data); s >= 0)
            ++uses[static_cast<std::size_t>(s)];
    }
    read.Trim();
    const std::int64_t from = std::min(read.Begin(), model.Begin());
    const std::int64_t to = std::max(read.End(), model.End());
    for (std::int64_t p = from; p < to; ++p) {
        if (!(read.At(p) == model.At(p)))
            return "position " + std::to_string(p) + " reads source " + std::to_string(read.At(p).source) +
                   " frame " + std::to_string(read.At(p).frame) + ", model has source " +
                   std::to_string(model.At(p).source) + " frame " + std::to_string(model.At(p).frame);
    }
    // Only the list under test has a release routine, so the helper lists take no reference and
    // its blocks alone account for each count.
    for (int s = 0; s < SourceCount; ++s) {
        if (sources[s].ReferenceCount != uses[s])
            return "source " + std::to_string(s) + " count " + std::to_string(sources[s].ReferenceCount) +
                   " for " + std::to_string(uses[s]) + " blocks";
    }
    return {};
}

// The blocks Delete(other) marks, found the simple way.
std::vector<bool> Marks(const std::vector<TBounds>& list, const std::vector<TBounds>& other)
{
    // Both lists go front to back, and the search for the next block of other starts over at the
    // front unless that block follows directly. With blocks A B C D and other A C, A is marked,
    // the search restarts, passes A and B, and marks C. A block of other that matches nothing uses
    // up the rest of the list, so the ones after it are not looked for. other must not be empty.
    std::vector<bool> marked(list.size());
    std::size_t a = 0, o = 0;
    while (a < list.size()) {
        if (list[a] == other[o]) {
            marked[a] = true;
            if (a + 1 == list.size() || o + 1 == other.size())
                break;
            a = list[a + 1] == other[o + 1] ? a + 1 : 0;
            ++o;
        }
        if (!(list[a] == other[o]))
            ++a;
    }
    return marked;
}

// Removes the given blocks from the model: with shift each takes the gap
// behind it along when a block follows.
void RemoveBlocks(TModel& model, const std::vector<TBounds>& blocks, const std::vector<bool>& removed, bool shift)
{
    // Back to front, so that a removal with shift does not move blocks still waiting to be
    // removed.
    for (std::size_t i = blocks.size(); i-- > 0;) {
        if (!removed[i])
            continue;
        // With blocks at 0-9 and 20-29, removing the first with shift takes out 0..19 and the
        // second lands at 0. The last block has nothing behind it and gives up its own range
        // alone.
        const std::int64_t end = shift && i + 1 < blocks.size() ? std::int64_t{blocks[i + 1].ls} - 1 : blocks[i].le;
        model.Remove(blocks[i].ls, end, shift);
    }
}

class TBlockListModelTest : public testing::TestWithParam<unsigned> {
protected:
    TRecordingMessageBox boxes;
    TTestApplication application;

    void SetUp() override
    {
        // A list that goes out of scope keeps the counts it took, so a run that stopped at a
        // failed assertion would leave them to the next seed.
        for (TSource& source : sources)
            source.ReferenceCount = 0;
        releaseCalls.clear();
    }
};

TEST_P(TBlockListModelTest, RandomEditsReadLikeThePerPositionModel)
{
    const unsigned seed = GetParam();
    // All draws come from this one generator: adding, dropping or reordering a pick or a chance
    // changes the later steps of a seed. The standard does not fix the results of
    // uniform_int_distribution, so another standard library may make other steps from the same
    // seed.
    std::mt19937 random(seed);
    auto pick = [&](std::int64_t lo, std::int64_t hi) {
        return std::uniform_int_distribution<std::int64_t>(lo, hi)(random);
    };
    auto chance = [&](int percent) { return pick(1, 100) <= percent; };

    TBlockList list;
    list.SetReleaseHandler(&Release);
    releasingList = &list;
    TModel model;
    TBlockListIterator walker(list), bystander(list);
    TBlockList elsewhere;
    elsewhere.Append(TBlock(nullptr, 0, 9, 0));
    TBlockListIterator foreign(elsewhere);

    int counts[8] = {};
    for (int step = 0; step < 2500; ++step) {
        const auto before = Snapshot(list);
        std::array<std::int32_t, SourceCount> countsBefore{};
        for (int s = 0; s < SourceCount; ++s)
            countsBefore[s] = sources[s].ReferenceCount;
        const std::size_t callsBefore = releaseCalls.size();
        const std::int64_t lo = before.empty() ? 0 : before.front().ls;
        const std::int64_t hi = before.empty() ? 0 : before.back().le;
        std::ostringstream op;

        const int kind = static_cast<int>(pick(0, 99));
        // Beyond the 1 in 100 draw, a list over 120 blocks or 40000 positions is emptied, which
        // bounds the work of Check, as that visits each position.
        if (before.size() > 120 || hi - lo > 40000 || kind < 1) {
            op << "Empty";
            list.Empty();
            model.Clear();
            ++counts[0];
        } else if (kind < 34) {
            // Delete a range, sometimes an empty one (last < first).
            const auto first = static_cast<std::int32_t>(pick(lo - 30, hi + 30));
            const auto last = static_cast<std::int32_t>(first + pick(-2, chance(20) ? 400 : 40));
            const bool shift = chance(50);
            op << "Delete(" << first << ", " << last << ", " << shift << ")";
            list.Delete(first, last, shift);
            model.Remove(first, last, shift);
            ++counts[1];
        } else if (kind < 74) {
            // Insert a run of 1 to 4 blocks, gaps and silence blocks included.
            TBlockList src;
            std::int32_t at = static_cast<std::int32_t>(pick(-500, 500));
            const int n = static_cast<int>(pick(1, 4));
            for (int i = 0; i < n; ++i) {
                const auto length = static_cast<std::int32_t>(pick(1, 60));
                const auto physical = static_cast<std::int32_t>(pick(0, 10000));
                TBlock block;
                if (chance(10)) {
                    // Carries a count address without a source: if the list counted silence
                    // blocks, source 0 would fail the count comparison in Check.
                    block = TBlock(nullptr, physical, physical + length - 1, at, &sources[0].ReferenceCount);
                } else {
                    TSource& s = sources[static_cast<std::size_t>(pick(0, SourceCount - 1))];
                    block = TBlock(&s, physical, physical + length - 1, at, &s.ReferenceCount);
                }
                TBlockList one(block);
                // at lies behind all that src holds so far, so the shift moves nothing and the
                // block lands on its own start.
                src.Insert(one, at, true, TInsertMode::StartsAt);
                at += length + static_cast<std::int32_t>(chance(50) ? 0 : pick(1, 20));
            }
            const std::vector<TCell> run = RunOf(src);
            const auto span = static_cast<std::int64_t>(run.size());
            const bool startsAt = chance(50);
            // The draws of the old mode numbers stay, so that a seed still makes the same steps.
            if (!startsAt && pick(-1, 3) != 1)
                pick(2, 3);
            const TInsertMode mode = startsAt ? TInsertMode::StartsAt : TInsertMode::EndsBefore;
            bool shift = chance(70);
            // Through an iterator now and then: after or before a block.
            const int via = before.empty() ? 0 : static_cast<int>(pick(0, 5));
            std::int32_t position = static_cast<std::int32_t>(pick(lo - 40, hi + 40));
            if (via >= 4) {
                // A position in a gap gives the block before it, so on a list with blocks Current
                // is not null. The list is handed the iterator, while the model needs the position
                // worked out from that block.
                walker.Seek(static_cast<std::int32_t>(pick(lo, hi)));
                position = via == 4 ? walker.Current()->LogicalEndSample + 1 : walker.Current()->LogicalStartSample;
            }
            if (!shift) {
                // Without shift the run must land where nothing is, or blocks would overlap.
                const std::int64_t from = startsAt ? position : std::int64_t{position} - span;
                // EndsBefore puts the run at position - span to position - 1. A block anywhere in
                // that stretch forces shift, even when it would only meet a gap of the run.
                for (const auto& b : before) {
                    if (b.le >= from && b.ls <= from + span - 1)
                        shift = true;
                }
            }
            op << (via == 4 ? "InsertAfter" : via == 5 ? "InsertBefore" : "Insert") << "(" << n << " blocks, span "
               << span << ", " << position << ", " << shift << ", " << (startsAt ? "starts at" : "ends before") << ")";
            if (via == 4)
                list.InsertAfter(src, walker, shift, mode);
            else if (via == 5)
                list.InsertBefore(src, walker, shift, mode);
            else
                list.Insert(src, position, shift, mode);
            if (shift) {
                // A run that ends before the position is an insert followed by a move of
                // everything: with cells 0..99, 10 inserted at 50 take 50..59, and moving by -10
                // leaves the run at 40..49, the front at -10..39 and the back at 50..99 as before.
                model.Insert(position, run);
                if (!startsAt)
                    model.Move(-span);
            } else {
                const std::int64_t from = startsAt ? position : std::int64_t{position} - span;
                for (std::int64_t i = 0; i < span; ++i) {
                    if (run[static_cast<std::size_t>(i)].source != TCell::Gap)
                        model.Set(from + i, run[static_cast<std::size_t>(i)]);
                }
            }
            ++counts[shift ? 2 : 3];
        } else if (kind < 87) {
            // Delete the blocks another list holds copies of.
            TBlockList other;
            std::vector<TBounds> picked;
            if (!before.empty()) {
                if (chance(50)) {
                    const auto first = static_cast<std::size_t>(pick(0, static_cast<std::int64_t>(before.size()) - 1));
                    const auto last = std::min(before.size() - 1, first + static_cast<std::size_t>(pick(0, 4)));
                    picked.assign(before.begin() + static_cast<std::ptrdiff_t>(first),
                                  before.begin() + static_cast<std::ptrdiff_t>(last) + 1);
                } else {
                    for (const auto& b : before) {
                        if (chance(15))
                            picked.push_back(b);
                    }
                }
            }
            // other ends up with at least one block, which Marks needs. The block that matches
            // nothing goes last, so the marks for the real ones are not cut short.
            if (picked.empty() || chance(15)) {
                const std::int32_t at = picked.empty() ? 0 : picked.back().le + 100;
                picked.push_back({at, at + 4, 0, 4, nullptr}); // matches nothing
            }
            for (const auto& b : picked) {
                TBlockList one(TBlock(b.data, b.ps, b.pe, b.ls));
                other.Insert(one, b.ls, true, TInsertMode::StartsAt);
            }
            const bool shift = chance(50);
            op << "Delete(other of " << picked.size() << " blocks, " << shift << ")";
            const auto otherBlocks = Snapshot(other);
            std::vector<bool> marked = before.empty() ? std::vector<bool>{} : Marks(before, otherBlocks);
            list.Delete(other, shift);
            RemoveBlocks(model, before, marked, shift);
            ++counts[4];
        } else {
            // Delete a number of blocks from an iterator's block on.
            const bool shift = chance(50);
            const auto count = static_cast<std::uint32_t>(pick(0, 5));
            if (chance(5)) {
                op << "Delete(foreign iterator)";
                list.Delete(foreign, count, shift);
            } else {
                if (chance(20))
                    walker.First();
                else if (chance(10))
                    walker.Last();
                else
                    walker.Seek(static_cast<std::int32_t>(pick(lo - 10, hi + 10)));
                std::vector<bool> removed(before.size());
                std::size_t k = 0;
                // Turns the walker's node into its index in before, which RemoveBlocks works with;
                // this has to happen before Delete drops the node.
                for (const TBlockListNode* n = list.First(); n && n != walker.Current(); n = n->Next)
                    ++k;
                for (std::uint32_t i = 0; i < count && k + i < before.size(); ++i)
                    removed[k + i] = true;
                op << "Delete(iterator at block " << k << ", " << count << ", " << shift << ")";
                list.Delete(walker, count, shift);
                RemoveBlocks(model, before, removed, shift);
            }
            ++counts[5];
        }

        const std::string problem = Check(list, model);
        ASSERT_EQ(problem, "") << "seed " << seed << " step " << step << ": " << op.str();
        // A release exactly for each source whose count this step brought to 0.
        std::vector<int> expectedCalls, calls(releaseCalls.begin() + static_cast<std::ptrdiff_t>(callsBefore),
                                              releaseCalls.end());
        for (int s = 0; s < SourceCount; ++s) {
            if (countsBefore[s] > 0 && sources[s].ReferenceCount == 0)
                expectedCalls.push_back(s);
        }
        // The order of the releases within one step is not compared; a second call for one source
        // still shows up, as an extra entry.
        std::sort(calls.begin(), calls.end());
        ASSERT_EQ(calls, expectedCalls) << "seed " << seed << " step " << step << ": " << op.str();
        ASSERT_TRUE(boxes.boxes.empty()) << "seed " << seed << " step " << step << ": " << boxes.boxes[0].text;
        ASSERT_TRUE(list.IsNotReleasing());

        // An iterator that only looks on finds the right block wherever it stood.
        const auto after = Snapshot(list);
        const auto s = static_cast<std::int32_t>(pick(lo - 50, hi + 50));
        const TBlockListNode* found = bystander.Seek(s);
        if (after.empty()) {
            ASSERT_EQ(found, nullptr);
        } else {
            // The last block that starts at or before s, or the first block when s lies ahead of
            // them all: with 0-9 and 100-109, 50 and -5 give the first, 100 the second.
            std::size_t expected = 0;
            while (expected + 1 < after.size() && after[expected + 1].ls <= s)
                ++expected;
            ASSERT_NE(found, nullptr);
            ASSERT_EQ(TBounds({found->LogicalStartSample, found->LogicalEndSample, found->PhysicalStartSample,
                               found->PhysicalEndSample, found->Data}),
                      after[expected])
                << "Seek(" << s << ") at step " << step;
        }
    }
    list.Empty();
    for (const auto& source : sources)
        EXPECT_EQ(source.ReferenceCount, 0);
    // The list is local and the pointer is global, so it must not be left pointing at it.
    releasingList = nullptr;
    // Every kind of step ran.
    for (int k = 0; k < 6; ++k)
        EXPECT_GT(counts[k], 10) << "step kind " << k;
}

INSTANTIATE_TEST_SUITE_P(Seeds, TBlockListModelTest, testing::Values(1u, 2u, 3u, 20240607u));

} // namespace

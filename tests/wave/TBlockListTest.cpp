/*
 * Checks a block list, whose blocks lay physical ranges of a source along a logical stream, mostly
 * by editing small lists and comparing them as text. A list counts its sources once Counting has
 * given it a release routine; that routine, TReleaseLog::Routine, records each call and can run a
 * hook that edits or deletes the list from inside its own release. Fill builds lists, Describe
 * gives the text, and Failures takes the reported messages out of the recorded boxes. The log is
 * static, so it is reset around each test, and the two table tests reset it for each case too.
 */
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/TRecordingMessageBox.h"
#include "wave/TBlockList.h"
#include "wave/TBlockListIterator.h"

namespace {

// Stands in for a data source: the list counts it and hands it to the
// release routine, which turns it back.
struct TFakeSource : TCounted {
    explicit TFakeSource(int index) : index(index) {}
    int index = 0;
    static TFakeSource* From(TCounted* counted) { return static_cast<TFakeSource*>(counted); }
    // A list never ends what it counts itself: only its release routine may.
    void LastReferenceGone() override { ADD_FAILURE() << "source " << index << " ended by the list"; }
    // A block over this source: physical start..end at logical start.
    TBlock Block(std::int32_t physicalStart, std::int32_t physicalEnd, std::int32_t logicalStart)
    {
        return TBlock(this, physicalStart, physicalEnd, logicalStart, &ReferenceCount);
    }
};

// The release routine the tests install. Records every call; runs the hook,
// if any, from inside the call.
struct TReleaseLog {
    struct TCall {
        TFakeSource* source;
        std::int32_t countAtCall;
        bool listWasReleasing;
    };
    // Static because the routine is a plain function that gets the counted object and nothing
    // else. Reset has to run between tests, or calls and hooks would carry over.
    static inline std::vector<TCall> calls;
    static inline const TBlockList* watched = nullptr; // whose IsNotReleasing to record
    static inline std::function<void(TFakeSource*)> hook;

    static void Routine(TCounted* counted)
    {
        TFakeSource* source = TFakeSource::From(counted);
        // Recorded before the hook runs: the hook may release more sources through this same
        // routine, and the calls then still stand in the order they began.
        calls.push_back({source, source->ReferenceCount, watched ? !watched->IsNotReleasing() : false});
        if (hook)
            hook(source);
    }
    static void Reset()
    {
        calls.clear();
        watched = nullptr;
        // The hooks capture locals of a test by reference and must not outlive it.
        hook = nullptr;
    }
};

// "0-99[0-99] 100-899[200-999]": logical start-end [physical start-end] per block.
inline std::string Describe(const TBlockList& list)
{
    // Sources are not shown, so tests that care look at Data or the counts. A negative end gives a
    // double hyphen: -10 to -1 reads -10--1.
    std::string out;
    for (const TBlockListNode* n = list.First(); n; n = n->Next) {
        if (!out.empty())
            out += ' ';
        out += std::to_string(n->LogicalStartSample) + '-' + std::to_string(n->LogicalEndSample) + '[' +
               std::to_string(n->PhysicalStartSample) + '-' + std::to_string(n->PhysicalEndSample) + ']';
    }
    return out;
}

// A list holding exactly these blocks at their own logical positions,
// built the way documents build temporary lists (Insert, shift, each run
// starting at its position).
inline void Fill(TBlockList& list, const std::vector<TBlock>& blocks)
{
    // The blocks must come in rising order without overlap: each insert shifts what lies at or
    // behind its position, so a block given too early in the vector would be moved off its own
    // start. The one-block list takes no reference; in a counting list the reference comes from
    // the insert.
    for (const TBlock& block : blocks) {
        TBlockList one(block);
        list.Insert(one, block.LogicalStartSample, true, TInsertMode::StartsAt);
    }
}

class TBlockListTest : public testing::Test {
protected:
    TRecordingMessageBox boxes;
    TTestApplication application;
    TFakeSource a{0}, b{1}, c{2};

    void SetUp() override { TReleaseLog::Reset(); }
    void TearDown() override { TReleaseLog::Reset(); }

    // The failure texts reported so far, in order.
    std::vector<std::string> Failures() const
    {
        std::vector<std::string> out;
        for (const auto& box : boxes.boxes) {
            // Takes what stands between the first and the last double quote of a box; a text with
            // fewer than two quotes is kept whole.
            const auto open = box.text.find('"');
            const auto close = box.text.rfind('"');
            out.push_back(open == std::string::npos || close <= open ? box.text
                                                                      : box.text.substr(open + 1, close - open - 1));
        }
        return out;
    }

    // Setting the release routine is what turns counting on; a list without one leaves the counts
    // alone. It has to be set before the first block goes in, or that block's reference is missing
    // when it is released.
    static TBlockList& Counting(TBlockList& list) { return list.SetReleaseHandler(&TReleaseLog::Routine); }
};

// Sources of their own for each case of a table: counts never carry over.
struct TSources {
    TFakeSource a{0}, b{1}, c{2};
    TFakeSource& operator[](int index) { return index == 0 ? a : index == 1 ? b : c; }
};

// A block of a table: source 0, 1 or 2, physical start..end at logical start.
struct TSpan {
    // Names its source by index because the tables exist before the sources of a case do; Blocks
    // looks the index up.
    int source;
    std::int32_t physicalStart, physicalEnd, logicalStart;
};

inline std::vector<TBlock> Blocks(TSources& sources, const std::vector<TSpan>& spans)
{
    std::vector<TBlock> blocks;
    for (const TSpan& span : spans)
        blocks.push_back(sources[span.source].Block(span.physicalStart, span.physicalEnd, span.logicalStart));
    return blocks;
}

// --- Blocks, lists, iterators ---

TEST_F(TBlockListTest, BlockFromValuesComputesLogicalEnd)
{
    // Both ends are inclusive, so the logical end is 100 + (19 - 10) = 109.
    const TBlock block = a.Block(10, 19, 100);
    EXPECT_EQ(block.LogicalEndSample, 109);
    EXPECT_EQ(block.ReferenceCountAddress, &a.ReferenceCount);
    EXPECT_EQ(TBlock(&a, 0, 0, 0, nullptr).ReferenceCountAddress, nullptr);
    EXPECT_EQ(block.Source(), nullptr); // counted, but no data source
    // Equality looks at the bounds only.
    EXPECT_EQ(a.Block(10, 19, 100), b.Block(10, 19, 100));
    EXPECT_NE(a.Block(10, 19, 100), a.Block(10, 19, 101));
    EXPECT_EQ(block.Length(), 10);
}

TEST_F(TBlockListTest, ListFromOneBlockTakesNoReference)
{
    // A list built from one block can serve as a temporary: it takes no reference and has no
    // release routine, so it leaves the count at 0.
    TBlockList list(a.Block(0, 99, 0));
    EXPECT_EQ(list.NumberOfBlocks(), 1);
    ASSERT_NE(list.First(), nullptr);
    EXPECT_EQ(list.First(), list.Last());
    EXPECT_EQ(list.Cursor(), list.First());
    EXPECT_EQ(list.ReleaseHandler(), nullptr);
    EXPECT_EQ(a.ReferenceCount, 0);
    EXPECT_EQ(list.IsOk(), nullptr);
}

TEST_F(TBlockListTest, AppendKeepsOwnBoundsWhenEmptyAndFollowsTheLastBlockOtherwise)
{
    TBlockList list;
    Counting(list);
    list.Append(a.Block(0, 99, 0));
    EXPECT_EQ(Describe(list), "0-99[0-99]");
    // The block's own start 7777 is not used: the list ends at 99, so the 10 frames go to 100-109.
    list.Append(b.Block(500, 509, 7777));
    EXPECT_EQ(Describe(list), "0-99[0-99] 100-109[500-509]");
    EXPECT_EQ(list.Cursor(), list.Last());
    EXPECT_EQ(list.NumberOfBlocks(), 2);
    EXPECT_EQ(a.ReferenceCount, 1);
    EXPECT_EQ(b.ReferenceCount, 1);
    TBlockList empty;
    empty.Append(a.Block(5, 9, 42));
    EXPECT_EQ(Describe(empty), "42-46[5-9]");
    EXPECT_EQ(a.ReferenceCount, 1); // not counting
    list.Empty();
}

TEST_F(TBlockListTest, SeekFindsTheBlockOrTheBlockBeforeTheGap)
{
    TBlockList list;
    Fill(list, {a.Block(0, 9, 0), a.Block(100, 109, 100)});
    TBlockListIterator it(list);
    // In a gap the block before it is the answer, and the ends of the list catch what lies
    // outside. The same question is put from the first and from the last block, as the answer must
    // not depend on where the iterator stood.
    EXPECT_EQ(it.Seek(50), list.First());
    it.Last();
    EXPECT_EQ(it.Seek(50), list.First());
    EXPECT_EQ(it.Seek(-5), list.First());
    EXPECT_EQ(it.Seek(500), list.Last());
    EXPECT_EQ(it.Seek(105), list.Last());
    EXPECT_EQ(it.Seek(9), list.First());
    EXPECT_EQ(it.Seek(100), list.Last());
    EXPECT_EQ(it.Seek(INT_MIN), list.First());
    EXPECT_EQ(it.Seek(INT_MAX), list.Last());
    TBlockList empty;
    TBlockListIterator none(empty);
    EXPECT_EQ(none.Seek(0), nullptr);
    EXPECT_FALSE(none);
}

TEST_F(TBlockListTest, IteratorSteppingOffEitherEnd)
{
    TBlockList list;
    Fill(list, {a.Block(0, 9, 0), a.Block(10, 19, 10), a.Block(20, 29, 20)});
    TBlockListNode* n1 = list.First();
    TBlockListNode* n3 = list.Last();
    TBlockListIterator it(list);
    EXPECT_EQ(it.Current(), n1);
    EXPECT_EQ(it.Direction(), 0);
    // Postfix returns the node it leaves, prefix the one it reaches. From the last node ++ goes to
    // no node, but Previous still gives n3, and -- leads back to it.
    EXPECT_EQ(it++, n1);
    EXPECT_EQ(it.Direction(), 1);
    EXPECT_EQ(++it, n3);
    EXPECT_EQ(it++, n3);
    EXPECT_FALSE(it);
    EXPECT_EQ(it.Current(), nullptr);
    EXPECT_EQ(it.Previous(), n3);
    EXPECT_EQ(--it, n3); // back onto the last node
    EXPECT_EQ(it.Current(), n3);
    it++;
    EXPECT_EQ(it++, nullptr); // a further ++ leaves it without a node
    EXPECT_EQ(++it, nullptr);
    EXPECT_FALSE(it);

    EXPECT_EQ(it.First(), n1);
    EXPECT_EQ(it--, n1);
    EXPECT_EQ(it.Direction(), 2);
    EXPECT_FALSE(it);
    EXPECT_EQ(it--, nullptr);
    // After stepping off the front, a ++ enters the list again and returns the node it entered,
    // unlike the ++ past the end above, which stays off.
    EXPECT_EQ(it++, n1); // re-enters on the first node
    EXPECT_EQ(it.Current(), n1);
    EXPECT_EQ(it.Last(), n3);
    EXPECT_EQ(it.Previous(), n3);
    EXPECT_EQ(it.NoBlock(), nullptr);
    EXPECT_EQ(it.List(), &list);
}

TEST_F(TBlockListTest, IsOkAcceptsSoundListsOfAnyLength)
{
    TBlockList list;
    EXPECT_EQ(list.IsOk(), nullptr);
    list.Append(a.Block(0, 9, 0));
    EXPECT_EQ(list.IsOk(), nullptr);
    for (int i = 0; i < 20; ++i)
        list.Append(a.Block(0, 9, 0));
    EXPECT_EQ(list.IsOk(), nullptr);
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(TBlockListTest, IsOkNamesEachProblem)
{
    TBlockList list;
    Fill(list, {a.Block(0, 9, 0), a.Block(10, 19, 10), a.Block(20, 29, 20)});
    TBlockListNode* middle = list.First()->Next;

    // Each link or bound is damaged, checked and put back before the next one, so that one problem
    // shows at a time and the list ends up sound.
    middle->Previous = nullptr;
    EXPECT_STREQ(list.IsOk(), "TBlockList::IsOk() detected invalid Previous Link.");
    middle->Previous = list.First();

    middle->LogicalStartSample = -1;
    EXPECT_STREQ(list.IsOk(), "TBlockList::IsOk() detected forward ordering problem in blockList.");
    middle->LogicalStartSample = 10;

    list.First()->Next = nullptr;
    EXPECT_STREQ(list.IsOk(), "TBlockList::IsOk() detected missing blocks in list or circular list problem.");
    list.First()->Next = middle;

    EXPECT_EQ(list.IsOk(), nullptr);
    const std::vector<std::string> expected = {
        "TBlockList::IsOk() detected invalid Previous Link.",
        "TBlockList::IsOk() detected forward ordering problem in blockList.",
        "TBlockList::IsOk() detected missing blocks in list or circular list problem."};
    // A problem is both returned and reported in a message box; the last check, on the repaired
    // list, adds no box.
    EXPECT_EQ(Failures(), expected);
    EXPECT_EQ(boxes.boxes[0].caption, "Sonival: Exception raised ");
}

TEST_F(TBlockListTest, DestroyingACountingListKeepsEveryCount)
{
    {
        TBlockList list;
        Counting(list);
        TBlockList src(a.Block(0, 99, 0));
        list.Insert(src, 0, true, TInsertMode::StartsAt);
        list.Append(b.Block(0, 9, 0));
        EXPECT_EQ(a.ReferenceCount, 1);
        EXPECT_EQ(b.ReferenceCount, 1);
    }
    // Going out of scope gives no reference back and calls no release routine. Whoever wants the
    // counts down must empty the list while it still exists.
    EXPECT_EQ(a.ReferenceCount, 1);
    EXPECT_EQ(b.ReferenceCount, 1);
    EXPECT_TRUE(TReleaseLog::calls.empty());
}

TEST_F(TBlockListTest, AssignCopiesAndCompares)
{
    TBlockList src;
    Fill(src, {a.Block(0, 9, 0), b.Block(100, 109, 20)});
    TBlockList list;
    Counting(list);
    list.Assign(src);
    EXPECT_EQ(Describe(list), Describe(src));
    EXPECT_TRUE(list == src);
    EXPECT_FALSE(list != src);
    EXPECT_EQ(list.NumberOfBlocks(), 2);
    EXPECT_EQ(list.Cursor(), nullptr);
    EXPECT_EQ(a.ReferenceCount, 1);
    EXPECT_EQ(b.ReferenceCount, 1);
    // Assigning a list to itself must not empty it before the copy is made.
    list.Assign(list);
    EXPECT_EQ(list.NumberOfBlocks(), 2);
    list.Last()->LogicalEndSample += 1;
    EXPECT_TRUE(list != src);
    list.Last()->LogicalEndSample -= 1;
    TBlockList one(a.Block(0, 9, 0));
    EXPECT_TRUE(list != one);
    TBlockList e1, e2;
    EXPECT_TRUE(e1 == e2);
    list.Empty();
    EXPECT_EQ(a.ReferenceCount, 0);
}

// --- Delete ---

// A range deleted from a list, step by step: with shift the blocks behind
// move up, without it they stay in place; an empty range, a gap or a range
// outside the list change nothing but the shift.
TEST_F(TBlockListTest, DeleteARange)
{
    struct TStep {
        std::int32_t from, to;
        bool shift;
        const char* expected;
    };
    struct TCase {
        const char* name;
        std::vector<TSpan> blocks;
        bool counting;
        std::vector<TStep> steps;
        std::function<void(TBlockList&, TSources&)> then; // what else holds afterwards
    };
    // The steps of a case run in turn on the same list, so each expected text builds on the one
    // before. In the case across two blocks, deleting 99..150 takes 52 positions: the first block
    // keeps 0-98, the second loses 51 frames, so it starts at physical 551 and at logical 151 - 52
    // = 99. A range ahead of the list still moves it: deleting -20..-11 brings 0 to -10.
    const TCase cases[] = {
        {"inside one block with shift",
         {{0, 0, 999, 0}},
         true,
         {{100, 199, true, "0-99[0-99] 100-899[200-999]"}},
         [](TBlockList& list, TSources& s) {
             // The cut leaves two blocks over one source. Empty gives both references back, but
             // the release routine is called once, when the count reaches 0.
             EXPECT_EQ(list.NumberOfBlocks(), 2);
             EXPECT_EQ(s.a.ReferenceCount, 2); // the split took one
             EXPECT_EQ(list.Cursor(), nullptr);
             list.Empty();
             EXPECT_EQ(s.a.ReferenceCount, 0);
             ASSERT_EQ(TReleaseLog::calls.size(), 1u);
         }},
        {"inside one block without shift",
         {{0, 0, 999, 0}},
         true,
         {{100, 199, false, "0-99[0-99] 200-999[200-999]"}},
         [](TBlockList& list, TSources&) {
             EXPECT_EQ(list.IsOk(), nullptr);
             list.Empty();
         }},
        {"the front and back of one block",
         {{0, 0, 999, 0}},
         false,
         {{0, 9, false, "10-999[10-999]"}, {990, 999, true, "10-989[10-989]"}, {10, 19, true, "10-979[20-989]"}},
         nullptr},
        {"across two blocks",
         {{0, 0, 99, 0}, {1, 500, 599, 100}},
         false,
         {{99, 150, true, "0-98[0-98] 99-147[551-599]"}},
         nullptr},
        {"one whole block with shift",
         {{0, 0, 9, 0}, {1, 0, 9, 10}, {2, 0, 9, 30}},
         true,
         {{10, 19, true, "0-9[0-9] 20-29[0-9]"}},
         [](TBlockList& list, TSources& s) {
             // The deleted block was the last one over b, so its source is released at once. c
             // moves from 30 to 20, by the 10 deleted positions alone, and the gap ahead of it
             // stays.
             EXPECT_EQ(s.b.ReferenceCount, 0);
             ASSERT_EQ(TReleaseLog::calls.size(), 1u);
             EXPECT_EQ(TReleaseLog::calls[0].source, &s.b);
             list.Delete(0, 9, false);
             EXPECT_EQ(Describe(list), "20-29[0-9]");
             list.Empty();
         }},
        {"many blocks from the range start",
         {{0, 0, 9, 0}, {0, 10, 19, 10}, {0, 20, 29, 20}, {0, 30, 39, 30}},
         false,
         {{10, 34, true, "0-9[0-9] 10-14[35-39]"}},
         nullptr},
        {"many blocks across gaps, then off the end: nothing to shift",
         {{0, 0, 9, 0}, {0, 20, 29, 20}, {0, 40, 49, 40}},
         false,
         {{15, 45, false, "0-9[0-9] 46-49[46-49]"}, {12, 100, true, "0-9[0-9]"}},
         nullptr},
        {"an empty range, a gap, past the end, before the start",
         {{0, 0, 9, 0}, {0, 20, 29, 20}},
         false,
         {{5, 3, true, "0-9[0-9] 20-29[20-29]"},
          {12, 14, true, "0-9[0-9] 17-26[20-29]"},
          {100, 200, true, "0-9[0-9] 17-26[20-29]"},
          {-20, -11, true, "-10--1[0-9] 7-16[20-29]"}},
         [this](TBlockList&, TSources&) { EXPECT_TRUE(boxes.boxes.empty()); }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TReleaseLog::Reset();
        TSources sources;
        TBlockList list;
        if (c.counting)
            Counting(list);
        Fill(list, Blocks(sources, c.blocks));
        for (const TStep& step : c.steps) {
            list.Delete(step.from, step.to, step.shift);
            EXPECT_EQ(Describe(list), step.expected);
        }
        if (c.then)
            c.then(list, sources);
    }
}

TEST_F(TBlockListTest, DeleteOfOtherListsBlocks)
{
    TBlockList list;
    Counting(list);
    Fill(list, {a.Block(0, 9, 0), b.Block(0, 9, 10), c.Block(0, 9, 25)});
    TBlockList other(TBlock(nullptr, 0, 9, 10)); // the middle block's bounds
    // A match needs equal bounds, not the same source: this block has none and still takes out b.
    // Unlike in a range delete, the block takes the gap behind it along, so c moves from 25 to 10.
    list.Delete(other, true);
    EXPECT_EQ(Describe(list), "0-9[0-9] 10-19[0-9]");
    EXPECT_EQ(b.ReferenceCount, 0);
    EXPECT_EQ(list.Cursor(), nullptr);
    list.Empty();

    Fill(list, {a.Block(0, 9, 0), b.Block(0, 9, 10), c.Block(0, 9, 25)});
    TBlockList both;
    Fill(both, {a.Block(0, 9, 0), c.Block(0, 9, 25)});
    list.Delete(both, false);
    EXPECT_EQ(Describe(list), "10-19[0-9]");
    TBlockList nomatch(a.Block(0, 9, 3));
    list.Delete(nomatch, true);
    EXPECT_EQ(Describe(list), "10-19[0-9]");
    TBlockList none;
    list.Delete(none, true);
    // Here the list being changed is also the one it is compared with, so dropping a node must not
    // upset the matching of the rest.
    list.Delete(list, true); // every block matches itself
    EXPECT_EQ(list.NumberOfBlocks(), 0);
    EXPECT_EQ(list.IsOk(), nullptr);
    EXPECT_EQ(a.ReferenceCount + b.ReferenceCount + c.ReferenceCount, 0);
}

TEST_F(TBlockListTest, DeleteFromAnIterator)
{
    TBlockList list;
    Counting(list);
    Fill(list, {a.Block(0, 9, 0), b.Block(0, 9, 10), c.Block(0, 9, 30)});
    TBlockListIterator it(list);
    // Starts at the first block, where a new iterator stands. c moves from 30 to 0, as b takes the
    // gap 20..29 along.
    list.Delete(it, 2, true);
    EXPECT_EQ(Describe(list), "0-9[0-9]");
    EXPECT_EQ(list.First()->Data, &c);
    EXPECT_EQ(it.Current(), nullptr); // its node went; the caller positions it again
    EXPECT_EQ(it.Seek(0), list.First());
    EXPECT_EQ(a.ReferenceCount + b.ReferenceCount, 0);
    list.Delete(it, 0, true);
    TBlockList other;
    TBlockListIterator foreign(other);
    list.Delete(foreign, 1, true);
    EXPECT_EQ(list.NumberOfBlocks(), 1);
    list.Delete(it, 5, false); // more than there are
    EXPECT_EQ(list.NumberOfBlocks(), 0);
    EXPECT_EQ(c.ReferenceCount, 0);

    Fill(list, {a.Block(0, 9, 0), b.Block(0, 9, 10), c.Block(0, 9, 30)});
    it.Seek(12);
    list.Delete(it, 1, false);
    EXPECT_EQ(Describe(list), "0-9[0-9] 30-39[0-9]");
    list.Empty();
}

TEST_F(TBlockListTest, EmptyReleasesEveryBlockInOrder)
{
    TBlockList list;
    Counting(list);
    // a is held twice, so it is released after b: its count goes to 1 at the first block and to 0
    // at the third. The silence block has no count to give back.
    Fill(list, {a.Block(0, 9, 0), b.Block(0, 9, 10), a.Block(20, 29, 20), TBlock(nullptr, 0, 4, 30)});
    EXPECT_EQ(a.ReferenceCount, 2);
    TReleaseLog::watched = &list;
    list.Empty();
    EXPECT_EQ(list.NumberOfBlocks(), 0);
    EXPECT_EQ(list.First(), nullptr);
    EXPECT_EQ(list.Last(), nullptr);
    EXPECT_EQ(list.Cursor(), nullptr);
    ASSERT_EQ(TReleaseLog::calls.size(), 2u);
    EXPECT_EQ(TReleaseLog::calls[0].source, &b);
    EXPECT_EQ(TReleaseLog::calls[1].source, &a);
    for (const auto& call : TReleaseLog::calls) {
        // The routine is called once the count is down to 0 and while the list still reports that
        // it is releasing.
        EXPECT_EQ(call.countAtCall, 0);
        EXPECT_TRUE(call.listWasReleasing);
    }
    EXPECT_TRUE(list.IsNotReleasing());
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(TBlockListTest, ReleaseOfACountAlreadyAtZeroIsReportedAndLeftAlone)
{
    TBlockList list;
    Counting(list);
    auto refill = [&] {
        Fill(list, {a.Block(0, 9, 0), b.Block(0, 9, 10)});
        // Sets the counts behind the list's back, so that they no longer match the references it
        // holds. A count of 0 or less must be reported, not lowered further and not released,
        // while the block is still taken out.
        a.ReferenceCount = 0;
        b.ReferenceCount = -3;
    };
    refill();
    list.Delete(0, 19, true);
    refill();
    TBlockList copy;
    copy.Assign(list);
    list.Delete(copy, true);
    refill();
    TBlockListIterator it(list);
    list.Delete(it, 2, true);
    refill();
    list.Empty();
    // Two blocks by four ways of removing them give eight messages, and each names the method it
    // came from.
    const std::vector<std::string> expected = {
        "TBlockList::Delete(first, last, shift) ReferenceCount <= 0",
        "TBlockList::Delete(first, last, shift) ReferenceCount <= 0",
        "TBlockList::Delete(list, shift) ReferenceCount <= 0",
        "TBlockList::Delete(list, shift) ReferenceCount <= 0",
        "TBlockList::Delete(iterator, count, shift) ReferenceCount <= 0",
        "TBlockList::Delete(iterator, count, shift) ReferenceCount <= 0",
        "TBlockList::Empty() ReferenceCount <= 0",
        "TBlockList::Empty() ReferenceCount <= 0"};
    EXPECT_EQ(Failures(), expected);
    EXPECT_NE(boxes.boxes[0].text.find("Sorry, Internal failure"), std::string::npos);
    EXPECT_EQ(a.ReferenceCount, 0);
    EXPECT_EQ(b.ReferenceCount, -3);
    EXPECT_TRUE(TReleaseLog::calls.empty());
    EXPECT_EQ(list.NumberOfBlocks(), 0);
}

TEST_F(TBlockListTest, ATakenReferenceWrapsAtTheLimitOfTheCount)
{
    TBlockList list;
    Counting(list);
    // Adding 1 to INT_MAX must go to INT_MIN by 32-bit wrap and not by signed overflow, which is
    // undefined.
    a.ReferenceCount = INT_MAX;
    list.Append(a.Block(0, 9, 0));
    EXPECT_EQ(a.ReferenceCount, INT_MIN);
    a.ReferenceCount = 1;
    list.Empty();
    EXPECT_EQ(a.ReferenceCount, 0);
    ASSERT_EQ(TReleaseLog::calls.size(), 1u);
    EXPECT_TRUE(boxes.boxes.empty());
}

// --- Insert ---

// Another list inserted at a position, step by step. A run that starts at the
// position splits the block there and pushes the rest later; one that ends
// before it pushes the front earlier. Without shift the
// other blocks stay in place; a gap inside the inserted list counts.
TEST_F(TBlockListTest, InsertAList)
{
    struct TStep {
        std::int32_t position;
        bool shift;
        TInsertMode mode;
        const char* expected;
    };
    struct TCase {
        const char* name;
        std::vector<TSpan> blocks;
        bool counting;
        std::vector<TSpan> inserted;
        std::vector<TStep> steps;
        std::function<void(TBlockList& list, TBlockList& inserted, TSources&)> then; // what else holds afterwards
    };
    // Inserted blocks keep their distances and not their own starts. In the third case the
    // inserted list starts at 1000 and spans 30 positions with its gap, so at 50 it covers 50-59
    // and 70-79; the second step, with shift, moves all from 50 on by 30, and 100 becomes 130.
    // Without shift nothing stops blocks from sharing positions: after the second step of the
    // second case two runs lie at 40-49. The caller has to choose a free range.
    const TCase cases[] = {
        {"a run starting at the position splits the block there",
         {{0, 0, 99, 0}},
         true,
         {{1, 0, 9, 0}},
         {{50, true, TInsertMode::StartsAt, "0-49[0-49] 50-59[0-9] 60-109[50-99]"}},
         [](TBlockList& list, TBlockList& inserted, TSources& s) {
             // The cursor ends on the inserted block. The split leaves two blocks over a, each
             // with a reference.
             EXPECT_EQ(list.Cursor(), list.First()->Next);
             EXPECT_EQ(s.a.ReferenceCount, 2);
             EXPECT_EQ(s.b.ReferenceCount, 1);
             EXPECT_EQ(list.IsOk(), nullptr);
             EXPECT_EQ(inserted.NumberOfBlocks(), 1); // the inserted list is never changed
             list.Empty();
         }},
        {"a run ending before the position pushes the front earlier",
         {{0, 0, 99, 0}},
         false,
         {{1, 0, 9, 0}},
         {{50, true, TInsertMode::EndsBefore, "-10-39[0-49] 40-49[0-9] 50-99[50-99]"},
          {50, false, TInsertMode::EndsBefore, "-10-39[0-49] 40-49[0-9] 40-49[0-9] 50-99[50-99]"}},
         [](TBlockList& list, TBlockList&, TSources&) { EXPECT_EQ(list.IsOk(), nullptr); }},
        {"without shift the other blocks stay in place",
         {{0, 0, 9, 0}, {0, 100, 109, 100}},
         false,
         {{1, 0, 9, 1000}, {1, 20, 29, 1020}},
         {{50, false, TInsertMode::StartsAt, "0-9[0-9] 50-59[0-9] 70-79[20-29] 100-109[100-109]"},
          {50, true, TInsertMode::StartsAt, "0-9[0-9] 50-59[0-9] 70-79[20-29] 80-89[0-9] 100-109[20-29] 130-139[100-109]"}},
         [](TBlockList& list, TBlockList&, TSources&) { EXPECT_EQ(list.IsOk(), nullptr); }},
        {"into an empty list and past the end",
         {},
         false,
         {{1, 0, 9, 77}},
         {{200, true, TInsertMode::StartsAt, "200-209[0-9]"},
          {500, true, TInsertMode::StartsAt, "200-209[0-9] 500-509[0-9]"},
          {1000, true, TInsertMode::EndsBefore, "190-199[0-9] 490-499[0-9] 990-999[0-9]"}},
         [](TBlockList& list, TBlockList&, TSources&) {
             TBlockList empty;
             list.Insert(empty, 5, true, TInsertMode::StartsAt);
             EXPECT_EQ(list.NumberOfBlocks(), 3);
         }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TReleaseLog::Reset();
        TSources sources;
        TBlockList list;
        if (c.counting)
            Counting(list);
        Fill(list, Blocks(sources, c.blocks));
        TBlockList inserted;
        Fill(inserted, Blocks(sources, c.inserted));
        for (const TStep& step : c.steps) {
            list.Insert(inserted, step.position, step.shift, step.mode);
            EXPECT_EQ(Describe(list), step.expected);
        }
        if (c.then)
            c.then(list, inserted, sources);
    }
}

TEST_F(TBlockListTest, InsertThreeBlocksBehindTheLastLinksEveryPrevious)
{
    TBlockList list;
    Fill(list, {a.Block(0, 9, 0), a.Block(10, 19, 10)});
    TBlockList src;
    Fill(src, {b.Block(0, 9, 0), b.Block(10, 19, 10), b.Block(20, 29, 20)});
    TBlockListIterator it(list);
    it.Last();
    list.InsertAfter(src, it, true, TInsertMode::StartsAt);
    EXPECT_EQ(Describe(list), "0-9[0-9] 10-19[10-19] 20-29[0-9] 30-39[10-19] 40-49[20-29]");
    EXPECT_EQ(list.IsOk(), nullptr);
    EXPECT_EQ(list.NumberOfBlocks(), 5);
    EXPECT_EQ(list.Cursor(), list.Last());
    int count = 0;
    // Describe follows Next, so the backward links need a walk of their own: a missing Previous
    // would end it before five.
    for (TBlockListNode* n = list.Last(); n; n = n->Previous)
        ++count;
    EXPECT_EQ(count, 5);
}

TEST_F(TBlockListTest, InsertBeforeAndAfterAnIteratorsBlock)
{
    TBlockList list;
    Fill(list, {a.Block(0, 9, 0), a.Block(10, 19, 10)});
    TBlockList src(b.Block(0, 4, 0));
    TBlockListIterator it(list);
    // The run of 5 starts at the block's own start 0 and moves that block and the one behind it to
    // 5 and 15.
    list.InsertBefore(src, it, true, TInsertMode::StartsAt);
    EXPECT_EQ(Describe(list), "0-4[0-4] 5-14[0-9] 15-24[10-19]");
    EXPECT_EQ(list.First()->Next->Previous, list.First());
    it.Seek(15);
    list.InsertAfter(src, it, true, TInsertMode::StartsAt);
    EXPECT_EQ(Describe(list), "0-4[0-4] 5-14[0-9] 15-24[10-19] 25-29[0-4]");
    it.Seek(5);
    // After the block 5-14 with EndsBefore means up to 14: the run takes 10-14, the block and what
    // lies ahead of it move 5 earlier, and the blocks from 15 on stay.
    list.InsertAfter(src, it, true, TInsertMode::EndsBefore);
    EXPECT_EQ(Describe(list), "-5--1[0-4] 0-9[0-9] 10-14[0-4] 15-24[10-19] 25-29[0-4]");
    EXPECT_EQ(list.IsOk(), nullptr);
}

TEST_F(TBlockListTest, InsertionFailuresAreReportedAndChangeNothing)
{
    TBlockList list;
    Fill(list, {a.Block(0, 9, 0)});
    TBlockList src(b.Block(0, 4, 0));
    TBlockListIterator it(list);
    it--; // off the front: no current node
    list.InsertAfter(src, it, true, TInsertMode::StartsAt);
    list.InsertBefore(src, it, true, TInsertMode::StartsAt);
    TBlockList other;
    Fill(other, {a.Block(0, 9, 0)});
    // Stands on a block, so the failure is about the list it belongs to and not about a missing
    // current node.
    TBlockListIterator foreign(other);
    list.InsertAfter(src, foreign, true, TInsertMode::StartsAt);
    list.InsertBefore(src, foreign, true, TInsertMode::StartsAt);
    // InsertBlocks is called directly here with no current node, which it refuses while the list
    // has blocks.
    list.InsertBlocks(src, 0, nullptr, true, TInsertMode::StartsAt, true);
    const std::vector<std::string> expected = {
        "TBlockList::InsertAfter(...)\n after == NULL.",
        "TBlockList::InsertBefore(...)\n before.Current() == NULL.",
        "TBlockList::InsertAfter(...)\n after is not related to this list.",
        "TBlockList::InsertBefore(...)\n before is not related to this list.",
        "TBlockList::InsertBlocks() \ncurrent == NULL for non empty list."};
    EXPECT_EQ(Failures(), expected);
    EXPECT_EQ(Describe(list), "0-9[0-9]");
}

TEST_F(TBlockListTest, InsertingAListIntoItselfInsertsWhatItHeld)
{
    TBlockList list;
    Counting(list);
    Fill(list, {a.Block(0, 9, 0), b.Block(0, 9, 10)});
    // The inserted list changes during the insert, so what goes in is settled by what it held at
    // the start. Its 20 positions go in at 10: a stays at 0-9, the copies take 10-29, and b moves
    // to 30-39.
    list.Insert(list, 10, true, TInsertMode::StartsAt);
    EXPECT_EQ(Describe(list), "0-9[0-9] 10-19[0-9] 20-29[0-9] 30-39[0-9]");
    TBlockListIterator it(list);
    list.InsertAfter(list, it, true, TInsertMode::StartsAt);
    EXPECT_EQ(list.NumberOfBlocks(), 8);
    EXPECT_EQ(list.IsOk(), nullptr);
    EXPECT_EQ(a.ReferenceCount, 4);
    EXPECT_EQ(b.ReferenceCount, 4);
    list.Empty();
}

TEST_F(TBlockListTest, SilenceBlocksTakeNoReference)
{
    TBlockList list;
    Counting(list);
    // Has a count address but no source; neither the insert, nor the split that the second insert
    // makes at 5, may touch a's count.
    TBlockList src(TBlock(nullptr, 0, 9, 0, &a.ReferenceCount));
    list.Insert(src, 0, true, TInsertMode::StartsAt);
    list.Insert(src, 5, true, TInsertMode::StartsAt);
    EXPECT_EQ(a.ReferenceCount, 0);
    list.Empty();
    EXPECT_TRUE(boxes.boxes.empty());
}

// --- Release routine re-entry, iterators and dropped nodes ---

TEST_F(TBlockListTest, ReleaseRoutineMayEmptyTheListItIsCalledFrom)
{
    TBlockList list;
    Counting(list);
    Fill(list, {a.Block(0, 9, 0), b.Block(0, 9, 10), c.Block(0, 9, 20), a.Block(10, 19, 30)});
    // Deleting b empties the list from within. That lowers a twice and c once, so the routine is
    // called for b, c and a; the outer Delete then has to finish on a list whose nodes are gone.
    TReleaseLog::hook = [&](TFakeSource* source) {
        if (source == &b)
            list.Empty(); // as a document destroyed by its own release empties its list
    };
    list.Delete(10, 19, true);
    EXPECT_EQ(list.NumberOfBlocks(), 0);
    EXPECT_EQ(list.IsOk(), nullptr);
    EXPECT_EQ(a.ReferenceCount + b.ReferenceCount + c.ReferenceCount, 0);
    EXPECT_EQ(TReleaseLog::calls.size(), 3u);
    EXPECT_TRUE(list.IsNotReleasing());
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(TBlockListTest, ReleaseRoutineMayDestroyTheListItIsCalledFrom)
{
    // On the heap so that the hook can delete it while its own Empty is running. After such a call
    // Empty may not read the list again.
    auto* list = new TBlockList;
    Counting(*list);
    Fill(*list, {a.Block(0, 9, 0), b.Block(0, 9, 10), c.Block(0, 9, 20)});
    TBlockListIterator it(*list);
    TReleaseLog::hook = [&](TFakeSource* source) {
        if (source == &a) {
            EXPECT_FALSE(list->IsNotReleasing());
            delete list;
            list = nullptr;
        }
    };
    list->Empty(); // goes on releasing b and c after the list is gone
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(TReleaseLog::calls.size(), 3u);
    EXPECT_EQ(a.ReferenceCount + b.ReferenceCount + c.ReferenceCount, 0);
    // An iterator that outlives its list loses it and answers null from then on, instead of
    // reaching into freed nodes.
    EXPECT_EQ(it.List(), nullptr);
    EXPECT_EQ(it.Seek(5), nullptr);
    EXPECT_EQ(it.First(), nullptr);
    EXPECT_EQ(it++, nullptr);
}

TEST_F(TBlockListTest, ReleaseRoutineMayEditTheListDuringADelete)
{
    TBlockList list;
    Counting(list);
    Fill(list, {a.Block(0, 9, 0), b.Block(0, 9, 10), c.Block(0, 9, 20)});
    TReleaseLog::hook = [&](TFakeSource* source) {
        if (source == &b) {
            TBlockList more(c.Block(100, 109, 0));
            // The insert at 0 moves a to 10-19, and the delete below cuts 15-17 out of it. The
            // outer delete has to shift c by its 10 positions just once: 20 + 10 - 3 - 10 = 17,
            // where c ends up.
            list.Insert(more, 0, true, TInsertMode::StartsAt);
            list.Delete(15, 17, true);
        }
    };
    list.Delete(10, 19, true);
    EXPECT_EQ(Describe(list), "0-9[100-109] 10-14[0-4] 15-16[8-9] 17-26[0-9]");
    EXPECT_EQ(a.ReferenceCount, 2);
    EXPECT_EQ(list.IsOk(), nullptr);
    EXPECT_EQ(c.ReferenceCount, 2);
    list.Empty();
}

TEST_F(TBlockListTest, IteratorsOnDroppedNodesAreMovedOff)
{
    TBlockList list;
    Fill(list, {a.Block(0, 9, 0), a.Block(10, 19, 10), a.Block(20, 29, 20), a.Block(30, 39, 30)});
    TBlockListIterator onSecond(list), onThird(list), pastEnd(list);
    onSecond.Seek(15);
    onThird.Seek(25);
    pastEnd.Last();
    pastEnd++;
    list.Delete(10, 29, true);
    // The delete drops both their nodes, so the iterators are left on none, but they stay tied to
    // the list and Seek sets them again.
    EXPECT_EQ(onSecond.Current(), nullptr);
    EXPECT_EQ(onThird.Current(), nullptr);
    EXPECT_EQ(onSecond.Seek(12), list.Last());
    EXPECT_EQ(onThird.Seek(3), list.First());
    EXPECT_EQ(--pastEnd, list.Last()); // untouched: its node stayed
    list.Empty();
    EXPECT_EQ(onSecond.Current(), nullptr);
    EXPECT_EQ(onSecond.Seek(0), nullptr);
    Fill(list, {a.Block(0, 9, 0)});
    EXPECT_EQ(onSecond.Seek(100), list.First());
    TBlockListIterator copy(onSecond);
    EXPECT_EQ(copy.Current(), list.First());
    // The copy stands on the same node as onSecond; dropping that node must clear both.
    list.Delete(copy, 1, true);
    EXPECT_EQ(onSecond.Current(), nullptr);
}

TEST_F(TBlockListTest, WildPositionsWrapWithoutOverflow)
{
    TBlockList list;
    Fill(list, {a.Block(0, 99, 0)});
    list.Delete(INT_MIN, INT_MAX, true);
    EXPECT_EQ(list.NumberOfBlocks(), 0);
    TBlockList src(b.Block(0, 9, 0));
    list.Insert(src, INT_MAX - 4, true, TInsertMode::StartsAt);
    EXPECT_EQ(list.First()->LogicalStartSample, INT_MAX - 4);
    // INT_MAX - 4 plus 9 is 5 past INT_MAX, which wraps to INT_MIN + 4.
    EXPECT_EQ(list.First()->LogicalEndSample, INT_MIN + 4); // 32-bit wrap
    list.Insert(src, INT_MIN, true, TInsertMode::EndsBefore);
    // A physical range of 2^32 frames, whose length wraps to 0 in 32 bits.
    list.Append(b.Block(INT_MIN, INT_MAX, 0));
    list.Delete(INT_MIN, INT_MAX, false);
    list.Delete(INT_MAX, INT_MAX, true);
    list.Delete(INT_MIN, INT_MIN, true);
    TBlockList big;
    // Two blocks of 2^31 frames fill the whole 32-bit range: INT_MIN to -1 and 0 to INT_MAX.
    // Deleting the first with shift moves the other by 2^31, one more than a 32-bit int holds.
    big.Append(b.Block(0, INT_MAX, INT_MIN));
    big.Append(b.Block(0, INT_MAX, 0));
    TBlockListIterator it(big);
    big.Delete(it, 1, true);
    big.Insert(src, 0, true, TInsertMode::StartsAt);
    big.Insert(src, 0, true, TInsertMode::EndsBefore);
    big.Delete(1, 0x7fff0000, true);
    SUCCEED(); // the sanitizer build reports any signed overflow
}

} // namespace

/*
 * Exercises copy, paste and emptying of the clipboard against an in-memory store, so a test can
 * look at a record's bytes, alter them or let another program take over. A copy describes blocks
 * by the handle of their source instead of carrying samples, and it holds references on that
 * source until the record is given up. Reference counts are therefore the main evidence: an opened
 * one-block file stands at 2, and a copy of one block raises it to 3. TheClipboard is shared
 * between documents, so what one document copies, another pastes or displaces.
 */
#include <gtest/gtest.h>

#include "support/ClipboardFixture.h"

namespace {

using TClipboardTest = TClipboardFixture;

// Uses EXPECT because gtest's ASSERT macros need a function returning void. The contents are read
// regardless, so call this just after a copy that succeeded.
TClipboardRecord RecordOnTheClipboard(TMemoryClipboardStore& store)
{
    EXPECT_TRUE(store.contents.has_value());
    EXPECT_EQ(store.contents->first, TClipboard::MimeType);
    return TClipboardRecord(store.contents->second);
}

TEST_F(TClipboardTest, CopyOfThreeBlocksWritesTheirFieldsByHandle)
{
    const TBytes samples = PatternBytes(1000);
    TDocument a = Open(Make("a.wav", {.channels = 2, .rate = 22050, .bits = 16}, PatternBytes(4000)));
    // Later samples keep their positions after such a delete: the second call still names 500-599
    // in the original numbering, and the third block still starts at 600.
    a.primary->BlockList()->Delete(100, 199, false);
    a.primary->BlockList()->Delete(500, 599, false); // blocks 0-99, 200-499, 600-999
    a.view->SetSelection(TTime(), a.view->SampleToTime(999));
    a.view->SelectAll();
    a.view->CopyToClipboard();
    ASSERT_TRUE(boxes.boxes.empty()) << boxes.boxes[0].text;
    const TClipboardRecord record = RecordOnTheClipboard(store);
    // Each entry adds 24 bytes to a fixed 50, so three blocks make 122.
    EXPECT_EQ(record.Bytes().size(), 24u * 3 + 50);
    EXPECT_EQ(record.EntryCount(), 3u);
    EXPECT_EQ(record.InstanceId(), TheClipboard.InstanceId());
    EXPECT_NE(TheClipboard.InstanceId(), 0);
    EXPECT_EQ(record.Format(), a.primary->Format());
    const TBytes& bytes = record.Bytes();
    EXPECT_EQ(bytes[22], 26); // offset of the first entry
    const std::int32_t expected[3][4] = {{0, 99, 0, 99}, {200, 499, 200, 499}, {600, 999, 600, 999}};
    for (std::uint32_t i = 0; i < 3; ++i) {
        TBlock block;
        ASSERT_TRUE(record.Entry(i, block));
        EXPECT_EQ(block.Data, a.primary->Source());
        EXPECT_EQ(block.ReferenceCountAddress, &a.primary->Source()->ReferenceCount);
        // Equality covers the bounds and not the source: this entry's Data is set, yet it equals a
        // block built with nullptr. That is why Data has its own check above.
        EXPECT_EQ(block, TBlock(nullptr, expected[i][0], expected[i][1], expected[i][2]));
    }
    // Three blocks put the count at 4 before the copy, and the record adds one reference per
    // entry. Emptying must take back exactly those three.
    EXPECT_EQ(a.primary->Source()->ReferenceCount, 7);
    TheClipboard.Empty();
    EXPECT_EQ(a.primary->Source()->ReferenceCount, 4);
    EXPECT_FALSE(store.contents.has_value());
    a.Close();
}

TEST_F(TClipboardTest, RecordOfAnotherInstanceIsRefusedUntouched)
{
    TDocument a = Open(Make("a.wav", {}, PatternBytes(100)));
    a.view->SelectAll();
    a.view->CopyToClipboard();
    const TBytes ours = store.contents->second;
    TBytes foreign = ours;
    // The record begins with the instance's identifier, and XOR with a nonzero value is certain to
    // change it. Assigning the store directly goes round TheClipboard, so the reference taken by
    // the copy stays counted.
    foreign[0] ^= 0x5A; // another program wrote it
    store.contents->second = foreign;

    EXPECT_FALSE(TheClipboard.IsOwnData());
    EXPECT_EQ(boxes.boxes.back().caption, "Sonival 1.1: Warning #111");
    EXPECT_EQ(boxes.boxes.back().text,
              "Copying of data between multiple instances of Sonival is not supported in this version.  ");
    TDocument b = New();
    EXPECT_FALSE(b.view->Paste(false));
    EXPECT_EQ(b.primary->NumberOfSamples(), 0u);
    EXPECT_EQ(store.contents->second, foreign);
    // Told once per record, however often the menu or Paste looks again;
    // another record of another program is told again.
    const std::size_t told = boxes.boxes.size();
    EXPECT_FALSE(TheClipboard.IsOwnData());
    EXPECT_EQ(boxes.boxes.size(), told);
    // A further changed identifier byte makes this a different foreign record, so exactly one more
    // warning is due.
    store.contents->second[1] ^= 0x33;
    EXPECT_FALSE(TheClipboard.IsOwnData());
    ASSERT_EQ(boxes.boxes.size(), told + 1);
    EXPECT_EQ(boxes.boxes.back().caption, "Sonival 1.1: Warning #111");
    store.contents->second = foreign;

    // Emptying gives up nothing of a foreign record but still empties the clipboard.
    EXPECT_EQ(a.primary->Source()->ReferenceCount, 3);
    TheClipboard.Empty();
    EXPECT_EQ(a.primary->Source()->ReferenceCount, 3);
    EXPECT_FALSE(store.contents.has_value());
    // Our own record, put back, still gives its reference up.
    store.contents.emplace(TClipboard::MimeType, ours);
    TheClipboard.Empty();
    EXPECT_EQ(a.primary->Source()->ReferenceCount, 2);
    a.Close();
    b.Close();
}

// Copied markers travel in the record after its entries: in this instance
// they paste as new markers of their own; a record of another instance,
// markers or not, is refused untouched like any other.
TEST_F(TClipboardTest, MarkersTravelInTheRecordAndAnotherInstancesStayUnread)
{
    TDocument a = Open(Make("a.wav", {}, PatternBytes(100)));
    const std::uint32_t point = a.view->AddMarker("cue", 20);
    a.view->AddRegion("loop", 30, 69);
    // The 40 samples from 10 to 49 are copied, and markers are placed relative to sample 10. The
    // cue at 20 arrives at 10; the region 30-69 is cut at 49, so it arrives at 20 with a length of
    // 20.
    a.view->SetSelection(a.view->SampleToTime(10), a.view->SampleToTime(49));
    a.view->CopyToClipboard();
    const TBytes ours = store.contents->second;
    // One block was copied, so whatever exceeds the size for one entry is marker data. Cutting the
    // record back to that size further down yields a record without markers.
    EXPECT_GT(ours.size(), TClipboardRecord::SizeFor(1));

    TDocument b = New();
    ASSERT_TRUE(b.view->Paste(false));
    const std::vector<TMarker> pasted = b.view->Markers();
    ASSERT_EQ(pasted.size(), 2u);
    EXPECT_EQ(pasted[0].Name, "cue");
    EXPECT_EQ(pasted[0].Start, 10);
    EXPECT_EQ(pasted[1].Name, "loop");
    EXPECT_EQ(pasted[1].Start, 20);
    EXPECT_EQ(pasted[1].Length, 20);

    // The same bytes from another instance: nothing of them is taken.
    TBytes foreign = ours;
    foreign[0] ^= 0x5A;
    store.contents->second = foreign;
    TDocument c = New();
    EXPECT_FALSE(c.view->Paste(false));
    EXPECT_TRUE(c.view->Markers().empty());
    EXPECT_EQ(store.contents->second, foreign);
    store.contents->second = ours;
    // A record without markers (as older ones are) still pastes.
    store.contents->second.resize(TClipboardRecord::SizeFor(1));
    ASSERT_TRUE(c.view->Paste(false));
    EXPECT_TRUE(c.view->Markers().empty());
    EXPECT_EQ(c.primary->NumberOfSamples(), 40u);
    // The source document's marker keeps its identifier after its copies were pasted elsewhere.
    EXPECT_EQ(a.view->Markers().front().Id, point);
    store.contents->second = ours;
    a.Close();
    b.Close();
    c.Close();
}

// Each damaged record must be refused by Paste without changing the target, and by Empty without
// touching a reference count. A wrong handle or bound believed here would release samples still in
// use.
TEST_F(TClipboardTest, DamagedRecordsAreNeverRead)
{
    TDocument a = Open(Make("a.wav", {}, PatternBytes(100)));
    a.view->SelectAll();
    a.view->CopyToClipboard();
    const TBytes good = store.contents->second;
    struct TDamage {
        const char* what;
        TBytes bytes;
    };
    TBytes claimsMore = good;
    // Byte 2 belongs to the entry count. The record has room for one entry, so a count of 200
    // would lead a reader far past its end.
    claimsMore[2] = 200;
    TBytes strangeHandle = good;
    strangeHandle[26] ^= 0x40;
    strangeHandle[30] ^= 0x40;
    TBytes badBounds = good;
    badBounds[26 + 12] = 0; // physical end before its start
    badBounds[26 + 13] = 0;
    // The first entry starts at byte 26, so the record cut to 30 bytes ends inside it. The
    // one-byte record ends within the identifier, before the count.
    const TDamage damages[] = {
        {"truncated", TBytes(good.begin(), good.begin() + 30)},
        {"one byte", TBytes(good.begin(), good.begin() + 1)},
        {"count beyond the size", claimsMore},
        {"handle of no source", strangeHandle},
        {"bounds that disagree", badBounds},
    };
    TDocument b = Open(Make("b.wav", {}, PatternBytes(50)));
    for (const TDamage& d : damages) {
        SCOPED_TRACE(d.what);
        // Placed straight into the store, so the reference from the copy of the good record
        // remains and the count stays at 3 through all the passes.
        store.contents.emplace(TClipboard::MimeType, d.bytes);
        b.view->SetSelection(TTime(), TTime());
        EXPECT_FALSE(b.view->Paste(false));
        EXPECT_EQ(b.primary->NumberOfSamples(), 50u);
        EXPECT_EQ(b.primary->BlockList()->NumberOfBlocks(), 1);
        TheClipboard.Empty(); // gives up nothing it cannot trust
        EXPECT_EQ(a.primary->Source()->ReferenceCount, 3);
    }
    // With the intact bytes back, emptying finds the entry valid and drops the count from 3 to 2.
    // This shows that the damage alone held the release back.
    store.contents.emplace(TClipboard::MimeType, good);
    TheClipboard.Empty();
    EXPECT_EQ(a.primary->Source()->ReferenceCount, 2);
    a.Close();
    b.Close();
}

TEST_F(TClipboardTest, EmptyWithOtherProgramsTextDropsNoReferences)
{
    TDocument a = Open(Make("a.wav", {}, PatternBytes(100)));
    store.contents.emplace("text/plain", TBytes{'h', 'i'});
    TheClipboard.Empty();
    EXPECT_FALSE(store.contents.has_value());
    EXPECT_EQ(a.primary->Source()->ReferenceCount, 2);
    EXPECT_TRUE(boxes.boxes.empty());
    a.Close();
}

TEST_F(TClipboardTest, CopyingAgainGivesUpTheFirstRecordAndReleasesOrphans)
{
    TDocument a = Open(Make("a.wav", {}, PatternBytes(100)));
    TDocument b = Open(Make("b.wav", {}, PatternBytes(100)));
    a.view->SetSelection(TTime(), a.view->SampleToTime(50));
    a.view->CopyToClipboard();
    TAlias* aSource = a.primary->Source();
    EXPECT_EQ(aSource->ReferenceCount, 3);
    // Taken while the document is open, because the source can be gone later. From then on the
    // handle is looked up and the old pointer is just compared, not followed.
    const std::uint32_t aHandle = aSource->Handle();
    a.Close(); // orphaned: the clipboard still holds its samples
    EXPECT_EQ(TAlias::FromHandle(aHandle), aSource);
    b.view->SetSelection(TTime(), b.view->SampleToTime(50));
    b.view->CopyToClipboard(); // the first record goes, and A with it
    EXPECT_EQ(TAlias::FromHandle(aHandle), nullptr);
    EXPECT_EQ(b.primary->Source()->ReferenceCount, 3);
    b.Close();
}

// Losing the clipboard to another program must release our references at that moment, not at the
// next copy. TakenByAnotherProgram brings this about, unlike a direct assignment to the store,
// which leaves the counts alone.
TEST_F(TClipboardTest, AnotherOwnerTakingTheClipboardGivesOurRecordsReferencesBackOnce)
{
    TDocument a = Open(Make("a.wav", {}, PatternBytes(100)));
    TDocument b = Open(Make("b.wav", {}, PatternBytes(100)));
    TAlias* aSource = a.primary->Source();
    const std::uint32_t aHandle = aSource->Handle();
    a.view->SetSelection(TTime(), a.view->SampleToTime(50));
    a.view->CopyToClipboard();
    EXPECT_EQ(aSource->ReferenceCount, 3);
    store.TakenByAnotherProgram("text/plain", TBytes{'x'});
    EXPECT_EQ(aSource->ReferenceCount, 2);
    a.Close(); // nothing holds its samples any more
    EXPECT_EQ(TAlias::FromHandle(aHandle), nullptr);

    // Copying still works, and copying over our own record gives the old one up only once.
    TAlias* bSource = b.primary->Source();
    b.view->SetSelection(TTime(), b.view->SampleToTime(50));
    b.view->CopyToClipboard();
    b.view->CopyToClipboard();
    // Still 3 after two copies: the second took one reference and gave up the first record's. A
    // count of 4 would mean a leak, 2 a double release.
    EXPECT_EQ(bSource->ReferenceCount, 3);
    EXPECT_TRUE(TheClipboard.IsOwnData());
    // Another running program copies: its record names the same handle, which is not ours to give up.
    TBytes foreign = store.contents->second;
    foreign[0] ^= 0x5A;
    store.TakenByAnotherProgram(TClipboard::MimeType, foreign);
    // Our own record was displaced, so its reference goes and the count falls from 3 to 2. The
    // foreign record holds the same handle, but displacing or emptying it must not lower the count
    // further, or the open document would lose a reference it still needs.
    EXPECT_EQ(bSource->ReferenceCount, 2);
    store.TakenByAnotherProgram("text/plain", TBytes{'y'});
    EXPECT_EQ(bSource->ReferenceCount, 2);
    TheClipboard.Empty();
    EXPECT_EQ(bSource->ReferenceCount, 2);
    EXPECT_TRUE(boxes.boxes.empty()) << boxes.boxes[0].text;
    b.Close();
}

TEST_F(TClipboardTest, AClipboardThatCannotBeOpenedKeepsNothing)
{
    TDocument a = Open(Make("a.wav", {}, PatternBytes(100)));
    store.refuseOpen = true;
    a.view->SetSelection(TTime(), a.view->SampleToTime(50));
    a.view->CopyToClipboard();
    EXPECT_EQ(owner.Status, 45);
    EXPECT_EQ(boxes.boxes.back().text, "Unable to open clipboard");
    // A copy that fails must leave no reference behind, as there is no record through which it
    // could be given up later.
    EXPECT_EQ(a.primary->Source()->ReferenceCount, 2);
    EXPECT_FALSE(TheClipboard.IsOwnData());
    store.refuseOpen = false;
    a.Close();
}

} // namespace

/*
 * Edits wave documents through their views and checks what copy, cut, paste, delete and silence
 * leave behind. A test usually opens documents over small generated files, selects a sample range,
 * runs the edit, then compares the block layout, the bytes read back or the messages shown. Copied
 * ranges travel through a clipboard record in the fixture's store, which refers to source samples
 * by alias, so reference counts show who still holds a source. Counts taken after a paste or cut
 * follow ForgetHistory, so that they reflect the current blocks and the record.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "support/ClipboardFixture.h"
#include "platform/FileServices.h"
#include "wave/TAlias.h"

namespace {

class TDocumentEditingTest : public TClipboardFixture {
protected:
    // Sets the selection in time units and checks that it converts back to the same sample
    // numbers, so rounding cannot shift a later expectation. Both ends are inclusive: 100 to 199
    // is 100 samples. The asserts end only this helper; the calling test runs on after a failure.
    void Select(TRiffWaveEdit& document, std::int32_t start, std::int32_t end)
    {
        document.SetSelection(document.SampleToTime(start), document.SampleToTime(end));
        ASSERT_EQ(document.SelectionStart(), start);
        ASSERT_EQ(document.SelectionEnd(), end);
    }

    // Turns the stored record into text, one string per entry: logical range, source letter,
    // physical range. An entry without a source shows "-", and one whose source is not in the
    // names list shows "?", so an unexpected alias fails the comparison instead of passing
    // unnoticed. The store must hold a record, because its contents are dereferenced unchecked.
    std::vector<std::string> RecordEntries(const std::vector<std::pair<TAlias*, char>>& names)
    {
        std::vector<std::string> out;
        const TClipboardRecord record(store.contents->second);
        for (std::uint32_t i = 0; i < record.EntryCount(); ++i) {
            TBlock b;
            EXPECT_TRUE(record.Entry(i, b));
            char name = b.Data ? '?' : '-';
            for (const auto& [alias, letter] : names)
                if (b.Data && alias == b.Data)
                    name = letter;
            out.push_back(std::to_string(b.LogicalStartSample) + "-" + std::to_string(b.LogicalEndSample) + " [" +
                          name + " " + std::to_string(b.PhysicalStartSample) + "-" +
                          std::to_string(b.PhysicalEndSample) + "]");
        }
        return out;
    }
};

TEST_F(TDocumentEditingTest, CopyKeepsTheRangeAndItsGaps)
{
    TDocument a = Open(Make("a.wav", {}, PatternBytes(1000)));
    TAlias* A = a.primary->Source();
    Select(*a.view, 100, 199);
    a.view->CopyToClipboard();
    EXPECT_EQ(RecordEntries({{A, 'A'}}), (std::vector<std::string>{"0-99 [A 100-199]"}));
    // One reference belongs to the document, one to its single block and one to the record's
    // single entry. The later counts follow the same sum.
    EXPECT_EQ(A->ReferenceCount, 3);

    // 0-99 [A 0-99], 120-219 [A 300-399]: the gap of 20 stays a gap.
    TBlockList* list = a.primary->BlockList();
    list->Empty();
    list->Append(TBlock(A, 0, 99, 0, &A->ReferenceCount));
    // The arguments give source samples 300 to 399 and logical start 120, so the block covers 120
    // to 219 and leaves 100 to 119 without one.
    TBlockList second(TBlock(A, 300, 399, 120, &A->ReferenceCount));
    list->Insert(second, 120, true, TInsertMode::StartsAt);
    ASSERT_EQ(Describe(*a.view, {{A, 'A'}}), "0-99 [A 0-99] 120-219 [A 300-399]");
    // The range takes 50 samples of the first block, the 20 of the gap and 30 of the second block.
    // Rebased to zero, the second entry starts at 50 + 20 = 70 and reads 300 to 329.
    Select(*a.view, 50, 149);
    a.view->CopyToClipboard();
    EXPECT_EQ(RecordEntries({{A, 'A'}}), (std::vector<std::string>{"0-49 [A 50-99]", "70-99 [A 300-329]"}));
    a.Close();
}

TEST_F(TDocumentEditingTest, CopyStartingInAGapPastesAGap)
{
    TDocument a = Open(Make("a.wav", {}, PatternBytes(1000)));
    TAlias* A = a.primary->Source();
    // Passing false leaves the remaining block at its old position, so samples 0 to 99 become a
    // leading gap.
    a.primary->BlockList()->Delete(0, 99, false); // only block: 100-999
    Select(*a.view, 90, 130);
    a.view->CopyToClipboard();
    // A gap at the start needs an entry of its own, without a source; otherwise the paste could
    // not tell how much silence comes first. This record keeps the document's positions, 90 to
    // 130, and the paste moves them to 0 to 40.
    EXPECT_EQ(RecordEntries({{A, 'A'}}), (std::vector<std::string>{"90-99 [- 90-99]", "100-130 [A 100-130]"}));

    TDocument b = New();
    ASSERT_TRUE(b.view->Paste(false));
    EXPECT_EQ(Describe(*b.view, {{A, 'A'}}), "10-40 [A 100-130]");
    // Ten bytes of silence, which read as 0x7F in this 8-bit format, precede the 31 samples 100 to
    // 130.
    TBytes expected(10, 0x7F);
    const TBytes samples = PatternBytes(1000);
    expected.insert(expected.end(), samples.begin() + 100, samples.begin() + 131);
    EXPECT_TRUE(SameBytes(ReadAll(*b.view), expected));
    // The silence entry holds no reference; emptying leaves it alone.
    b.ForgetHistory();
    EXPECT_EQ(A->ReferenceCount, 4);
    TheClipboard.Empty();
    EXPECT_EQ(A->ReferenceCount, 3);
    b.Close();
    a.Close();
}

TEST_F(TDocumentEditingTest, PasteInsertsOrReplacesAndCollapsesTheSelection)
{
    TDocument a = Open(Make("a.wav", {}, PatternBytes(1000)));
    TDocument b = Open(Make("b.wav", {}, TBytes(1000, 9)));
    TAlias* A = a.primary->Source();
    TAlias* B = b.primary->Source();
    Select(*a.view, 100, 199);
    a.view->CopyToClipboard();

    // With equal ends and Paste(false) the selection acts as an insertion point: sample 50 of B
    // moves to 150 and nothing is lost.
    Select(*b.view, 50, 50);
    ASSERT_TRUE(b.view->Paste(false));
    EXPECT_EQ(Describe(*b.view, {{A, 'A'}, {B, 'B'}}), "0-49 [B 0-49] 50-149 [A 100-199] 150-1099 [B 50-999]");
    EXPECT_EQ(b.view->SelectionStart(), 50);
    EXPECT_EQ(b.view->SelectionEnd(), 50);
    b.ForgetHistory();
    EXPECT_EQ(A->ReferenceCount, 4);
    EXPECT_TRUE(b.primary->IsModified());

    // The same record pastes again; reading it changed nothing.
    Select(*b.view, 50, 59);
    // Paste(true) replaces the ten selected samples. Length goes from 1100 to 1100 - 10 + 100 =
    // 1190, and the earlier pasted block survives from its eleventh sample, A 110. B now holds two
    // blocks of A, hence one more reference than before.
    ASSERT_TRUE(b.view->Paste(true));
    EXPECT_EQ(Describe(*b.view, {{A, 'A'}, {B, 'B'}}),
              "0-49 [B 0-49] 50-149 [A 100-199] 150-239 [A 110-199] 240-1189 [B 50-999]");
    b.ForgetHistory();
    EXPECT_EQ(A->ReferenceCount, 5);
    a.Close();
    b.Close();
}

TEST_F(TDocumentEditingTest, PasteIntoANewDocumentAdoptsTheFormat)
{
    TDocument a = Open(Make("a.wav", {.channels = 2, .rate = 44100, .bits = 16}, PatternBytes(400)));
    a.view->SelectAll();
    a.view->CopyToClipboard();
    TDocument b = New();
    struct {
        int calls = 0;
    } seen;
    b.view->SetFormatChangedHandler([&seen](const TWaveFormat&, const TWaveFormat&) { ++seen.calls; });
    // The new document takes over channels, rate and depth from the record, so the 400 bytes must
    // come back unconverted, and the handler must hear of the change exactly once.
    ASSERT_TRUE(b.view->Paste(false));
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(b.primary->Format(), a.primary->Format());
    EXPECT_TRUE(SameBytes(ReadAll(*b.primary), PatternBytes(400)));
    a.Close();
    b.Close();
}

// Samples of another rate go in as they are, and so play at another speed:
// the paste says so, once, naming both rates.
TEST_F(TDocumentEditingTest, PasteOfAnotherRateIsToldOnce)
{
    const struct {
        const char* what;
        std::uint32_t rate;
        std::uint16_t bits;
        const char* told; // the record's rate as the message gives it, or none
    } cases[] = {
        {"same rate", 22050, 8, nullptr},
        {"another rate", 44100, 8, "44 100"},
        {"another rate and depth, converted", 8000, 16, "8 000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TDocument a = Open(Make("a.wav", {.rate = c.rate, .bits = c.bits}, PatternBytes(200)));
        const std::string target = Make("b.wav", {.rate = 22050}, PatternBytes(100));
        TDocument b = Open(target);
        a.view->SelectAll();
        a.view->CopyToClipboard();
        // The list of shown messages outlasts a loop pass, so it is cleared here to count only
        // what this paste reports.
        boxes.boxes.clear();
        Select(*b.view, 10, 10);
        ASSERT_TRUE(b.view->Paste(false));
        // The source always has 200 bytes: 200 samples at 8 bits, 100 at 16. The sum therefore
        // shows that no resampling changed the count, even where the depth was converted.
        EXPECT_EQ(b.primary->NumberOfSamples(), 100u + 200u / (c.bits / 8u));
        if (c.told) {
            ASSERT_EQ(boxes.boxes.size(), 1u);
            EXPECT_EQ(boxes.boxes[0].caption, "Sonival 1.1: Warning #126");
            EXPECT_EQ(boxes.boxes[0].text, "The samples pasted into \"" + target + "\" have a sample rate of " +
                                               c.told + " Hz and the file has 22 050 Hz. They went in as they are, "
                                               "not resampled, so they play at another speed than they were "
                                               "recorded at.");
        } else {
            // The streamed text is evaluated only when the expectation fails, so front() is never
            // called on an empty list.
            EXPECT_TRUE(boxes.boxes.empty()) << boxes.boxes.front().text;
        }
        a.Close();
        b.Close();
    }
}

// Another depth or channel count is converted into a source of its own in
// the cache folder, which has no name there and goes with its last block.
TEST_F(TDocumentEditingTest, AnotherFormatIsPastedConverted)
{
    // 16-bit mono: 0, the top, the bottom, 0x1234, -128.
    const TBytes mono16 = {0x00, 0x00, 0xFF, 0x7F, 0x00, 0x80, 0x34, 0x12, 0x80, 0xFF};
    TDocument a = Open(Make("a.wav", {.bits = 16}, mono16));
    TDocument b = Open(Make("b.wav", {.channels = 2, .bits = 24}, TBytes(12, 0x11)));
    a.view->SelectAll();
    a.view->CopyToClipboard();
    // The target holds two frames of six bytes each, so position 1 puts the paste between them and
    // both neighbours can be checked for damage.
    Select(*b.view, 1, 1);
    ASSERT_TRUE(b.view->Paste(false));
    EXPECT_TRUE(boxes.boxes.empty()) << boxes.boxes.front().text;
    TBytes expected(6, 0x11);
    // Widening 16 to 24 bits shifts the value up by 8: 0x1234 becomes 0x123400 and -128 (0xFF80)
    // becomes 0xFF8000. Each mono sample is written to both channels, low byte first.
    for (const std::uint32_t v : {0x000000u, 0x7FFF00u, 0x800000u, 0x123400u, 0xFF8000u})
        for (int channel = 0; channel < 2; ++channel)
            expected.insert(expected.end(), {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                                             static_cast<unsigned char>(v >> 16)});
    expected.insert(expected.end(), 6, 0x11);
    EXPECT_TRUE(SameBytes(ReadAll(*b.primary), expected));

    // Its source is nobody's file: neither the cache folder nor the record
    // keeps it once the last document that reads it is gone.
    const TBlockListNode* pasted = b.primary->BlockList()->First()->Next;
    ASSERT_NE(pasted->Source(), nullptr);
    // The handle is kept instead of the pointer, because it can still be looked up after the
    // source is gone.
    const std::uint32_t handle = pasted->Source()->Handle();
    EXPECT_NE(handle, a.primary->Source()->Handle());
    const auto listing = ListFolder(dir.Path() + "/cache/sonival");
    ASSERT_TRUE(listing.has_value());
    EXPECT_TRUE(listing->empty());
    b.view->SelectAll();
    b.view->CopyToClipboard();
    // Closing the document first leaves the record as the last holder. The lookup must succeed now
    // and fail once the clipboard is emptied.
    b.Close();
    EXPECT_NE(TAlias::FromHandle(handle), nullptr);
    TheClipboard.Empty();
    EXPECT_EQ(TAlias::FromHandle(handle), nullptr);

    // Without a cache folder the paste is refused and says why.
    WriteBytes(dir.File("not-a-folder"), {});
    // The cache path now names an ordinary file, so no subfolder can be made under it. The 16-bit
    // record needs converting for the one-byte samples of the next document, and the failed paste
    // must leave that document unmodified.
    setenv("XDG_CACHE_HOME", dir.File("not-a-folder").c_str(), 1);
    TDocument c = Open(Make("c.wav", {}, PatternBytes(10)));
    a.view->CopyToClipboard();
    EXPECT_FALSE(c.view->Paste(false));
    EXPECT_EQ(boxes.boxes.back().text, "Unable to paste into \"" + dir.File("c.wav") +
                                           "\": the pasted samples are in another format, and they could not be "
                                           "converted to this file's format in the cache folder \"" +
                                           dir.File("not-a-folder") + "/sonival\". Not a directory.");
    EXPECT_EQ(c.primary->NumberOfSamples(), 10u);
    EXPECT_FALSE(c.primary->IsModified());
    a.Close();
    c.Close();
}

TEST_F(TDocumentEditingTest, DeleteSilenceAndCut)
{
    const TBytes samples = PatternBytes(1000);
    TDocument a = Open(Make("a.wav", {}, samples));
    TAlias* A = a.primary->Source();
    // For deletion, equal ends still mean one sample, whereas copying the same kind of selection
    // stores nothing.
    Select(*a.view, 10, 10); // one position
    a.view->DeleteSelection();
    EXPECT_EQ(a.primary->NumberOfSamples(), 999u);
    Select(*a.view, 100, 199);
    a.view->Silence();
    EXPECT_EQ(a.primary->NumberOfSamples(), 999u);
    // Source sample 10 was deleted, which moves the rest down by one. Silencing 100 to 199 then
    // drops source samples 101 to 200 but leaves their place as a gap, so the length stays 999.
    EXPECT_EQ(Describe(*a.view, {{A, 'A'}}), "0-9 [A 0-9] 10-99 [A 11-100] 200-998 [A 201-999]");
    Select(*a.view, 0, 998);
    EXPECT_TRUE(a.view->SelectionCoversAll());
    a.view->Cut();
    EXPECT_EQ(a.primary->NumberOfSamples(), 0u);
    EXPECT_FALSE(a.view->SelectionCoversAll());
    // The cut blocks live on in the record.
    a.ForgetHistory();
    // The document's own reference plus the record's three entries; its block list is empty by
    // now.
    EXPECT_EQ(A->ReferenceCount, 4);
    TDocument b = New();
    ASSERT_TRUE(b.view->Paste(false));
    // Starts as all silence, so positions 100 to 199, which none of the three copies below fill,
    // stand for the gap.
    TBytes expected(samples.size() - 1, 0x7F);
    std::copy(samples.begin(), samples.begin() + 10, expected.begin());
    std::copy(samples.begin() + 11, samples.begin() + 101, expected.begin() + 10);
    std::copy(samples.begin() + 201, samples.end(), expected.begin() + 200);
    EXPECT_TRUE(SameBytes(ReadAll(*b.view), expected));

    // An empty document has nothing to edit.
    a.view->Silence();
    EXPECT_EQ(boxes.boxes.back().text, "File \"" + a.primary->FileName() + "\" contains no data.");
    a.Close();
    b.Close();
}

TEST_F(TDocumentEditingTest, EmptySelectionCopiesNothing)
{
    TDocument a = Open(Make("a.wav", {}, PatternBytes(100)));
    Select(*a.view, 40, 40);
    a.view->CopyToClipboard();
    EXPECT_FALSE(store.contents.has_value());
    EXPECT_EQ(a.primary->Source()->ReferenceCount, 2);
    a.Close();
}

TEST_F(TDocumentEditingTest, SilenceAtTheEndKeepsTheLength)
{
    TDocument a = Open(Make("a.wav", {}, PatternBytes(100)));
    Select(*a.view, 90, 99);
    a.view->Silence();
    // No block follows the silenced range, so the length must count the trailing gap and not stop
    // at the last block's end, 90.
    EXPECT_EQ(a.primary->NumberOfSamples(), 100u);
    TBytes expected = PatternBytes(100);
    std::fill(expected.begin() + 90, expected.end(), 0x7F);
    EXPECT_TRUE(SameBytes(ReadAll(*a.view), expected));

    // A copied range that ends in that silence pastes its full length at the end.
    Select(*a.view, 80, 94);
    a.view->CopyToClipboard();
    // Position 100 is one past the last sample, which makes the paste an append.
    Select(*a.view, 100, 100);
    ASSERT_TRUE(a.view->Paste(false));
    EXPECT_EQ(a.primary->NumberOfSamples(), 115u);
    expected.insert(expected.end(), expected.begin() + 80, expected.begin() + 95);
    EXPECT_TRUE(SameBytes(ReadAll(*a.view), expected));
    // Closing up after a gap keeps the gap.
    Select(*a.view, 100, 114);
    a.view->DeleteSelection();
    EXPECT_EQ(a.primary->NumberOfSamples(), 100u);
    a.Close();
}

TEST_F(TDocumentEditingTest, AnOpenDocumentOutlivesTheLossOfItsOwnSamples)
{
    TDocument a = Open(Make("a.wav", {}, PatternBytes(100)));
    TDocument b = Open(Make("b.wav", {}, TBytes(100, 5)));
    Select(*b.view, 0, 9);
    b.view->CopyToClipboard();
    Select(*a.view, 100, 100);
    ASSERT_TRUE(a.view->Paste(false));
    TheClipboard.Empty();
    // Only B's samples remain in A, and A is still open and readable.
    Select(*a.view, 0, 99);
    // The document has 110 samples after the paste, so deleting 0 to 99 leaves the ten that came
    // from B.
    ASSERT_FALSE(a.view->SelectionCoversAll());
    a.view->DeleteSelection();
    EXPECT_EQ(a.primary->NumberOfSamples(), 10u);
    EXPECT_TRUE(SameBytes(ReadAll(*a.view), TBytes(10, 5)));
    a.ForgetHistory();
    // No block reads the document's own source any more, yet the document still holds it until it
    // is closed.
    EXPECT_EQ(a.primary->Source()->ReferenceCount, 1);
    a.Close();
    b.Close();
}

} // namespace

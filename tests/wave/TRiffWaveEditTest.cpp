/*
 * Each test writes WAV bytes into its own temporary folder, opens them as a primary object plus a
 * view built from it, edits through the block list or the view's selection, and compares what Read
 * or a saved file gives back with bytes worked out by hand. The two objects share one document: an
 * edit, name or format set through one shows in the other, while the read position belongs to the
 * object that reads. Errors do not come back as return values alone; they land in owner.Status and
 * in the recorded message boxes. Tests end by closing their documents, often looking up a source's
 * handle afterwards to see whether it is gone.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>
#include <unistd.h>

#include "support/TRecordingMessageBox.h"
#include "support/WaveFiles.h"
#include "wave/TRiffWaveEdit.h"

namespace {

// Both objects of a document, owned as a window owns them.
struct TDocument {
    // Declared before the view because members are destroyed in reverse order: if a failed ASSERT
    // leaves a test before Close, the view still goes ahead of the primary it was built from.
    std::unique_ptr<TRiffWaveEdit> primary;
    std::unique_ptr<TRiffWaveEdit> view;
    // As the window closes: the blocks go, then the view, then the primary.
    void Close()
    {
        // The check lets Close run on an empty or already closed document; after the resets below
        // a second call does nothing.
        if (primary)
            primary->Close();
        view.reset();
        primary.reset();
    }
};

class TRiffWaveEditTest : public testing::Test {
protected:
    TRecordingMessageBox boxes;
    TTestApplication application;
    // Takes the address of application, so application has to be declared above it and is
    // destroyed after it.
    TTestApplication::TTestWindow owner{&application};
    TTempDir dir;

    void SetUp() override
    {
        // The 1 replaces a value already in the environment, so the profile folder is the test's
        // own even if the caller had set another.
        setenv("SONIVAL_PROFILE_DIR", dir.Path().c_str(), 1);
    }
    // The environment belongs to the process, not to the fixture, so without this the next test
    // would start with this test's folder.
    void TearDown() override { unsetenv("SONIVAL_PROFILE_DIR"); }

    std::string Make(const std::string& name, const TWaveLayout& layout, const TBytes& samples)
    {
        const std::string path = dir.File(name);
        WriteBytes(path, WaveFileBytes(layout, samples));
        return path;
    }

    // An empty path becomes a null name, which gives a document with neither name nor file.
    // Nothing here looks at owner.Status, so a test that cares whether the file opened must do so
    // itself.
    TDocument OpenDocument(const std::string& path)
    {
        TDocument d;
        d.primary = std::make_unique<TRiffWaveEdit>(path.empty() ? nullptr : path.c_str(), &owner, true);
        d.view = std::make_unique<TRiffWaveEdit>(*d.primary);
        return d;
    }

    // Half open: from is included, to is not. Slice(file, 20, 36) gives the 16 bytes 20 to 35.
    static TBytes Slice(const TBytes& bytes, std::size_t from, std::size_t to)
    {
        return TBytes(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.begin() + static_cast<std::ptrdiff_t>(to));
    }

    // Rewinds first, so it gives the whole document whatever was read before, but it leaves a
    // limit or a fast forward that was set in force. The request size decides where reads fall
    // relative to block edges, which is why tests repeat it with several sizes.
    static TBytes ReadAll(TRiffWaveEdit& document, std::int32_t request = 1000)
    {
        document.Seek(TTime());
        TBytes out;
        std::vector<unsigned char> buffer(static_cast<std::size_t>(request));
        // The guard ends the loop if Read should never return 0; the tests' longest run, 1000
        // frames read one byte at a time, stays far below it.
        for (int guard = 0; guard < 100000; ++guard) {
            const std::int32_t got = document.Read(buffer.data(), request);
            if (got <= 0)
                break;
            // Only the bytes Read reported are taken; the rest of the buffer still holds the
            // previous round.
            out.insert(out.end(), buffer.begin(), buffer.begin() + got);
        }
        return out;
    }

    // Puts frames first..last of src's file at logical position `at` of dst, as a paste does.
    static void PasteRange(TRiffWaveEdit& dst, TRiffWaveEdit& src, std::int32_t first, std::int32_t last,
                           std::int32_t at)
    {
        // Both ends are inclusive, so 100..199 is 100 frames. The block is given the source's
        // counter, and piece gives up its own share when it goes out of scope: the tests that
        // count afterwards find only the blocks in documents and the open document's hold.
        TBlockList piece(TBlock(src.Source(), first, last, at, &src.Source()->ReferenceCount));
        dst.BlockList()->Insert(piece, at, true, TInsertMode::StartsAt);
    }
};

TEST_F(TRiffWaveEditTest, OpenedFileIsOneBlockOverItsData)
{
    const TBytes samples = PatternBytes(4 * 1000);
    TDocument d = OpenDocument(Make("a.wav", {.channels = 2, .bits = 16}, samples));
    ASSERT_EQ(owner.Status, 0);
    const TBlockList& list = *d.primary->BlockList();
    ASSERT_EQ(list.NumberOfBlocks(), 1);
    // The expected block has a null source and still compares equal, so equality covers the
    // positions only. That is why the source gets a check of its own on the next line.
    EXPECT_EQ(*list.First(), TBlock(nullptr, 0, 999, 0));
    EXPECT_EQ(list.First()->Data, d.primary->Source());
    // Its one block, and the open document's own hold.
    EXPECT_EQ(d.primary->Source()->ReferenceCount, 2);
    EXPECT_EQ(d.primary->NumberOfSamples(), 1000u);
    EXPECT_EQ(d.view->NumberOfSamples(), 1000u);
    EXPECT_STREQ(d.primary->ClassName(), "TRiffWaveEdit");
    // One frame at a time, 250 frames at a time, and a request far larger than the 4000 bytes
    // there are.
    for (std::int32_t request : {4, 1000, 65536})
        EXPECT_TRUE(SameBytes(ReadAll(*d.primary, request), samples));
    EXPECT_TRUE(SameBytes(ReadAll(*d.view), samples));
    // Taken while the source still exists; after Close its pointer may not be touched, but the
    // number can still be looked up.
    const std::uint32_t handle = d.primary->Source()->Handle();
    d.Close();
    EXPECT_EQ(TAlias::FromHandle(handle), nullptr);
}

TEST_F(TRiffWaveEditTest, EmptyDataChunkGivesAnEmptyDocumentThatCloseEnds)
{
    TDocument d = OpenDocument(Make("empty.wav", {}, {}));
    EXPECT_EQ(owner.Status, 0);
    // No samples means no block at all, not a block of length zero. Close therefore has no block
    // whose release could end the source, and the document's own hold must do it.
    EXPECT_EQ(d.primary->BlockList()->NumberOfBlocks(), 0);
    EXPECT_EQ(d.primary->NumberOfSamples(), 0u);
    unsigned char buffer[16];
    EXPECT_EQ(d.primary->Read(buffer, sizeof buffer), 0);
    const std::uint32_t handle = d.primary->Source()->Handle();
    d.Close();
    EXPECT_EQ(TAlias::FromHandle(handle), nullptr);
}

TEST_F(TRiffWaveEditTest, GapsReadAsSilence)
{
    const TBytes samples = PatternBytes(1000);
    TDocument d = OpenDocument(Make("m8.wav", {}, samples));
    // With false the later frames stay where they are, so a hole is left and the length remains
    // 1000. Silence in 8-bit files is the byte 0x7F here.
    d.primary->BlockList()->Delete(100, 199, false);
    EXPECT_EQ(d.primary->NumberOfSamples(), 1000u);
    TBytes expected = samples;
    std::fill(expected.begin() + 100, expected.begin() + 200, 0x7F);
    // A request of 150 starts in data and ends in the hole, then the next starts in the hole and
    // ends in data; with 7 the hole's edges fall inside requests, and 4096 covers everything at
    // once.
    for (std::int32_t request : {1, 7, 150, 4096})
        EXPECT_TRUE(SameBytes(ReadAll(*d.view, request), expected)) << request;

    // A block that starts late: 16-bit stereo silence is zeros.
    TDocument s = OpenDocument(Make("s16.wav", {.channels = 2, .bits = 16}, PatternBytes(40)));
    // Five frames of 4 bytes go, so the first 20 of the 40 bytes must read as zeros.
    s.primary->BlockList()->Delete(0, 4, false);
    TBytes stereo(20, 0);
    const TBytes tail = PatternBytes(40);
    stereo.insert(stereo.end(), tail.begin() + 20, tail.end());
    EXPECT_TRUE(SameBytes(ReadAll(*s.primary), stereo));
    d.Close();
    s.Close();
}

TEST_F(TRiffWaveEditTest, SilenceNeverOverrunsAShortBuffer)
{
    TDocument d = OpenDocument(Make("s16.wav", {.channels = 2, .bits = 16}, PatternBytes(400)));
    d.primary->BlockList()->Delete(0, 9, false);
    d.primary->Seek(TTime());
    unsigned char buffer[16];
    // The marker differs from the zero bytes of 16-bit silence, so any byte written past the
    // reported 4 shows up. That includes bytes 4 and 5, which were inside the request but are only
    // half a frame.
    std::memset(buffer, 0xEE, sizeof buffer);
    EXPECT_EQ(d.primary->Read(buffer, 6), 4); // one whole frame fits
    for (int i = 4; i < 16; ++i)
        EXPECT_EQ(buffer[i], 0xEE) << i;
    d.Close();
}

TEST_F(TRiffWaveEditTest, SeekIntoAGapReadsSilenceUpToTheNextBlock)
{
    const TBytes samples = PatternBytes(1000);
    TDocument d = OpenDocument(Make("m8.wav", {.rate = 1000}, samples));
    d.primary->BlockList()->Delete(100, 199, false);
    // Frame 150 lies in the middle of the hole 100..199. Fifty silent frames are left before the
    // block at 200, so a read of 60 gives 50 of silence and then frames 200 to 209, without
    // stopping at the edge.
    d.view->Seek(d.view->SampleToTime(150));
    EXPECT_EQ(d.view->CurrentSample(), 150);
    unsigned char buffer[60];
    ASSERT_EQ(d.view->Read(buffer, sizeof buffer), 60);
    EXPECT_EQ(TBytes(buffer, buffer + 50), TBytes(50, 0x7F));
    EXPECT_EQ(TBytes(buffer + 50, buffer + 60), TBytes(samples.begin() + 200, samples.begin() + 210));
    EXPECT_TRUE(boxes.boxes.empty());
    d.Close();
}

TEST_F(TRiffWaveEditTest, LimitStopsExactlyAcrossBlocksOfTwoFiles)
{
    const TBytes a = PatternBytes(1000);
    TBytes b(500);
    for (std::size_t i = 0; i < b.size(); ++i)
        b[i] = static_cast<unsigned char>(200 + i % 50);
    TDocument da = OpenDocument(Make("a.wav", {.rate = 8000}, a));
    TDocument db = OpenDocument(Make("b.wav", {.rate = 8000}, b));
    // A = a[0..299] b[100..199] a[300..999]
    PasteRange(*da.primary, *db.primary, 100, 199, 300);
    ASSERT_EQ(da.primary->NumberOfSamples(), 1100u);
    TBytes whole(1100);
    std::copy(a.begin(), a.begin() + 300, whole.begin());
    std::copy(b.begin() + 100, b.begin() + 200, whole.begin() + 300);
    std::copy(a.begin() + 300, a.end(), whole.begin() + 400);
    EXPECT_TRUE(SameBytes(ReadAll(*da.view, 64), whole));
    // The limit is exclusive: 300 delivers frames 0 to 299. The values fall on and next to the
    // block edges at 300 and 400, inside the middle block, and one short of the end. ReadAll seeks
    // after the limit is set, so a Seek must not clear it.
    for (std::int32_t frames : {0, 1, 299, 300, 350, 400, 401, 1099}) {
        da.view->SetLimit(da.view->SampleToTime(frames));
        EXPECT_TRUE(SameBytes(ReadAll(*da.view, 64), TBytes(whole.begin(), whole.begin() + frames))) << frames;
    }
    da.Close();
    db.Close();
}

TEST_F(TRiffWaveEditTest, FastForwardSkimsGapsLikeData)
{
    // 16-bit mono at 10 kHz; width 2 frames out of every 10.
    const TBytes samples = PatternBytes(2 * 100);
    TDocument d = OpenDocument(Make("ff.wav", {.rate = 10000, .bits = 16}, samples));
    d.primary->BlockList()->Delete(30, 59, false);
    // The first time is the distance from one window to the next, the second the width that is
    // played.
    d.primary->SetFastForward(d.primary->SampleToTime(10), d.primary->SampleToTime(2));
    TBytes expected;
    // Ten windows of two frames make 40 bytes. Those starting at 30, 40 and 50 lie in the hole and
    // must come out as silence instead of being skipped, or the later windows would arrive too
    // early.
    for (std::size_t frame = 0; frame < 100; frame += 10) {
        for (std::size_t f = frame; f < frame + 2; ++f) {
            const bool gap = f >= 30 && f <= 59;
            expected.push_back(gap ? 0 : samples[2 * f]);
            expected.push_back(gap ? 0 : samples[2 * f + 1]);
        }
    }
    EXPECT_TRUE(SameBytes(ReadAll(*d.primary, 4096), expected));
    d.Close();
}

TEST_F(TRiffWaveEditTest, NewNamesCountUpAndNeverRenameAFile)
{
    TDocument one = OpenDocument("");
    TRiffWaveEdit* first = one.primary.get();
    TRiffWaveEdit* view = one.view.get();
    first->New();
    const std::string name = first->FileName();
    ASSERT_EQ(name.size(), std::string("noname00.wav").size());
    ASSERT_EQ(name.rfind("noname", 0), 0u);
    EXPECT_EQ(view->FileName(), name);
    // atoi stops at the dot, so "noname05.wav" gives 5. The start is read from the first name and
    // not assumed, because the numbering goes on across documents and other tests in the same
    // process may have called New.
    const int number = std::atoi(name.c_str() + 6);
    TDocument two = OpenDocument("");
    TRiffWaveEdit* second = two.primary.get();
    second->New();
    char expected[32];
    std::snprintf(expected, sizeof expected, "noname%02d.wav", number + 1);
    EXPECT_EQ(second->FileName(), expected);

    // A refusal changes nothing but the status: the name from the first New must survive.
    first->New("other.wav"); // already named
    EXPECT_EQ(owner.Status, 2);
    EXPECT_EQ(boxes.boxes.back().text.rfind("Sorry, Internal failure \"TRiffWaveEdit::New()\"", 0), 0u);
    EXPECT_EQ(first->FileName(), name);

    // New documents have no file, so no source to release.
    EXPECT_EQ(first->Source(), nullptr);
    one.Close();
    two.Close();
}

TEST_F(TRiffWaveEditTest, SetFormatOnlyOnAnEmptyDocument)
{
    // The handler below keeps a reference to this object, so it is declared before the documents
    // and outlives them. Counting the calls also catches a change that is announced twice.
    struct TSeen {
        int calls = 0;
        TWaveFormat newFormat, oldFormat;
    } seen;
    TDocument empty = OpenDocument("");
    TRiffWaveEdit* document = empty.primary.get();
    TRiffWaveEdit* view = empty.view.get();
    // Set on the view while SetFormat is called on the primary, so the news has to cross from one
    // object to the other.
    view->SetFormatChangedHandler([&seen](const TWaveFormat& n, const TWaveFormat& o) {
        ++seen.calls;
        seen.newFormat = n;
        seen.oldFormat = o;
    });
    // The fields depend on each other: 2 channels of 16 bits make frames of 4 bytes, and 44100
    // frames a second make 176400 bytes.
    const TWaveFormat stereo{1, 2, 44100, 176400, 4, 16};
    document->SetFormat(stereo);
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.newFormat, stereo);
    EXPECT_EQ(seen.oldFormat, TWaveFormat{});
    EXPECT_EQ(view->Format(), stereo);

    TDocument full = OpenDocument(Make("a.wav", {}, PatternBytes(10)));
    full.primary->SetFormat(stereo);
    EXPECT_EQ(owner.Status, 1);
    EXPECT_EQ(boxes.boxes.back().text, "Sorry, feature \"SetFormat on non-empty file\" is not implemented in this version");
    // The file was written with the default layout, so its format equals a default TWaveFormat and
    // the refused call must leave it so.
    EXPECT_EQ(full.primary->Format(), TWaveFormat{});
    empty.Close();
    full.Close();
}

TEST_F(TRiffWaveEditTest, OpenWithoutNameOrFileReportsTen)
{
    TDocument x = OpenDocument("");
    TRiffWaveEdit* document = x.primary.get();
    document->Open("");
    EXPECT_EQ(owner.Status, 10);
    EXPECT_EQ(boxes.boxes.back().text, "No file \"\" exists");
    // The status keeps the last error, so without this the second check would pass on the 10 left
    // by the first Open.
    owner.Status = 0;
    document->Open(dir.File("missing.wav").c_str());
    EXPECT_EQ(owner.Status, 10);
    EXPECT_EQ(document->NumberOfSamples(), 0u);
    EXPECT_EQ(document->Source(), nullptr);
    x.Close();
}

TEST_F(TRiffWaveEditTest, OrphanedSourceIsReadByAnotherDocumentUntilItLetsGo)
{
    const TBytes a = PatternBytes(1000);
    TDocument da = OpenDocument(Make("a.wav", {}, a));
    TDocument db = OpenDocument("");
    TRiffWaveEdit* b = db.primary.get();
    TRiffWaveEdit* bView = db.view.get();
    b->New();
    PasteRange(*b, *da.primary, 500, 599, 0);
    // One for A's own block, one for A's hold as an open document, one for the block just pasted
    // into B. Closing A takes the first two away, so the source must live on the third.
    EXPECT_EQ(da.primary->Source()->ReferenceCount, 3);

    const std::uint32_t handle = da.primary->Source()->Handle();
    da.Close(); // A's window goes; its samples live on in B
    EXPECT_NE(TAlias::FromHandle(handle), nullptr);
    EXPECT_TRUE(SameBytes(ReadAll(*bView), TBytes(a.begin() + 500, a.begin() + 600)));
    EXPECT_TRUE(SameBytes(ReadAll(*b), TBytes(a.begin() + 500, a.begin() + 600)));

    // Closing B releases A's source from inside B's Empty.
    db.Close();
    EXPECT_EQ(TAlias::FromHandle(handle), nullptr);
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(TRiffWaveEditTest, DocumentUsingItsOwnSourceTwiceEndsOnce)
{
    const TBytes a = PatternBytes(300);
    TDocument d = OpenDocument(Make("a.wav", {}, a));
    PasteRange(*d.primary, *d.primary, 0, 99, 300); // A + A[0..99]
    // Two blocks and the open document's hold, all on one source. Close has to let go of all three
    // and end the source at the last one; ending it earlier would leave a block pointing at
    // nothing.
    EXPECT_EQ(d.primary->Source()->ReferenceCount, 3);
    TBytes expected = a;
    expected.insert(expected.end(), a.begin(), a.begin() + 100);
    EXPECT_TRUE(SameBytes(ReadAll(*d.view), expected));
    const std::uint32_t handle = d.primary->Source()->Handle();
    d.Close();
    EXPECT_EQ(TAlias::FromHandle(handle), nullptr);
    EXPECT_TRUE(boxes.boxes.empty());
}

} // namespace

namespace {

TEST_F(TRiffWaveEditTest, ALimitedReadDeliversExactlyTheFramesBeforeTheLimit)
{
    // Blocks whose logical and physical starts differ by seconds and parts
    // of one: the limit must move into source frames exactly.
    const TBytes samples = PatternBytes(2 * 110250);
    // Five seconds of sound. Deleting frames 0 to 77174 removes 3.5 seconds, and silencing 0 to
    // 11024 empties the next half second. What remains is one block at logical frame 11025 whose
    // samples start at 77175 + 11025 = 88200 in the file.
    TDocument d = OpenDocument(Make("a.wav", {.rate = 22050, .bits = 16}, samples));
    d.view->SetSelection(TTime(), d.view->SampleToTime(77174));
    d.view->DeleteSelection();
    d.view->SetSelection(TTime(), d.view->SampleToTime(11024));
    d.view->Silence();
    TBytes expected(2 * 11025, 0);
    expected.insert(expected.end(), samples.begin() + 2 * (77175 + 11025), samples.begin() + 2 * (77175 + 30871));
    // A request of 4 bytes is two frames, and both the end of the silence (11025) and the limit
    // (30871) are odd, so each falls in the middle of such a request and the last read must give a
    // single frame.
    for (std::int32_t request : {4, 1000, 65536}) {
        SCOPED_TRACE(request);
        d.primary->Seek(TTime());
        d.primary->SetLimit(d.primary->SampleToTime(30871));
        TBytes got;
        std::vector<unsigned char> buffer(static_cast<std::size_t>(request));
        for (std::int32_t n; (n = d.primary->Read(buffer.data(), request)) > 0;)
            got.insert(got.end(), buffer.begin(), buffer.begin() + n);
        EXPECT_TRUE(SameBytes(got, expected));
    }
    d.Close();
}

TEST_F(TRiffWaveEditTest, AReadAfterTheOtherObjectChangedTheDocumentGoesOnFromItsPlace)
{
    // As a paused player resumes after an edit or a save: no Seek between.
    const TBytes samples = PatternBytes(3000);
    const std::string path = Make("a.wav", {}, samples);
    TDocument d = OpenDocument(path);
    unsigned char buffer[500];
    d.primary->Seek(TTime());
    ASSERT_EQ(d.primary->Read(buffer, 500), 500);

    // Everything before the read position goes: what was frame 2000 is now 500.
    d.view->SetSelection(TTime(), d.view->SampleToTime(1499));
    d.view->DeleteSelection();
    // 1500 frames went, so position 500 now means frame 2000 of the file. A read that kept its old
    // place in the source would give frame 500 instead.
    ASSERT_EQ(d.primary->Read(buffer, 500), 500);
    EXPECT_TRUE(SameBytes(TBytes(buffer, buffer + 500), TBytes(samples.begin() + 2000, samples.begin() + 2500)));

    // Saved over its own file and rebuilt: reading goes on at 1000, not at 0.
    ASSERT_TRUE(d.primary->Save(path, false));
    ASSERT_EQ(d.primary->Read(buffer, 500), 500);
    EXPECT_TRUE(SameBytes(TBytes(buffer, buffer + 500), TBytes(samples.begin() + 2500, samples.begin() + 3000)));
    EXPECT_TRUE(boxes.boxes.empty()) << boxes.boxes.front().text;
    d.Close();
}

TEST_F(TRiffWaveEditTest, ASourceCutShortByAnotherProgramReadsAsSilenceWithOneWarning)
{
    const TBytes samples = PatternBytes(1000);
    const std::string path = Make("a.wav", {}, samples);
    TDocument d = OpenDocument(path);
    // The header takes 44 bytes, so 600 of the 1000 samples are left. The document is already open
    // and keeps claiming all 1000.
    ASSERT_EQ(::truncate(path.c_str(), 44 + 600), 0);
    TBytes expected(samples.begin(), samples.begin() + 600);
    expected.resize(1000, 0x7F);
    EXPECT_TRUE(SameBytes(ReadAll(*d.view), expected));
    EXPECT_TRUE(SameBytes(ReadAll(*d.primary, 333), expected));
    // Both objects have by now run into the missing part, and they must share the warning instead
    // of each giving one.
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, "The file \"" + path +
                                       "\" has become shorter since it was opened. The missing part plays and saves "
                                       "as silence.");

    // Saved elsewhere: every frame the document claims, the lost ones silent.
    ASSERT_TRUE(d.primary->Save(dir.File("b.wav"), false));
    // The header counts 1000 frames as well, so the saved file is complete in itself.
    EXPECT_EQ(ReadBytes(dir.File("b.wav")), WaveFileBytes({}, expected));
    EXPECT_EQ(boxes.boxes.size(), 1u);
    d.Close();
}

TEST_F(TRiffWaveEditTest, SavingOverAFileAnotherProgramPutInItsPlaceAsksFirst)
{
    // Each round writes a.wav afresh, so the second does not start from what the first left under
    // the name.
    for (int answer : {ID::No, ID::Yes}) {
        SCOPED_TRACE(answer);
        const std::string path = Make("a.wav", {}, PatternBytes(100));
        boxes.boxes.clear();
        TDocument d = OpenDocument(path);
        d.view->SetSelection(TTime(), d.view->SampleToTime(9));
        d.view->DeleteSelection();
        // Another program writes its own version and renames it over the name.
        const TBytes theirs = WaveFileBytes({}, TBytes(50, 9));
        WriteBytes(dir.File("theirs.tmp"), theirs);
        // The name now leads to a different file, while the document still reads the one it
        // opened.
        ASSERT_EQ(::rename(dir.File("theirs.tmp").c_str(), path.c_str()), 0);
        boxes.answers = {answer};
        EXPECT_EQ(d.primary->Save(path, false), answer == ID::Yes);
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].text, "The file \"" + path +
                                           "\" has been replaced or changed by another program since it was opened "
                                           "or saved here.\n\nDo you want to overwrite it?");
        if (answer == ID::No) {
            EXPECT_EQ(ReadBytes(path), theirs);
            // The user said yes, so the name takes this document's frames 10 to 99, read from the
            // file that was opened. The backup is the file that stood under the name at that
            // moment, which is the other program's.
            EXPECT_TRUE(d.primary->IsModified());
        } else {
            const TBytes ours = PatternBytes(100);
            EXPECT_EQ(ReadBytes(path), WaveFileBytes({}, TBytes(ours.begin() + 10, ours.end())));
            EXPECT_EQ(ReadBytes(dir.File("a.bak")), theirs);
            // Saved here now: the next save asks nothing.
            boxes.boxes.clear();
            d.view->SetSelection(TTime(), d.view->SampleToTime(9));
            d.view->DeleteSelection();
            EXPECT_TRUE(d.primary->Save(path, false));
            EXPECT_TRUE(boxes.boxes.empty());
        }
        d.Close();
    }
}

} // namespace

namespace {

TEST_F(TRiffWaveEditTest, SavingKeepsTheFilesOtherChunksAndDropsMarkersAnEditMovedOnly)
{
    const TBytes samples = PatternBytes(300);
    // The body of the format chunk: 12 bytes of RIFF header and 8 of chunk header come before it.
    const TBytes fmt = Slice(WaveFileBytes({}, {}), 20, 36);
    // The title has 5 bytes, an odd number, so a zero byte pads it to an even length.
    const TBytes list = Chunk("LIST", {'I', 'N', 'F', 'O', 'I', 'N', 'A', 'M', 5, 0, 0, 0, 't', 'i', 't', 'l', 'e', 0});
    const TBytes bext = Chunk("bext", TBytes(601, 2));
    // A count of 4 bytes and one marker of 24. Everything but the count is zero, so the marker
    // sits on frame 0, which the edit below deletes.
    TBytes cueBody(28, 0);
    PutLE32(cueBody, 0, 1);
    const TBytes cue = Chunk("cue ", cueBody);
    const TBytes tail = Chunk("id3 ", TBytes(9, 3));
    const std::string path = Make("tagged.wav", {}, {});
    WriteBytes(path, Riff({Chunk("JUNK", TBytes(12, 0)), Chunk("fmt ", fmt), list, bext,
                           Chunk("fact", TBytes(4, 1)), Chunk("data", samples), cue, tail}));
    // Saved unedited: every chunk but "fact" (and the padding) again, in its place.
    TDocument d = OpenDocument(path);
    ASSERT_EQ(owner.Status, 0);
    ASSERT_TRUE(d.primary->Save(dir.File("copy.wav"), false));
    EXPECT_EQ(ReadBytes(dir.File("copy.wav")),
              Riff({Chunk("fmt ", fmt), Chunk("JUNK", TBytes(12, 0)), list, bext, Chunk("data", samples), cue, tail}));
    // Edited, saved over its own file and opened again: the tags stay, the
    // marker on a deleted frame goes, and the broadcast time reference
    // (0x0202020202020202 frames) names the new first frame, 100 frames on.
    d.view->SetSelection(TTime(), d.view->SampleToTime(99));
    d.view->DeleteSelection();
    ASSERT_TRUE(d.primary->Save(path, false));
    const TBytes kept(samples.begin() + 100, samples.end());
    TBytes movedBext = bext;
    // The time reference starts at byte 338 of the chunk's body, after 8 bytes of chunk header,
    // lowest byte first. 2 + 100 = 102 fits in that byte, so no other byte changes.
    movedBext[8 + 338] = 0x02 + 100;
    EXPECT_EQ(ReadBytes(path), Riff({Chunk("fmt ", fmt), Chunk("JUNK", TBytes(12, 0)), list, movedBext,
                                     Chunk("data", kept), tail}));
    EXPECT_TRUE(SameBytes(ReadAll(*d.view), kept));
    EXPECT_TRUE(boxes.boxes.empty()) << boxes.boxes.front().text;
    d.Close();
}

} // namespace

// An error a window's document raised once (a refused paste, a failed save)
// stays in the window's status; a document built later under that window
// still opens, reads and saves its file in full.
TEST_F(TRiffWaveEditTest, AnEarlierErrorUnderTheSameOwnerDoesNotSpoilALaterDocument)
{
    const TBytes samples = PatternBytes(4 * 5000);
    const struct {
        int number;
        const char* what;
    } errors[] = {{119, "paste past the last position"}, {122, "conversion failed"}, {103, "save failed"},
                  {21, "no room"}, {123, "damaged record"}};
    for (const auto& e : errors) {
        SCOPED_TRACE(e.what);
        // Status keeps its value from the previous round, and the assertion below should see only
        // this round's error.
        owner.Status = 0;
        TDocument before = OpenDocument("");
        before.primary->Error(e.number, "x.wav");
        ASSERT_EQ(owner.Status, e.number);
        before.Close();

        // Status still holds the error while this document opens, which is the point of the test;
        // so success is judged by the samples and not by the status.
        const std::string path = Make("a.wav", {.channels = 2, .bits = 16}, samples);
        TDocument d = OpenDocument(path);
        EXPECT_EQ(d.primary->NumberOfSamples(), 5000u);
        EXPECT_TRUE(SameBytes(ReadAll(*d.primary), samples));
        EXPECT_TRUE(SameBytes(ReadAll(*d.view), samples));
        const std::string copy = dir.File("copy.wav");
        ASSERT_TRUE(d.primary->Save(copy, false));
        EXPECT_TRUE(SameBytes(ReadBytes(copy), WaveFileBytes({.channels = 2, .bits = 16}, samples)));
        d.Close();

        // A new, empty document under it takes the pasted and saved samples too.
        TDocument source = OpenDocument(path);
        TDocument empty = OpenDocument("");
        // Must come before the paste: SetFormat is refused once a document holds samples, and the
        // default format is not the 16-bit stereo of these.
        empty.primary->SetFormat(source.primary->Format());
        PasteRange(*empty.primary, *source.primary, 0, 4999, 0);
        EXPECT_TRUE(SameBytes(ReadAll(*empty.view), samples));
        empty.Close();
        source.Close();
        // Otherwise the next round could find this round's copy and compare that.
        std::remove(copy.c_str());
    }
}

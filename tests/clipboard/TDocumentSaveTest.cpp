/*
 * Checks what saving an edited document does to the disk and to the document itself. Saves to a
 * new name keep the document's blocks, while saves over its own file replace that file and rebuild
 * the blocks over it, unless the document is closing. Results are read back from disk and compared
 * with bytes computed in the test. Failures are forced through a free-space override, prepared
 * answers to questions, and a write hook that can refuse a write or stop the process in the middle
 * of one.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ClipboardFixture.h"
#include "platform/FileServices.h"
#include "platform/TRiffFile.h"
#include "wave/TRiffWave.h"

namespace {

// Adds sample-based selection and reading back to the clipboard fixture. The write hook and the
// free-space override are process-wide, so they are cleared here even when an ASSERT ends a test
// early.
class TDocumentSaveTest : public TClipboardFixture {
protected:
    void TearDown() override
    {
        TRiffFile::SetWriteHook(nullptr);
        SetFreeSpaceOverride(nullptr);
        TClipboardFixture::TearDown();
    }

    // Both ends are included: 100 to 199 covers 100 samples. Equal ends mark a position instead,
    // so 500 to 500 in a document of 500 samples pastes at its end.
    void Select(TRiffWaveEdit& document, std::int32_t start, std::int32_t end)
    {
        document.SetSelection(document.SampleToTime(start), document.SampleToTime(end));
    }

    // The file's samples as this program reads them back.
    TBytes SamplesOf(const std::string& path)
    {
        TRiffWave wave(path.c_str(), &owner);
        EXPECT_EQ(owner.Status, 0);
        TBytes out(wave.DataSize());
        wave.SetLimit(wave.SampleToTime(static_cast<std::int32_t>(wave.NumberOfSamples())));
        // A negative result from Read counts as zero bytes, so a failed read gives an empty or
        // short result that the comparison then reports.
        out.resize(static_cast<std::size_t>(std::max(0, wave.Read(out.data(), static_cast<std::int32_t>(out.size())))));
        return out;
    }
};

TEST_F(TDocumentSaveTest, SavedFileHasTheCanonicalLayout)
{
    const TBytes samples = PatternBytes(4000);
    TDocument a = Open(Make("a.wav", {.channels = 2, .rate = 44100, .bits = 16}, samples));
    Select(*a.view, 100, 199);
    a.view->Silence();
    ASSERT_TRUE(a.primary->Save(dir.File("out.wav"), false)) << (boxes.boxes.empty() ? "" : boxes.boxes.back().text);
    const TBytes saved = ReadBytes(dir.File("out.wav"));
    // A 44-byte header and 4000 bytes of data.
    ASSERT_EQ(saved.size(), 4044u);
    TBytes expected = samples;
    // A frame of two 16-bit channels takes 4 bytes, so frames 100-199 are bytes 400-799.
    std::fill(expected.begin() + 400, expected.begin() + 800, 0);
    EXPECT_EQ(saved, WaveFileBytes({.channels = 2, .rate = 44100, .bits = 16}, expected));
    // Saved under another name: renamed, still reading its blocks.
    EXPECT_EQ(a.primary->FileName(), dir.File("out.wav"));
    EXPECT_EQ(a.primary->IsModified(), 0);
    // Silence left a gap between the blocks before and after it. Two blocks after the save show
    // that saving under another name did not rebuild them over the new file.
    EXPECT_EQ(a.primary->BlockList()->NumberOfBlocks(), 2);
    EXPECT_FALSE(FileExists(dir.File("temp0.$$$")));
    a.Close();
}

TEST_F(TDocumentSaveTest, EightBitSilenceIs7F)
{
    TDocument a = Open(Make("a.wav", {}, PatternBytes(100)));
    Select(*a.view, 10, 19);
    a.view->Silence();
    ASSERT_TRUE(a.primary->Save(dir.File("out.wav"), false));
    TBytes expected = PatternBytes(100);
    std::fill(expected.begin() + 10, expected.begin() + 20, 0x7F);
    EXPECT_TRUE(SameBytes(SamplesOf(dir.File("out.wav")), expected));
    a.Close();
}

TEST_F(TDocumentSaveTest, SavingOverItsOwnFileKeepsABackupAndRebuilds)
{
    // The first pass leaves own.bak behind, so it is removed before each save; otherwise the
    // second pass would find the old backup. The settings file is likewise rewritten each time.
    for (int deleteOldFile : {0, 1}) {
        SCOPED_TRACE(deleteOldFile);
        WriteBytes(dir.File("Sonival.ini"), TBytes{});
        if (deleteOldFile) {
            const std::string ini = "[Sonival.TRiffWaveEdit]\nDeleteOldFile=1\n";
            WriteBytes(dir.File("Sonival.ini"), TBytes(ini.begin(), ini.end()));
        }
        const TBytes samples = PatternBytes(1000);
        const std::string path = Make("own.wav", {}, samples);
        const TBytes original = ReadBytes(path);
        ::unlink(dir.File("own.bak").c_str());
        TDocument a = Open(path);
        Select(*a.view, 0, 99);
        a.view->DeleteSelection();
        std::string toldName;
        // The string is reached through the untyped pointer, so it must live as long as the
        // handler can be called. The handler is expected to run even though the path stays the
        // same.
        a.primary->SetNameChangedHandler([](void* o, const std::string& n) { *static_cast<std::string*>(o) = n; },
                                         &toldName);
        ASSERT_TRUE(a.primary->Save(path, false));
        EXPECT_TRUE(SameBytes(SamplesOf(path), TBytes(samples.begin() + 100, samples.end())));
        EXPECT_EQ(FileExists(dir.File("own.bak")), deleteOldFile == 0);
        if (!deleteOldFile) {
            EXPECT_EQ(ReadBytes(dir.File("own.bak")), original);
        }
        EXPECT_FALSE(FileExists(dir.File("temp0.$$$")));
        // One block over the new file, for both objects.
        ASSERT_EQ(a.primary->BlockList()->NumberOfBlocks(), 1);
        // 1000 samples less the 100 deleted leave 0 to 899, now numbered from the start of the new
        // file.
        EXPECT_EQ(*a.primary->BlockList()->First(), TBlock(nullptr, 0, 899, 0));
        EXPECT_EQ(a.primary->Source()->ReferenceCount, 2);
        EXPECT_TRUE(SameBytes(ReadAll(*a.view), TBytes(samples.begin() + 100, samples.end())));
        EXPECT_EQ(toldName, path);
        EXPECT_TRUE(boxes.boxes.empty());
        a.Close();
    }
}

TEST_F(TDocumentSaveTest, TooLittleFreeSpaceWritesNothing)
{
    TDocument a = Open(Make("a.wav", {.channels = 2, .bits = 16}, PatternBytes(2000000)));
    std::string askedAbout;
    // One byte less than the 2,000,000 bytes of samples. The lambda refers to a local of this
    // test, so nothing may ask for free space between the end of the test body and TearDown.
    SetFreeSpaceOverride([&](const std::string& folder) {
        askedAbout = folder;
        return std::optional<std::uint64_t>(1999999);
    });
    EXPECT_FALSE(a.primary->Save(dir.File("sub/out.wav"), false));
    // The folder asked about is the target's, not the one the document was opened from.
    EXPECT_EQ(askedAbout, dir.File("sub/"));
    EXPECT_EQ(owner.Status, 21);
    EXPECT_EQ(boxes.boxes.back().text, "Insufficient disk-space to complete operation on file \"" +
                                           dir.File("sub/out.wav") + "\", 1953 KB required");
    a.Close();
}

TEST_F(TDocumentSaveTest, AnsweringNoWritesNothing)
{
    TDocument a = Open(Make("a.wav", {}, PatternBytes(100)));
    a.primary->SetFastForward(TTime(1, 0), TTime(0, 100000));
    boxes.answers = {ID::No};
    EXPECT_FALSE(a.primary->Save(dir.File("ff.wav"), false));
    EXPECT_EQ(boxes.boxes.back().caption, "Sonival 1.1: Question");
    // Ends fast forward, so that the next question concerns the copied samples alone.
    a.primary->NormalMode();

    Select(*a.view, 0, 10);
    a.view->CopyToClipboard(); // the samples are used twice now
    boxes.answers = {ID::No};
    EXPECT_FALSE(a.primary->Save(dir.File("copied.wav"), false));
    EXPECT_NE(boxes.boxes.back().text.find("has been copied into other files"), std::string::npos);
    EXPECT_FALSE(FileExists(dir.File("ff.wav")));
    EXPECT_FALSE(FileExists(dir.File("copied.wav")));
    EXPECT_FALSE(FileExists(dir.File("temp0.$$$")));
    a.Close();
}

TEST_F(TDocumentSaveTest, ClosingSaveReplacesButDoesNotRebuild)
{
    const std::string path = Make("own.wav", {}, PatternBytes(300));
    TDocument a = Open(path);
    Select(*a.view, 0, 99);
    a.view->DeleteSelection();
    ASSERT_TRUE(a.primary->Save(path, true));
    // With true as the second argument the file is replaced but the document is left without
    // blocks, as it is about to be closed.
    EXPECT_EQ(a.primary->BlockList()->NumberOfBlocks(), 0);
    EXPECT_EQ(SamplesOf(path).size(), 200u);
    a.Close();
}

TEST_F(TDocumentSaveTest, FailedWriteLeavesTheOldFileAsItWas)
{
    // Large enough that the failure lands between two pieces of the data.
    const std::string path = Make("own.wav", {.channels = 2, .bits = 16}, PatternBytes(20 << 20));
    const TBytes original = ReadBytes(path);
    TDocument a = Open(path);
    Select(*a.view, 0, 9);
    a.view->DeleteSelection();
    // Returning false makes the write fail, here once 10 MiB of the 20 MiB are written.
    TRiffFile::SetWriteHook([](std::int64_t written) { return written < (10 << 20); });
    EXPECT_FALSE(a.primary->Save(path, false));
    TRiffFile::SetWriteHook(nullptr);
    // Guards the index below, which would wrap round with fewer than two boxes. The failed write
    // is reported first, the leftover temporary file second.
    ASSERT_GE(boxes.boxes.size(), 2u);
    EXPECT_EQ(boxes.boxes[boxes.boxes.size() - 2].text, "Unable to complete write of \"" + path + "\". ");
    EXPECT_EQ(boxes.boxes.back().text, "Temporary file \"" + dir.File("temp0.$$$") + "\" was created");
    EXPECT_EQ(ReadBytes(path), original);
    EXPECT_EQ(a.primary->IsModified(), 1);
    // The document is as it was and still reads.
    EXPECT_EQ(a.primary->NumberOfSamples(), (5u << 20) - 10);
    a.Close();
}

// The save runs in a forked child, which is killed while the new data is partly written. SIGKILL
// cannot be caught, so no cleanup code runs, and the old file must be intact because it had not
// been replaced yet.
TEST_F(TDocumentSaveTest, KilledSaveLeavesTheOldFileReadable)
{
    const std::string path = Make("own.wav", {.channels = 2, .bits = 16}, PatternBytes(32 << 20));
    const TBytes original = ReadBytes(path);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Half-way through, say so and wait to be killed.
        TRiffFile::SetWriteHook([&](std::int64_t written) {
            if (written >= (12 << 20)) {
                const char byte = 1;
                if (::write(ready[1], &byte, 1) != 1)
                    ::_exit(3);
                for (;;)
                    ::pause();
            }
            return true;
        });
        TDocument a = Open(path);
        a.view->SetSelection(TTime(), a.view->SampleToTime(9));
        a.view->DeleteSelection();
        a.primary->Save(path, false);
        ::_exit(2);
    }
    ::close(ready[1]);
    // Waits at most 60 seconds. A child that ends early also wakes the poll by closing its end of
    // the pipe, and WIFSIGNALED below then fails because the child exited by itself.
    pollfd wait{ready[0], POLLIN, 0};
    ASSERT_EQ(::poll(&wait, 1, 60000), 1);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(ready[0]);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(ReadBytes(path), original);
    EXPECT_EQ(SamplesOf(path).size(), std::size_t{32} << 20);
}

TEST_F(TDocumentSaveTest, SavingOntoAFileItsPasteComesFromGoesThroughATemporaryFile)
{
    const TBytes aSamples = PatternBytes(1000);
    const std::string aPath = Make("a.wav", {}, aSamples);
    TDocument a = Open(aPath);
    TDocument b = Open(Make("b.wav", {}, TBytes(500, 3)));
    Select(*a.view, 0, 499);
    a.view->CopyToClipboard();
    Select(*b.view, 500, 500);
    ASSERT_TRUE(b.view->Paste(false));
    // Gives up the clipboard's reference, so that a's samples are now shared just through the
    // block pasted into b.
    TheClipboard.Empty();

    // b = its own 500 + a[0..499]; saving it as a.wav must not write into a.wav while reading it.
    TBytes expected(1000, 3);
    std::copy(aSamples.begin(), aSamples.begin() + 500, expected.begin() + 500);
    boxes.answers = {ID::Yes};
    ASSERT_TRUE(b.primary->Save(aPath, false));
    EXPECT_TRUE(SameBytes(SamplesOf(aPath), expected));
    // The backup holds a's file as it was before b replaced it.
    EXPECT_EQ(ReadBytes(dir.File("a.bak")), WaveFileBytes({}, aSamples));
    // A still reads its own samples, from the file it opened.
    EXPECT_TRUE(SameBytes(ReadAll(*a.view), aSamples));
    EXPECT_TRUE(SameBytes(ReadAll(*b.view), expected));
    a.Close();
    b.Close();
}

} // namespace

/*
 * Edits wave documents, saves them and checks what the save leaves behind: the bytes on disk, the
 * message boxes and the document's own state. Edits go through a document's view and saves through
 * its primary; both work on the same blocks, so a deletion made in the view is what the primary
 * writes. SamplesOf then reads the result through a fresh TRiffWave, independent of the document
 * that saved it. Disk failures are staged with global hooks, which have to be cleared again before
 * other code writes files. Many expected numbers follow from a 44-byte header plus frames of
 * channels * bits / 8 bytes.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <sys/stat.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/ClipboardFixture.h"
#include "platform/FileServices.h"
#include "platform/TRiffFile.h"
#include "wave/TRiffWave.h"

namespace {

// Adds to the clipboard fixture the means to select by sample position, to make huge files cheaply
// and to read a saved file back. Its TearDown also runs after a failed ASSERT has left a test
// early.
class TDocumentSaveTest : public TClipboardFixture {
protected:
    void TearDown() override
    {
        // The hooks and the free-space override belong to the program, not to a document, so one
        // left set would make saves fail in the tests that follow. They go before the base class
        // tears down.
        TRiffFile::SetWriteHook(nullptr);
        TRiffFile::SetSyncHook(nullptr);
        SetRenameHook(nullptr);
        SetFreeSpaceOverride(nullptr);
        TClipboardFixture::TearDown();
    }

    // Both ends are inclusive sample positions: 100 to 199 selects 100 frames, and equal ends name
    // a single position. SetSelection takes times, hence the conversion through the document's own
    // SampleToTime.
    void Select(TRiffWaveEdit& document, std::int32_t start, std::int32_t end)
    {
        document.SetSelection(document.SampleToTime(start), document.SampleToTime(end));
    }

    // A wave file of dataBytes of silent samples that takes no room on the disk.
    std::string MakeSparse(const std::string& name, const TWaveLayout& layout, std::uint32_t dataBytes)
    {
        const std::string path = dir.File(name);
        // With no samples this is just the 44-byte header, whose two size fields are then patched
        // to claim dataBytes of samples.
        TBytes header = WaveFileBytes(layout, {});
        PutLE32(header, 40, dataBytes);
        // The RIFF size leaves out its own first 8 bytes, so it is the data plus 44 - 8 = 36. The
        // sum is 32-bit: dataBytes may be at most 4294967259 or it wraps round.
        PutLE32(header, 4, dataBytes + 36);
        WriteBytes(path, header);
        // Growing the file with truncate leaves a hole that reads as zeros, so the file has its
        // full length without gigabytes being written.
        EXPECT_EQ(::truncate(path.c_str(), 44 + std::int64_t{dataBytes}), 0);
        return path;
    }

    // The file's samples as this program reads them back.
    TBytes SamplesOf(const std::string& path)
    {
        TRiffWave wave(path.c_str(), &owner);
        EXPECT_EQ(owner.Status, 0);
        TBytes out(wave.DataSize());
        // The limit is set to the whole length before reading, so that Read may run to the last
        // sample.
        wave.SetLimit(wave.SampleToTime(static_cast<std::int32_t>(wave.NumberOfSamples())));
        // Cut to the bytes Read really delivered, with a negative result counted as none. A short
        // or failed read therefore shows up as a wrong size in the caller's comparison and not as
        // trailing zeros.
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
    ASSERT_EQ(saved.size(), 4044u);
    TBytes expected = samples;
    // A frame is 2 channels * 2 bytes = 4 bytes, so the silenced frames 100 to 199 are bytes 400
    // to 799. Silence keeps the length: 4000 bytes of samples and 44 of header make the 4044
    // above.
    std::fill(expected.begin() + 400, expected.begin() + 800, 0);
    EXPECT_EQ(saved, WaveFileBytes({.channels = 2, .rate = 44100, .bits = 16}, expected));
    // Saved under another name: renamed, still reading its blocks.
    EXPECT_EQ(a.primary->FileName(), dir.File("out.wav"));
    EXPECT_FALSE(a.primary->IsModified());
    // The silence split the one original block into the part before it and the part after it. Two
    // blocks after the save show that the list was left alone, unlike a save over the document's
    // own file, which leaves one.
    EXPECT_EQ(a.primary->BlockList()->NumberOfBlocks(), 2);
    EXPECT_FALSE(FileExists(dir.File("temp0.$$$")));
    a.Close();
}

// Every layout people's files come in: cut, saved and opened again, it
// keeps its format, its samples and its tags. Float files say what they are
// in an 18-byte format chunk and count their frames in a "fact" chunk.
TEST_F(TDocumentSaveTest, EveryLayoutSurvivesCutSaveAndReopenWithItsTags)
{
    // The inner size 3 counts 'm', 'e' and the closing zero; the last zero is the pad byte that
    // brings the body to an even 16 bytes.
    const TBytes list = Chunk("LIST", {'I', 'N', 'F', 'O', 'I', 'A', 'R', 'T', 3, 0, 0, 0, 'm', 'e', 0, 0});
    const TBytes note = Chunk("note", TBytes(5, 9)); // odd: a pad byte follows
    // The tag, channels and bits are what the reopened file must report. For the extensible
    // headers that tag is the kind of sample inside, 1 for integer or 3 for float, not the tag
    // that marks a header as extensible.
    const struct {
        const char* what;
        TBytes format;
        std::uint16_t tag, channels, bits;
    } cases[] = {
        {"8-bit mono", FormatBody(1, 1, 8, 0), 1, 1, 8},
        {"16-bit stereo, 18-byte fmt", FormatBody(1, 2, 16, 2), 1, 2, 16},
        {"24-bit stereo", FormatBody(1, 2, 24, 0), 1, 2, 24},
        {"24-bit mono, extensible", Extensible(1, 24, 1), 1, 1, 24},
        {"float mono", FormatBody(3, 1, 32, 2), 3, 1, 32},
        {"float stereo, extensible", Extensible(2, 32, 3), 3, 2, 32},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Multiplied before it is divided: 24-bit stereo gives 2 * 24 / 8 = 6 bytes.
        const std::size_t frameSize = std::size_t{c.channels} * c.bits / 8;
        const TBytes samples = PatternBytes(100 * frameSize);
        const std::string path = dir.File("in.wav");
        // The chunks are deliberately out of the usual order: tags before the format, "fact" after
        // the data. The reader has to find each by its id, and the save has to put the format
        // first again.
        WriteBytes(path, Riff({Chunk("JUNK", TBytes(12, 0)), list, Chunk("fmt ", c.format), note,
                               Chunk("data", samples), Chunk("fact", {100, 0, 0, 0})}));
        TDocument a = Open(path);
        ASSERT_EQ(owner.Status, 0) << boxes.boxes.back().text;
        EXPECT_EQ(a.primary->NumberOfSamples(), 100u);
        EXPECT_TRUE(SameBytes(ReadAll(*a.primary), samples));
        Select(*a.view, 10, 19);
        a.view->Cut();
        TheClipboard.Empty(); // no other holder to ask about
        const std::string out = dir.File("out.wav");
        ASSERT_TRUE(a.primary->Save(out, false)) << boxes.boxes.back().text;
        a.Close();

        TBytes expected = samples;
        // Positions 10 to 19 were cut, so the erased bytes end before frame 20 and 90 of the 100
        // frames remain.
        expected.erase(expected.begin() + static_cast<long>(10 * frameSize),
                       expected.begin() + static_cast<long>(20 * frameSize));
        TRiffWave saved(out.c_str(), &owner);
        ASSERT_EQ(owner.Status, 0);
        EXPECT_EQ(saved.Format().wFormatTag, c.tag);
        EXPECT_EQ(saved.Channels(), c.channels);
        EXPECT_EQ(saved.BitsPerSample(), c.bits);
        EXPECT_EQ(saved.BlockAlign(), frameSize);
        EXPECT_TRUE(SameBytes(SamplesOf(out), expected));
        // The tags come back byte for byte, in their place before the data.
        std::vector<std::string> kept;
        for (const TChunkPlace& chunk : saved.OtherChunks()) {
            // The id's bytes in memory are its four characters in file order, so they can be read
            // as text.
            kept.push_back(std::string(reinterpret_cast<const char*>(&chunk.id), 4));
            if (chunk.id == FourCC_LIST) {
                const TBytes bytes = ReadBytes(out);
                // The range has to span the chunk with its header and pad byte, because it is
                // compared with the complete LIST chunk built above.
                EXPECT_EQ(TBytes(bytes.begin() + chunk.offset, bytes.begin() + chunk.offset + chunk.length), list);
            }
        }
        // The odd-sized "note" must not throw off the walk over the chunks. "fact" must not be
        // listed here even for float files, which do contain one: it is written anew and not
        // carried over as a tag.
        EXPECT_EQ(kept, (std::vector<std::string>{"JUNK", "LIST", "note"}));
        const TBytes bytes = ReadBytes(out);
        // An extensible header comes back as it was; a plain one is 16
        // bytes, or 18 for float. Float files count their frames in "fact".
        const bool extensible = c.format.size() == 40;
        const std::size_t formatSize = extensible ? 40 : c.tag == 3 ? 18 : 16;
        // The format chunk begins right after the 12-byte RIFF header, so its size is at bytes 16
        // to 19 and its body starts at 20. The case read with an 18-byte integer format is
        // expected back with 16.
        EXPECT_EQ(TBytes(bytes.begin() + 16, bytes.begin() + 20), (TBytes{static_cast<unsigned char>(formatSize), 0, 0, 0}));
        if (extensible) {
            EXPECT_EQ(TBytes(bytes.begin() + 20, bytes.begin() + 60), c.format);
        }
        if (c.tag == 3) {
            // "fact" follows the format body directly: at byte 38 after a plain float format, at
            // 60 after an extensible one. Its count must be the 90 frames left, not the 100 the
            // input file stated.
            const auto fact = bytes.begin() + 20 + static_cast<long>(formatSize);
            EXPECT_EQ(TBytes(fact, fact + 12), (TBytes{'f', 'a', 'c', 't', 4, 0, 0, 0, 90, 0, 0, 0}));
        }
    }
}

TEST_F(TDocumentSaveTest, EightBitSilenceIs7F)
{
    TDocument a = Open(Make("a.wav", {}, PatternBytes(100)));
    Select(*a.view, 10, 19);
    a.view->Silence();
    ASSERT_TRUE(a.primary->Save(dir.File("out.wav"), false));
    TBytes expected = PatternBytes(100);
    // 8-bit wave samples are unsigned, so zero would be the lowest level and not silence. In 8-bit
    // mono a position is one byte, hence bytes 10 to 19.
    std::fill(expected.begin() + 10, expected.begin() + 20, 0x7F);
    EXPECT_TRUE(SameBytes(SamplesOf(dir.File("out.wav")), expected));
    a.Close();
}

TEST_F(TDocumentSaveTest, SavingOverItsOwnFileKeepsABackupAndRebuilds)
{
    for (int deleteOldFile : {0, 1}) {
        SCOPED_TRACE(deleteOldFile);
        // Emptied at the start of each pass, so that the first one runs on the default, which
        // keeps a backup. The setting is in place before the document is opened.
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
        a.primary->SetNameChangedHandler([&toldName](const std::string& n) { toldName = n; });
        ASSERT_TRUE(a.primary->Save(path, false));
        EXPECT_TRUE(SameBytes(SamplesOf(path), TBytes(samples.begin() + 100, samples.end())));
        EXPECT_EQ(FileExists(dir.File("own.bak")), deleteOldFile == 0);
        if (!deleteOldFile) {
            // The backup is the old file byte for byte, header included, not a copy written again
            // from the samples.
            EXPECT_EQ(ReadBytes(dir.File("own.bak")), original);
        }
        EXPECT_FALSE(FileExists(dir.File("temp0.$$$")));
        // One block over the new file, for both objects.
        ASSERT_EQ(a.primary->BlockList()->NumberOfBlocks(), 1);
        // 1000 - 100 = 900 samples are left, so the single block covers positions 0 to 899. The
        // deleted start is no longer visible in the list, because the new file does not contain
        // it.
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
    SetFreeSpaceOverride([&](const std::string& folder) {
        askedAbout = folder;
        // One byte less than the 2000000 bytes of samples. The message rounds down: 2000000 / 1024
        // = 1953.125, shown as 1953 KB.
        return std::optional<std::uint64_t>(1999999);
    });
    EXPECT_FALSE(a.primary->Save(dir.File("sub/out.wav"), false));
    // The space that counts is that of the target's folder, given with its closing slash, not that
    // of the folder the document came from.
    EXPECT_EQ(askedAbout, dir.File("sub/"));
    EXPECT_EQ(owner.Status, 21);
    EXPECT_EQ(boxes.boxes.back().text, "Insufficient disk-space to complete operation on file \"" +
                                           dir.File("sub/out.wav") + "\", 1953 KB required");
    a.Close();
}

TEST_F(TDocumentSaveTest, AnsweringNoWritesNothing)
{
    TDocument a = Open(Make("a.wav", {}, PatternBytes(100)));
    // In fast forward Save first asks a question. Answering No has to end it before either the
    // target or the temporary file appears.
    a.primary->SetFastForward(TTime(1, 0), TTime(0, 100000));
    boxes.answers = {ID::No};
    EXPECT_FALSE(a.primary->Save(dir.File("ff.wav"), false));
    EXPECT_EQ(boxes.boxes.back().caption, "Sonival 1.1: Question");
    a.primary->NormalMode();

    EXPECT_FALSE(FileExists(dir.File("ff.wav")));
    EXPECT_FALSE(FileExists(dir.File("temp0.$$$")));
    a.Close();
}

// Question 101 (samples copied elsewhere) only when those samples would
// leave the disk: a save over their own file that keeps no backup. Save As
// to a new name, or a save that keeps name.bak, asks nothing.
TEST_F(TDocumentSaveTest, TheSharedSamplesQuestionOnlyWhenTheirFileGoes)
{
    const struct {
        const char* what;
        bool ownName;
        bool deleteOldFile;
        bool asks;
    } cases[] = {
        {"Save As to a new name", false, true, false},
        {"over its own file, backup kept", true, false, false},
        {"over its own file, no backup", true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string ini = std::string("[Sonival.TRiffWaveEdit]\nDeleteOldFile=") + (c.deleteOldFile ? "1" : "0") + "\n";
        WriteBytes(dir.File("Sonival.ini"), TBytes(ini.begin(), ini.end()));
        const std::string path = Make("shared.wav", {}, PatternBytes(300));
        const TBytes original = ReadBytes(path);
        ::unlink(dir.File("shared.bak").c_str());
        ::unlink(dir.File("new.wav").c_str());
        TDocument a = Open(path);
        Select(*a.view, 0, 10);
        a.view->CopyToClipboard(); // the samples are used twice now
        Select(*a.view, 100, 199);
        a.view->DeleteSelection();
        // The boxes add up over the cases, so only the growth since this point is compared.
        const std::size_t before = boxes.boxes.size();
        // The answer is queued even where no question is expected. It then stays unused, and the
        // clear at the end of the pass keeps a later question from taking it.
        boxes.answers = {ID::No};
        const std::string target = c.ownName ? path : dir.File("new.wav");
        EXPECT_EQ(a.primary->Save(target, false), !c.asks);
        ASSERT_EQ(boxes.boxes.size(), before + (c.asks ? 1 : 0));
        if (c.asks) {
            EXPECT_NE(boxes.boxes.back().text.find("has been copied into other files"), std::string::npos);
            EXPECT_EQ(ReadBytes(path), original);
            EXPECT_FALSE(FileExists(dir.File("temp0.$$$")));
        } else {
            EXPECT_EQ(SamplesOf(target).size(), 200u);
        }
        boxes.answers.clear();
        // Lets go of the second use of the samples before the next pass writes shared.wav anew.
        TheClipboard.Empty();
        a.Close();
    }
}

TEST_F(TDocumentSaveTest, ClosingSaveReplacesButDoesNotRebuild)
{
    const std::string path = Make("own.wav", {}, PatternBytes(300));
    TDocument a = Open(path);
    Select(*a.view, 0, 99);
    a.view->DeleteSelection();
    // True marks the save made while closing. The file is replaced as usual, and the document must
    // still answer for its 200 samples until Close.
    ASSERT_TRUE(a.primary->Save(path, true));
    // The window closes the document afterwards; until then it is whole.
    EXPECT_EQ(a.primary->NumberOfSamples(), 200u);
    EXPECT_FALSE(a.primary->IsModified());
    EXPECT_EQ(SamplesOf(path).size(), 200u);
    a.Close();
}

TEST_F(TDocumentSaveTest, EveryFailedSaveRemovesWhatItWroteAndSaysWhy)
{
    // Large enough that a failure can land between two pieces of the data.
    const std::string path = Make("own.wav", {.channels = 2, .bits = 16}, PatternBytes(20 << 20));
    const TBytes original = ReadBytes(path);
    // Each inject stages one failure: a write hook answering false stands for a full disk, while
    // the sync and rename hooks return the errno whose text must end the message. An empty message
    // means that no box may appear.
    const struct {
        const char* what;
        std::string target;
        std::function<void()> inject;
        std::string message;
    } cases[] = {
        {"disk full while writing over its own file", path,
         [] { TRiffFile::SetWriteHook([](std::int64_t written) { return written < (10 << 20); }); },
         "Unable to complete write of \"" + path + "\". No space left on device."},
        {"disk full while writing another file", dir.File("other.wav"),
         [] { TRiffFile::SetWriteHook([](std::int64_t written) { return written < (10 << 20); }); },
         "Unable to complete write of \"" + dir.File("other.wav") + "\". No space left on device."},
        {"flush refused", path, [] { TRiffFile::SetSyncHook([] { return EIO; }); },
         "Unable to complete write of \"" + path + "\". Input/output error."},
        {"rename refused", path, [] { SetRenameHook([](const std::string&, const std::string&) { return EACCES; }); },
         "Unable to rename file \"" + path + "\". Permission denied."},
        // Told nothing: whoever stopped it knows why.
        {"stopped by its progress (an interrupt) half way", dir.File("other.wav"), {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        boxes.boxes.clear();
        TDocument a = Open(path);
        Select(*a.view, 0, 9);
        a.view->DeleteSelection();
        // The failure is armed only after opening and editing, so it can hit nothing but the save.
        // The case without an inject stops through the progress callback instead, which answers
        // false from half the total on.
        if (c.inject)
            c.inject();
        else
            a.primary->SetSaveProgress([](std::int64_t done, std::int64_t total) { return done < total / 2; });
        EXPECT_FALSE(a.primary->Save(c.target, false));
        // Cleared before anything is checked, so that neither these checks nor the next case runs
        // with the failure still armed.
        TRiffFile::SetWriteHook(nullptr);
        TRiffFile::SetSyncHook(nullptr);
        SetRenameHook(nullptr);
        ASSERT_EQ(boxes.boxes.size(), c.message.empty() ? 0u : 1u);
        if (!c.message.empty()) {
            EXPECT_EQ(boxes.boxes[0].text, c.message);
        }
        // Holds for the refused rename too: the old file must still be whole under its own name
        // when the new one cannot take its place.
        EXPECT_EQ(ReadBytes(path), original);
        EXPECT_FALSE(FileExists(dir.File("other.wav")));
        EXPECT_FALSE(FileExists(dir.File("temp0.$$$")));
        // Unsaved still, as it was, and still reading.
        EXPECT_TRUE(a.primary->IsModified());
        EXPECT_EQ(a.primary->FileName(), path);
        // 20 MiB at 4 bytes a frame is 5 * 2^20 = 5242880 frames, less the 10 deleted. The failed
        // save must neither undo the edit nor lose samples.
        EXPECT_EQ(a.primary->NumberOfSamples(), (5u << 20) - 10);
        a.Close();
    }
}

TEST_F(TDocumentSaveTest, AFolderThatRefusesTheFileIsNamedWithTheReason)
{
    TDocument a = Open(Make("a.wav", {}, PatternBytes(100)));
    const std::string folder = dir.File("locked");
    // Mode 0555 lets the folder be entered and listed, but no file be created in it.
    ASSERT_EQ(::mkdir(folder.c_str(), 0555), 0);
    const std::string target = folder + "/out.wav";
    const bool root = ::geteuid() == 0; // root writes anywhere: the refusal cannot be made here
    if (!root) {
        EXPECT_FALSE(a.primary->Save(target, false));
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].text, "Unable to complete write of \"" + target + "\". Permission denied.");
        EXPECT_FALSE(FileExists(target));
    }
    // A folder that does not exist names the file and the reason too.
    boxes.boxes.clear();
    const std::string nowhere = dir.File("missing/out.wav");
    // The reason must be the missing folder itself, not a lack of disk space reported for a place
    // that cannot be measured.
    EXPECT_FALSE(a.primary->Save(nowhere, false));
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, "Unable to complete write of \"" + nowhere + "\". No such file or directory.");
    ::chmod(folder.c_str(), 0755);
    a.Close();
}

TEST_F(TDocumentSaveTest, ADocumentTooLargeForRiffSizesIsSavedAsRf64)
{
    // 600 million stereo 16-bit frames (2.4 GB) from a sparse file, pasted
    // twice: 4.8 GB of samples, past what the 32-bit sizes of a wave file hold.
    TDocument source = Open(MakeSparse("big.wav", {.channels = 2, .rate = 44100, .bits = 16}, 2400000000u));
    TDocument a = New();
    source.view->SelectAll();
    source.view->CopyToClipboard();
    ASSERT_TRUE(a.view->Paste(false));
    ASSERT_TRUE(a.view->Paste(false));
    // Twice 600 million frames still fits a 32-bit position; it is the byte count, 4800000000
    // against a maximum of 4294967295, that no longer fits the size fields.
    ASSERT_EQ(a.primary->NumberOfSamples(), 1200000000u);
    boxes.boxes.clear();
    EXPECT_TRUE(a.primary->Save(dir.File("out.wav"), false));
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_FALSE(a.primary->IsModified());
    TheClipboard.Empty();
    a.Close();
    source.Close();
    TRiffWave saved(dir.File("out.wav").c_str(), &owner);
    EXPECT_EQ(saved.Container(), FourCC_RF64);
    EXPECT_EQ(saved.DataSize(), 4800000000);
    EXPECT_EQ(saved.FileFrames(), 1200000000);
}

TEST_F(TDocumentSaveTest, APastePastTheLastPositionIsRefused)
{
    // 8-bit mono: a third piece of 900 million frames would pass 2^31 - 1 positions.
    TDocument source = Open(MakeSparse("big.wav", {}, 900000000u));
    TDocument a = New();
    source.view->SelectAll();
    source.view->CopyToClipboard();
    // Two pieces make 1800000000 positions, which is still allowed; a third would make 2700000000,
    // past 2147483647.
    ASSERT_TRUE(a.view->Paste(false));
    ASSERT_TRUE(a.view->Paste(false));
    boxes.boxes.clear();
    const std::string before = Describe(*a.primary, {{source.primary->Source(), 'S'}});
    EXPECT_FALSE(a.view->Paste(false));
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, "Unable to paste: \"" + a.primary->FileName() +
                                       "\" would grow past 2 147 483 647 sample frames, the most a document can hold.");
    // The refusal has to come before any change: the description of the blocks is the same as
    // before, and IsOk answers null, meaning it found no problem.
    EXPECT_EQ(Describe(*a.primary, {{source.primary->Source(), 'S'}}), before);
    EXPECT_EQ(a.primary->BlockList()->IsOk(), nullptr);
    TheClipboard.Empty();
    a.Close();
    source.Close();
}

TEST_F(TDocumentSaveTest, KilledSaveLeavesTheOldFileReadable)
{
    const std::string path = Make("own.wav", {.channels = 2, .bits = 16}, PatternBytes(32 << 20));
    const TBytes original = ReadBytes(path);
    int ready[2];
    // Made before the fork so that both processes share it. The child's byte tells the parent that
    // the save is really under way, without guessing at a delay.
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
        // Reached only if the hook never stopped the save. The child then leaves with _exit, so it
        // does not go on to run the fixture's teardown on the folder the parent still uses.
        a.primary->Save(path, false);
        ::_exit(2);
    }
    ::close(ready[1]);
    pollfd wait{ready[0], POLLIN, 0};
    // The parent has closed its own writing end, so a child that exits early also ends the wait,
    // by hanging up. Otherwise the wait lasts at most 60 seconds.
    ASSERT_EQ(::poll(&wait, 1, 60000), 1);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(ready[0]);
    // Tells the intended kill from a child that had already left with code 2 or 3; killing an
    // exited process does not change its status.
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(ReadBytes(path), original);
    // Nothing of the new file is left behind under a name.
    EXPECT_FALSE(FileExists(dir.File("temp0.$$$")));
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
    // Position 500 is just past b's last sample, 499, so the paste appends.
    Select(*b.view, 500, 500);
    ASSERT_TRUE(b.view->Paste(false));
    TheClipboard.Empty();

    // b = its own 500 + a[0..499]; saving it as a.wav must not write into a.wav while reading it.
    TBytes expected(1000, 3);
    std::copy(aSamples.begin(), aSamples.begin() + 500, expected.begin() + 500);
    boxes.answers = {ID::Yes};
    ASSERT_TRUE(b.primary->Save(aPath, false));
    EXPECT_TRUE(SameBytes(SamplesOf(aPath), expected));
    // The old a.wav lives on as the backup. Document a goes on reading those samples, although its
    // path now holds what b saved.
    EXPECT_EQ(ReadBytes(dir.File("a.bak")), WaveFileBytes({}, aSamples));
    // A still reads its own samples, from the file it opened.
    EXPECT_TRUE(SameBytes(ReadAll(*a.view), aSamples));
    // Half of b still comes from a's old samples, so this fails if b were to read them from the
    // new a.wav at the old positions.
    EXPECT_TRUE(SameBytes(ReadAll(*b.view), expected));
    a.Close();
    b.Close();
}

} // namespace

// Saves drilled from outside: what a save keeps of the file it replaces, its
// backup, other writers, files changed behind its back and saves that die.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "support/ClipboardFixture.h"
#include "platform/FileServices.h"
#include "platform/TRiffFile.h"
#include "platform/TSaveFile.h"
#include "wave/TRiffWave.h"

namespace {

// Adds helpers that look at a save from the disk's side, by opening the result afresh, and puts
// back the hooks and switches that tests use to make a save fail or die at a chosen point.
class TSaveSafetyTest : public TClipboardFixture {
protected:
    // The hooks and the switch outlast the fixture. One test's link hook also refers to local
    // variables of that test, so leaving it set would have a later save call into a dead stack
    // frame.
    void TearDown() override
    {
        SetRenameHook(nullptr);
        SetLinkHook(nullptr);
        TSaveFile::SetStepHook(nullptr);
        TSaveFile::SetUnnamedAllowed(true);
        TClipboardFixture::TearDown();
    }

    // Deletes the first frames, so that the save has something to write.
    static void Edit(TDocument& d, std::int32_t frames = 10)
    {
        // The selection's end is inclusive, hence the minus one: 10 selects frames 0 to 9 and
        // leaves 990 of 1000. frames must be at least 1.
        d.view->SetSelection(TTime(), d.view->SampleToTime(frames - 1));
        d.view->DeleteSelection();
    }

    // Reads the names from the file itself. A LIST chunk is named together with its type, as in
    // "LIST/INFO".
    std::vector<std::string> ChunkNamesOf(const std::string& path)
    {
        TRiffWave wave(path.c_str(), &owner);
        return wave.ChunkNames();
    }

    // Uses a new document, so the answer comes from what is on the disk and not from what the
    // saving document still remembers. The header is not part of it.
    TBytes SamplesOfFile(const std::string& path)
    {
        TDocument d = Open(path);
        const TBytes samples = ReadAll(*d.view);
        d.Close();
        return samples;
    }

    // The names in a folder (the test's own by default) but the settings' and the cache's.
    std::vector<std::string> FolderNames(const std::string& folder = {})
    {
        std::vector<std::string> names;
        // Kept in a variable of its own because the loop below runs over a value inside it; taken
        // straight from the call, that value could be gone before the first round.
        const auto entries = ListFolder(folder.empty() ? dir.Path() : folder);
        for (const TFolderEntry& e : entries.value())
            if (e.name != "Sonival.ini" && e.name != "cache")
                names.push_back(e.name);
        // A folder lists its names in no fixed order, and the tests compare with sorted lists.
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(TSaveSafetyTest, ASaveOverAFileKeepsItsAccessOwnerAndAttributes)
{
    // Only root may give a file to another user. For anyone else the first case uses the caller's
    // own ids, which makes the chown below change nothing.
    const bool root = ::geteuid() == 0;
    const struct {
        const char* what;
        mode_t mode;
        uid_t uid;
        gid_t gid;
    } cases[] = {
        {"private", 0600, root ? 1234u : ::geteuid(), root ? 1234u : ::getegid()},
        {"group readable", 0640, ::geteuid(), ::getegid()},
        {"read-only for all", 0444, ::geteuid(), ::getegid()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = Make("a.wav", {}, PatternBytes(1000));
        ASSERT_EQ(::chown(path.c_str(), c.uid, c.gid), 0);
        ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
        // Not every file system takes user attributes, and a file without write permission refuses
        // them to ordinary users. The result decides whether the attribute is looked for after the
        // save.
        const bool attributes = ::setxattr(path.c_str(), "user.take", "7", 1, 0) == 0;
        TDocument a = Open(path);
        Edit(a);
        ASSERT_TRUE(a.primary->Save(path, false));
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        // The mask takes in the set-id and sticky bits besides the nine access bits, so a save
        // that added one of them would show.
        EXPECT_EQ(st.st_mode & 07777, c.mode);
        EXPECT_EQ(st.st_uid, c.uid);
        EXPECT_EQ(st.st_gid, c.gid);
        if (attributes) {
            char value[8] = {};
            EXPECT_EQ(::getxattr(path.c_str(), "user.take", value, sizeof value), 1);
            EXPECT_EQ(value[0], '7');
        }
        a.Close();
        ::unlink(path.c_str());
        ::unlink(dir.File("a.bak").c_str());
    }
    // A new file follows the umask.
    const mode_t before = ::umask(027);
    TDocument a = Open(Make("a.wav", {}, PatternBytes(1000)));
    ASSERT_TRUE(a.primary->Save(dir.File("new.wav"), false));
    ::umask(before);
    struct stat st {};
    ASSERT_EQ(::stat(dir.File("new.wav").c_str(), &st), 0);
    // 0666 without the bits of 027 is 0640.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    a.Close();
}

TEST_F(TSaveSafetyTest, AnOlderBackupGoesOnlyOnceTheNewFileHasItsName)
{
    const std::string path = Make("own.wav", {}, PatternBytes(1000));
    const TBytes original = ReadBytes(path);
    const TBytes olderBackup = WaveFileBytes({}, TBytes(50, 9));
    // Sits where the new backup has to go, so the save must move it aside or replace it without
    // losing it too early.
    WriteBytes(dir.File("own.bak"), olderBackup);
    TDocument a = Open(path);
    Edit(a);
    // The rename into the name is refused: the older backup is still there, whole.
    SetRenameHook([](const std::string&, const std::string& to) { return to.ends_with("own.wav") ? EPERM : 0; });
    // The hook returns an error number, or 0 to let a rename happen. Only renames that end at
    // own.wav fail, so everything the save does before that step really takes place and has to be
    // undone.
    EXPECT_FALSE(a.primary->Save(path, false));
    EXPECT_EQ(ReadBytes(dir.File("own.bak")), olderBackup);
    EXPECT_EQ(ReadBytes(path), original);
    // Two names and no more: neither a temporary file nor a second copy of the backup stays
    // behind.
    EXPECT_EQ(FolderNames(), (std::vector<std::string>{"own.bak", "own.wav"}));
    SetRenameHook(nullptr);
    // Now it goes through: the file saved over is the backup.
    ASSERT_TRUE(a.primary->Save(path, false));
    EXPECT_EQ(ReadBytes(dir.File("own.bak")), original);
    EXPECT_EQ(FolderNames(), (std::vector<std::string>{"own.bak", "own.wav"}));
    a.Close();
}

TEST_F(TSaveSafetyTest, ABackupNeverTakesTheNameOfTheFileSaved)
{
    const std::string path = Make("take.bak", {}, PatternBytes(1000));
    const TBytes original = ReadBytes(path);
    TDocument a = Open(path);
    Edit(a);
    ASSERT_TRUE(a.primary->Save(path, false));
    // Swapping the ending for ".bak" would give the file's own name, and the new file and the old
    // one would fight over it. So the ending is added instead.
    EXPECT_EQ(ReadBytes(dir.File("take.bak.bak")), original);
    // 44 bytes of header and the 10 deleted samples are skipped.
    EXPECT_TRUE(SameBytes(ReadAll(*a.view), TBytes(original.begin() + 44 + 10, original.end())));
    a.Close();
    TDocument b = Open(path);
    EXPECT_EQ(b.primary->NumberOfSamples(), 990u);
    b.Close();
}

TEST_F(TSaveSafetyTest, AFileAnotherProgramIsSavingIsLeftAlone)
{
    const std::string path = Make("a.wav", {}, PatternBytes(1000));
    const TBytes original = ReadBytes(path);
    const int other = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // A flock belongs to the opened descriptor and not to the process, so this one stands in for
    // another program although it is held right here.
    ASSERT_EQ(::flock(other, LOCK_EX), 0);
    TDocument a = Open(path);
    Edit(a);
    EXPECT_FALSE(a.primary->Save(path, false));
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, "\"" + path + "\" is being saved by another program. It was not changed; save "
                                                 "again once that program is done.");
    EXPECT_EQ(ReadBytes(path), original);
    // A refused save must not mark the document as saved, or its edits could be lost on closing
    // without a question.
    EXPECT_TRUE(a.primary->IsModified());
    ::close(other);
    // Closing the descriptor released the lock, and the same document can now be saved without
    // being opened again.
    EXPECT_TRUE(a.primary->Save(path, false));
    a.Close();
}

TEST_F(TSaveSafetyTest, TagsStayThroughSaveUndoAndSaveAgain)
{
    const TBytes samples = PatternBytes(1000);
    const TBytes info = Chunk("LIST", {'I', 'N', 'F', 'O', 'I', 'N', 'A', 'M', 4, 0, 0, 0, 't', 'a', 'k', 'e'});
    const std::string path = dir.File("tagged.wav");
    WriteBytes(path, Riff({Chunk("fmt ", FormatBody(1, 1, 8, 0)), info, Chunk("data", samples)}));
    TDocument a = Open(path);
    Edit(a);
    ASSERT_TRUE(a.primary->Save(path, false));
    // The first save already replaced the file by one without the 10 frames, so undo must bring
    // them back from the old samples, and the second save must still find the tags.
    ASSERT_NE(a.primary->Undo(), nullptr);
    ASSERT_TRUE(a.primary->Save(path, false));
    EXPECT_EQ(ChunkNamesOf(path), (std::vector<std::string>{"fmt ", "LIST/INFO", "data"}));
    EXPECT_EQ(SamplesOfFile(path), samples);
    a.Close();

    // Samples of another file only: that file's tags are not this document's.
    WriteBytes(dir.File("other.wav"), Riff({Chunk("fmt ", FormatBody(1, 1, 8, 0)), info, Chunk("data", samples)}));
    TDocument other = Open(dir.File("other.wav"));
    TDocument b = Open(Make("plain.wav", {.rate = 22050}, PatternBytes(100)));
    other.view->SelectAll();
    other.view->CopyToClipboard();
    // All 100 frames are replaced by the paste, so every sample in b now comes from other.wav. The
    // chunks still follow the file b was opened from, which has none besides format and data.
    b.view->SelectAll();
    ASSERT_TRUE(b.view->Paste(true));
    ASSERT_TRUE(b.primary->Save(dir.File("out.wav"), false));
    EXPECT_EQ(ChunkNamesOf(dir.File("out.wav")), (std::vector<std::string>{"fmt ", "data"}));
    // The clipboard is global and would carry the copied samples on into later tests.
    TheClipboard.Empty();
    b.Close();
    other.Close();
}

TEST_F(TSaveSafetyTest, AnExtensibleFileKeepsItsHeader)
{
    // Three bytes per sample and two channels make frames of 6 bytes, 500 of them.
    const TBytes samples = PatternBytes(3 * 2 * 500);
    const TBytes format = Extensible(2, 24, 1);
    const std::string path = dir.File("wide.wav");
    WriteBytes(path, Riff({Chunk("fmt ", format), Chunk("data", samples)}));
    TDocument a = Open(path);
    Edit(a);
    ASSERT_TRUE(a.primary->Save(path, false));
    a.Close();
    const TBytes saved = ReadBytes(path);
    // Ensures that the file is long enough for the iterator arithmetic below.
    ASSERT_GE(saved.size(), 20 + format.size());
    // The whole body is compared, so the fields that follow the plain format's 16 bytes must come
    // through too.
    EXPECT_EQ(TBytes(saved.begin() + 20, saved.begin() + 20 + static_cast<std::ptrdiff_t>(format.size())), format);
    // Ten deleted frames are 60 bytes. No chunk follows the samples, so the remaining 2940 bytes
    // are the end of the file.
    EXPECT_EQ(TBytes(saved.end() - static_cast<std::ptrdiff_t>(samples.size()) + 60, saved.end()),
              TBytes(samples.begin() + 60, samples.end()));
}

TEST_F(TSaveSafetyTest, AnInputCutShortWhileSavedIsNamed)
{
    // 24 MiB, so that a good part of the source is still unread when the save first reports
    // progress.
    const TBytes samples = PatternBytes(24 << 20);
    const TBytes info = Chunk("LIST", {'I', 'N', 'F', 'O', 'I', 'N', 'A', 'M', 4, 0, 0, 0, 't', 'a', 'k', 'e'});
    const std::string source = dir.File("source.wav");
    const TBytes file = Riff({Chunk("fmt ", FormatBody(1, 2, 16, 0)), Chunk("data", samples), info});
    const struct {
        const char* what;
        std::int64_t keep; // bytes of the source left once the save has begun
    } cases[] = {
        {"in its samples", 1 << 20},
        {"in a chunk after its samples", static_cast<std::int64_t>(file.size() - info.size())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        boxes.boxes.clear();
        // The round before cut the file short, so it is written again in full.
        WriteBytes(source, file);
        TDocument a = Open(source);
        Edit(a);
        bool cut = false;
        // Cuts the source at the first report that it can and then lets the save go on. Unlike a
        // file found short before a save, whose missing part becomes silence, one that shrinks
        // during the save must make it fail.
        a.primary->SetSaveProgress([&](std::int64_t, std::int64_t) {
            if (!cut)
                cut = ::truncate(source.c_str(), c.keep) == 0;
            return true;
        });
        const std::string target = dir.File("out.wav");
        EXPECT_FALSE(a.primary->Save(target, false));
        // If the cut never happened, the checks after this would say nothing.
        ASSERT_TRUE(cut);
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].text, "Unable to complete write of \"" + target + "\": the file \"" + source +
                                           "\" that it takes samples from was cut short by another program while it "
                                           "was read. Nothing was written.");
        EXPECT_FALSE(FileExists(target));
        a.Close();
    }
}

TEST_F(TSaveSafetyTest, ThePadBytePastTheRiffLimitMakesTheFileRf64)
{
    // 24-bit mono: an odd number of sample bytes needs a pad byte after them.
    const std::string path = dir.File("big.wav");
    // 36 bytes of header fall under the RIFF size, so with these samples it is exactly 0xFFFFFFFF,
    // the largest that 32 bits hold. The count, 4294967259, is odd and needs a pad byte, which
    // takes the size one past that.
    const std::uint32_t bytes = 0xFFFFFFFFu - 36;
    TBytes header = WaveFileBytes({.channels = 1, .rate = 44100, .bits = 24}, {});
    PutLE32(header, 40, bytes);
    PutLE32(header, 4, 0xFFFFFFFFu);
    WriteBytes(path, header);
    // Makes the file longer without writing the samples: the new part reads as zeros and, where
    // the file system allows holes, takes no room.
    ASSERT_EQ(::truncate(path.c_str(), 44 + std::int64_t{bytes}), 0);
    TDocument a = Open(path);
    ASSERT_EQ(a.primary->NumberOfSamples(), bytes / 3);
    boxes.boxes.clear();
    EXPECT_TRUE(a.primary->Save(dir.File("out.wav"), false));
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(FolderNames(), (std::vector<std::string>{"big.wav", "out.wav"}));
    a.Close();
    TRiffWave saved(dir.File("out.wav").c_str(), &owner);
    EXPECT_EQ(saved.Container(), FourCC_RF64);
    // The data size counts the samples alone, without the pad byte.
    EXPECT_EQ(saved.DataSize(), std::int64_t{bytes});
}

TEST_F(TSaveSafetyTest, ATemporaryFileLeftByADeadSaveGoesWithTheNextSave)
{
    // Makes the save use a temporary file with a name, the kind that can be left in the folder by
    // a save that died.
    TSaveFile::SetUnnamedAllowed(false);
    const std::string stale = dir.File("temp0.$$$");
    const std::string held = dir.File("temp1.$$$");
    WriteBytes(stale, TBytes(1000, 1));
    WriteBytes(held, TBytes(1000, 2));
    // Both last written a minute ago; one is still held by a running save.
    const timeval aMinuteAgo[2] = {{::time(nullptr) - 60, 0}, {::time(nullptr) - 60, 0}};
    ASSERT_EQ(::utimes(stale.c_str(), aMinuteAgo), 0);
    ASSERT_EQ(::utimes(held.c_str(), aMinuteAgo), 0);
    const int holder = ::open(held.c_str(), O_RDONLY | O_CLOEXEC);
    // Both files are equally old, so the lock is the only thing that tells the one in use from the
    // one left behind.
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    TDocument a = Open(Make("a.wav", {}, PatternBytes(1000)));
    ASSERT_TRUE(a.primary->Save(dir.File("out.wav"), false));
    // temp0 is gone, temp1 is untouched, and the save's own temporary file has left no name
    // either.
    EXPECT_EQ(FolderNames(), (std::vector<std::string>{"a.wav", "out.wav", "temp1.$$$"}));
    ::close(holder);
    a.Close();
}

TEST_F(TSaveSafetyTest, SavingThroughALinkSavesTheFileItLeadsTo)
{
    ASSERT_EQ(::mkdir(dir.File("takes").c_str(), 0755), 0);
    const std::string real = Make("takes/real.wav", {}, PatternBytes(1000));
    const TBytes original = ReadBytes(real);
    const std::string link = dir.File("link.wav");
    // A relative target counts from the folder the link is in, not from the current one.
    ASSERT_EQ(::symlink("takes/real.wav", link.c_str()), 0);
    TDocument a = Open(link);
    Edit(a);
    ASSERT_TRUE(a.primary->Save(link, false));
    struct stat st {};
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    // A rename onto the link's name would have replaced the link by a file and left the real one
    // as it was. The backup, too, must lie beside the real file.
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(ReadBytes(dir.File("takes/real.bak")), original);
    EXPECT_FALSE(FileExists(dir.File("link.bak")));
    TDocument b = Open(real);
    EXPECT_EQ(b.primary->NumberOfSamples(), 990u);
    b.Close();
    a.Close();
}

TEST_F(TSaveSafetyTest, AFileRewrittenInPlaceIsNotReplacedUnasked)
{
    const std::string path = Make("a.wav", {}, PatternBytes(1000));
    TDocument a = Open(path);
    Edit(a);
    // Another program writes into the very same file.
    const TBytes theirs = WaveFileBytes({}, TBytes(1200, 5));
    {
        // Opened without creating or replacing anything, so the file keeps its identity and only
        // its contents, size and times change. The new 1244 bytes cover the old 1044 completely.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_EQ(::write(fd, theirs.data(), theirs.size()), static_cast<ssize_t>(theirs.size()));
        ::close(fd);
    }
    boxes.answers = {ID::No};
    EXPECT_FALSE(a.primary->Save(path, false));
    ASSERT_EQ(boxes.boxes.size(), 1u);
    // The edit was made on the old contents, so a save without the question would have thrown the
    // other program's work away.
    EXPECT_NE(boxes.boxes[0].text.find("has been replaced or changed by another program"), std::string::npos);
    EXPECT_EQ(ReadBytes(path), theirs);
    a.Close();
}

TEST_F(TSaveSafetyTest, AStopAfterTheFlushReplacesNothing)
{
    const std::string path = Make("a.wav", {}, PatternBytes(100000));
    const TBytes original = ReadBytes(path);
    // The last word the progress has comes once the new file is on the disk,
    // before it takes the name.
    int calls = 0;
    {
        // Counts how often a save of the same edited samples reports. The second save must report
        // equally often, since its stop is placed by this count.
        TDocument probe = Open(path);
        Edit(probe);
        probe.primary->SetSaveProgress([&](std::int64_t, std::int64_t) { return ++calls, true; });
        ASSERT_TRUE(probe.primary->Save(dir.File("probe.wav"), false));
        probe.Close();
    }
    TDocument a = Open(path);
    Edit(a);
    int call = 0;
    // Says go on to every report but the last: with 5 calls counted, the first four return true
    // and the fifth false.
    a.primary->SetSaveProgress([&](std::int64_t, std::int64_t) { return ++call < calls; });
    EXPECT_FALSE(a.primary->Save(path, false));
    // The stop came at the last report and nothing was reported after it.
    EXPECT_EQ(call, calls);
    EXPECT_EQ(ReadBytes(path), original);
    // The old file is not even copied to its backup name until the last report has been answered.
    EXPECT_FALSE(FileExists(dir.File("a.bak")));
    a.Close();
}

TEST_F(TSaveSafetyTest, OnlyARegularFileIsSavedOver)
{
    // Opening a pipe for writing normally waits for a reader, and there is none, so a save that
    // opened it before looking at its type would hang.
    ASSERT_EQ(::mkfifo(dir.File("pipe.wav").c_str(), 0600), 0);
    // The link's own type is not what counts; the save has to look at what it leads to.
    ASSERT_EQ(::symlink("pipe.wav", dir.File("link.wav").c_str()), 0);
    ASSERT_EQ(::mkdir(dir.File("folder.wav").c_str(), 0755), 0);
    const std::string path = Make("a.wav", {}, PatternBytes(1000));
    constexpr const char* NotRegular = "\" is not a regular file (it is a device, a pipe or a socket), so a save does "
                                       "not write over it. Save under another name.";
    const struct {
        const char* name;
        const char* said; // after the quoted path
    } cases[] = {
        {"pipe.wav", NotRegular},
        {"link.wav", NotRegular},
        {"folder.wav", "\" is a folder, not a file."},
    };
    TDocument a = Open(path);
    Edit(a);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.boxes.clear();
        EXPECT_FALSE(a.primary->Save(dir.File(c.name), false));
        ASSERT_EQ(boxes.boxes.size(), 1u);
        std::string said = "\"";
        said += dir.File(c.name);
        said += c.said;
        EXPECT_EQ(boxes.boxes[0].text, said);
        EXPECT_TRUE(a.primary->IsModified());
        // A failed save under another name must not give the document that name.
        EXPECT_EQ(a.primary->FileName(), path);
    }
    a.Close();
    struct stat st {};
    ASSERT_EQ(::lstat(dir.File("pipe.wav").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    ASSERT_EQ(::lstat(dir.File("link.wav").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(FolderNames(), (std::vector<std::string>{"a.wav", "folder.wav", "link.wav", "pipe.wav"}));
}

// A save that dies (killed, or the machine going down) before any of its
// changes in the folder leaves the old file under its own name or the backup's.
TEST_F(TSaveSafetyTest, ASaveThatDiesAtAnyStepKeepsTheOldFile)
{
    // links says whether hard links work, unnamed whether the temporary file may do without a
    // name. Together with an older backup they change which steps a save takes in the folder, and
    // so where it can die.
    const struct {
        const char* what;
        bool olderBackup, links, unnamed;
    } cases[] = {
        {"first backup", false, true, true},
        {"over an older backup", true, true, true},
        {"named temporary file, over an older backup", true, true, false},
        {"no second names, first backup", false, false, true},
        {"no second names, over an older backup", true, false, false},
    };
    const std::string path = dir.File("own.wav");
    const std::string backup = dir.File("own.bak");
    const TBytes original = WaveFileBytes({}, PatternBytes(1000));
    const TBytes older = WaveFileBytes({}, TBytes(50, 9));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TSaveFile::SetUnnamedAllowed(c.unnamed);
        // Refusing each link with EPERM imitates a file system that has no hard links.
        SetLinkHook([&](const std::string&, const std::string&) { return c.links ? 0 : EPERM; });
        bool completed = false;
        // Each round lets the save live one step longer until it gets through. If it has 4 steps,
        // rounds 1 to 4 die and round 5 completes; the bound of 20 only keeps a save that never
        // completes from looping for ever.
        for (int dieAt = 1; !completed && dieAt < 20; ++dieAt) {
            SCOPED_TRACE("dies before step " + std::to_string(dieAt));
            for (const std::string& name : FolderNames())
                ::unlink(dir.File(name).c_str());
            WriteBytes(path, original);
            if (c.olderBackup)
                WriteBytes(backup, older);
            // The child has its own copy of the process, so dying there leaves the parent's hooks
            // and documents as they are, and only the changes on the disk are shared.
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                int steps = 0;
                // Counts the steps and leaves at once with 3, running no destructors that could
                // tidy up what a killed process would leave behind.
                TSaveFile::SetStepHook([&] {
                    if (++steps == dieAt)
                        ::_exit(3);
                });
                TDocument a = Open(path);
                Edit(a);
                ::_exit(a.primary->Save(path, false) ? 0 : 1);
            }
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFEXITED(status));
            // 1 is a save that reported failure, which none of these cases should bring about; 3
            // is the planned death and 0 a finished save.
            ASSERT_NE(WEXITSTATUS(status), 1);
            completed = WEXITSTATUS(status) == 0;
            // The old file is still there; the name holds it or the whole new one, if any.
            const TBytes now = FileExists(path) ? ReadBytes(path) : TBytes();
            // At any moment the old contents must be whole under one of the two names. The backup
            // is read only if the name does not hold them.
            EXPECT_TRUE(now == original || ReadBytes(backup) == original);
            // If the name holds something else, it must be the complete new file: it opens, and it
            // has all 990 frames.
            if (FileExists(path) && now != original) {
                TDocument saved = Open(path);
                EXPECT_EQ(saved.primary->NumberOfSamples(), 990u);
                saved.Close();
            }
        }
        // Shows that the loop ended with a finished save and not at its bound.
        EXPECT_TRUE(completed);
        EXPECT_EQ(ReadBytes(backup), original);
        EXPECT_EQ(FolderNames(), (std::vector<std::string>{"own.bak", "own.wav"}));
    }
}

TEST_F(TSaveSafetyTest, NamesThatDifferOnlyInCaseKeepBackupsOfTheirOwn)
{
    const struct {
        const char* name;
        const char* backup;
    } cases[] = {
        {"take.wav", "take.bak"},
        {"take.WAV", "take.WAV.bak"},
        {"take.Wav", "take.Wav.bak"},
        {"take.wave", "take.wave.bak"},
    };
    std::vector<TBytes> originals;
    // Each file is 10 samples longer than the one before, 1000 to 1030, so a backup that ended up
    // under another's name cannot match.
    for (const auto& c : cases)
        originals.push_back(ReadBytes(Make(c.name, {}, PatternBytes(1000 + 10 * originals.size()))));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TDocument a = Open(dir.File(c.name));
        Edit(a);
        ASSERT_TRUE(a.primary->Save(dir.File(c.name), false));
        a.Close();
    }
    // Looked at only after all four saves, because a later save might have overwritten the backup
    // of an earlier one.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(ReadBytes(dir.File(cases[i].backup)), originals[i]);
        EXPECT_EQ(BackupNameFor(dir.File(cases[i].name)), dir.File(cases[i].backup));
    }
}

// A backup that cannot be made (a folder in its place, a name past the
// file system's length) stops the save: the old file stays under its name,
// whatever stood at the backup's name stays, and the document stays modified.
TEST_F(TSaveSafetyTest, ABackupThatCannotBeKeptStopsTheSave)
{
    // 254 characters are within the usual limit of 255 for one name, so the file itself can be
    // made and only its backup cannot.
    const std::string longName = std::string(250, 'a') + ".WAV"; // its backup's name is 258 long
    const struct {
        std::string name, backup;
        const char* reason;
    } cases[] = {
        {"own.wav", "own.bak", "Is a directory"},
        {longName, longName + ".bak", "File name too long"},
    };
    ASSERT_EQ(::mkdir(dir.File("own.bak").c_str(), 0755), 0);
    // With a file inside, the folder cannot be removed or renamed over to make room.
    WriteBytes(dir.File("own.bak/notes.txt"), TBytes(5, 'x'));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.substr(0, 10));
        const std::string path = Make(c.name.c_str(), {}, PatternBytes(1000));
        const TBytes original = ReadBytes(path);
        // Taken after the file is made and before the save, so that any name the failed save adds
        // or removes shows up.
        const std::vector<std::string> before = FolderNames();
        TDocument a = Open(path);
        Edit(a);
        boxes.boxes.clear();
        EXPECT_FALSE(a.primary->Save(path, false));
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].text, "Nothing was saved: the old file could not be kept as \"" +
                                           dir.File(c.backup) + "\". " + c.reason + ".");
        EXPECT_TRUE(a.primary->IsModified());
        EXPECT_EQ(ReadBytes(path), original);
        EXPECT_EQ(FolderNames(), before);
        a.Close();
    }
    EXPECT_EQ(ReadBytes(dir.File("own.bak/notes.txt")), TBytes(5, 'x'));
}

// In a folder where anyone may make files but only their owners remove
// them, a save over another user's file is refused before anything is
// written, and leaves no name behind that its user could not remove.
TEST_F(TSaveSafetyTest, ASaveRefusedInASharedFolderLeavesNothingBehind)
{
    // The child below changes its user id, which only root may do.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to save as another user";
    // Others may pass through the temporary folder to the shared one, but not list it.
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0711), 0);
    const std::string shared = dir.File("shared");
    ASSERT_EQ(::mkdir(shared.c_str(), 0777), 0);
    // mkdir takes the umask off its mode, so the full rights and the sticky bit, which lets only
    // owners remove or rename, are set here.
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    const std::string path = shared + "/take.wav";
    WriteBytes(path, WaveFileBytes({}, PatternBytes(1000)));
    ASSERT_EQ(::chmod(path.c_str(), 0666), 0); // anyone may write it; only root may rename over it
    const TBytes original = ReadBytes(path);
    for (const bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "unnamed temporary file" : "named temporary file");
        TSaveFile::SetUnnamedAllowed(unnamed);
        // Giving up root cannot be taken back, so it happens in a child and the parent stays able
        // to check and clean up.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The group has to go first: once the user id has changed, the process may no longer
            // change its group.
            if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(4);
            TDocument a = Open(path);
            Edit(a);
            ::_exit(a.primary->Save(path, false) ? 0 : boxes.boxes.size() == 1 ? 1 : 2);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 1);
        EXPECT_EQ(ReadBytes(path), original);
        // A second name for root's file, made as its backup, would belong to root as well, and the
        // saving user could not remove it from this folder. So the refusal has to come before any
        // such step.
        EXPECT_EQ(FolderNames(shared), std::vector<std::string>{"take.wav"});
    }
}

} // namespace

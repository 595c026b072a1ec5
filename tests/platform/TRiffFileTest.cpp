/*
 * Checks TRiffFile as a plain byte file and as a writer and reader of nested RIFF chunks, against
 * exact bytes, offsets and disk usage. Chunks are entered with CreateChunk when writing or Descend
 * when reading and left with Ascend, inner before outer. The last test copies ranges between two
 * open files and looks at the holes as well as the contents.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/TRiffFile.h"
#include "support/WaveFiles.h"

namespace {

TEST(TRiffFile, WrittenChunksReadBack)
{
    TTempDir dir;
    const std::string path = dir.File("w.wav");
    {
        auto file = TRiffFile::Open(path, TRiffFile::TMode::Create);
        ASSERT_TRUE(file);
        TChunkInfo riff;
        riff.fccType = FourCC_WAVE;
        ASSERT_TRUE(file->CreateChunk(riff, TRiffFile::TChunkKind::Riff));
        TChunkInfo data;
        data.ckid = FourCC_data;
        ASSERT_TRUE(file->CreateChunk(data, TRiffFile::TChunkKind::Plain));
        ASSERT_EQ(file->Write("abc", 3), 3);
        ASSERT_TRUE(file->Ascend(data)); // odd size: a pad byte follows
        EXPECT_EQ(data.cksize, 3u);
        // Closed last, so that its size covers the finished inner chunk: 4 for WAVE, 8 for the
        // data header, 3 bytes and 1 pad make 16.
        ASSERT_TRUE(file->Ascend(riff));
        EXPECT_TRUE(file->Sync());
        EXPECT_EQ(file->Close(), 0);
    }
    const TBytes bytes = ReadBytes(path);
    const TBytes expected = {'R', 'I', 'F', 'F', 16, 0, 0, 0, 'W', 'A', 'V', 'E',
                             'd', 'a', 't', 'a', 3,  0, 0, 0, 'a', 'b', 'c', 0};
    EXPECT_EQ(bytes, expected);

    auto file = TRiffFile::Open(path, TRiffFile::TMode::Read);
    ASSERT_TRUE(file);
    TChunkInfo riff, data;
    ASSERT_TRUE(file->Descend(riff));
    EXPECT_EQ(riff.ckid, FourCC_RIFF);
    EXPECT_EQ(riff.fccType, FourCC_WAVE);
    ASSERT_TRUE(file->Descend(data));
    EXPECT_EQ(data.ckid, FourCC_data);
    // 12 bytes of RIFF header with the form type and 8 of chunk header lie ahead, which makes 20.
    // The chunk ends at 20 + 3 plus the pad, 24.
    EXPECT_EQ(data.dataOffset, 20);
    ASSERT_TRUE(file->Ascend(data));
    EXPECT_EQ(file->Position(), 24);
    TChunkInfo none;
    EXPECT_FALSE(file->Descend(none)); // nothing behind
    EXPECT_EQ(file->Position(), 24);
}

TEST(TRiffFile, ReadSeekAndEnd)
{
    TTempDir dir;
    const std::string path = dir.File("r.bin");
    WriteBytes(path, PatternBytes(100));
    auto file = TRiffFile::Open(path, TRiffFile::TMode::Read);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->Size(), 100);
    unsigned char buffer[64];
    EXPECT_EQ(file->Seek(90, SEEK_SET), 90);
    // Only 10 of the 100 bytes lie behind offset 90, so the read comes back short; the next one
    // gives 0 at the end.
    EXPECT_EQ(file->Read(buffer, 64), 10);
    EXPECT_EQ(buffer[0], PatternBytes(100)[90]);
    EXPECT_EQ(file->Read(buffer, 64), 0);
    EXPECT_EQ(file->Seek(-50, SEEK_CUR), 50);
    EXPECT_EQ(file->Seek(-1, SEEK_END), 99);
    EXPECT_EQ(file->Seek(-100, SEEK_CUR), -1);
    // The refused seek, to 99 - 100, left the position where it was.
    EXPECT_EQ(file->Position(), 99);
    EXPECT_EQ(file->Write("x", 1), -1); // read only
    EXPECT_EQ(file->Close(), 0);
    EXPECT_EQ(file->Read(buffer, 1), -1);
}

TEST(TRiffFile, CreateNewRefusesAnExistingFile)
{
    TTempDir dir;
    const std::string path = dir.File("exists");
    WriteBytes(path, {1, 2, 3});
    EXPECT_FALSE(TRiffFile::Open(path, TRiffFile::TMode::CreateNew));
    // Looked at straight away, before another call can change errno.
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(ReadBytes(path), (TBytes{1, 2, 3}));
    EXPECT_FALSE(TRiffFile::Open(dir.File("missing"), TRiffFile::TMode::Read));
}

} // namespace

namespace {

// Holes of the source stay holes of the copy, whichever way the copy is
// cut; a hole at the end still gives the copy its length, and a source
// shorter than asked is no hole.
TEST(TRiffFile, CopiesKeepTheSourcesHoles)
{
    TTempDir dir;
    const std::string source = dir.File("s");
    constexpr std::int64_t Unit = 1 << 16; // a unit well above a file system block
    {
        auto file = TRiffFile::Open(source, TRiffFile::TMode::Create);
        ASSERT_TRUE(file);
        const TBytes head = PatternBytes(1000);
        ASSERT_EQ(file->Write(head.data(), 1000), 1000);
        file->Seek(40 * Unit, SEEK_SET);
        ASSERT_EQ(file->Write(head.data(), 1000), 1000);
        // Lengthens the file without writing, so a hole follows the second block of data up to 80
        // units.
        ASSERT_EQ(::ftruncate(file->Descriptor(), 80 * Unit), 0);
    }
    const TBytes whole = ReadBytes(source);
    auto in = TRiffFile::Open(source, TRiffFile::TMode::Read);
    ASSERT_TRUE(in);
    // From 70 units only 10 are left before the end at 80, so asking for 20 gives 10.
    const struct {
        std::int64_t from, count, expected;
    } cases[] = {{0, 80 * Unit, 80 * Unit}, {500, 60 * Unit, 60 * Unit}, {50 * Unit, 30 * Unit, 30 * Unit},
                 {70 * Unit, 20 * Unit, 10 * Unit}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from);
        const std::string copy = dir.File("c");
        auto out = TRiffFile::Open(copy, TRiffFile::TMode::Create);
        ASSERT_TRUE(out);
        // Four bytes ahead shift the copy against the source, so data and holes do not fall on the
        // same block offsets in both.
        ASSERT_EQ(out->Write("head", 4), 4);
        EXPECT_EQ(out->CopyFrom(*in, c.from, c.count), c.expected);
        EXPECT_EQ(out->Position(), 4 + c.expected);
        EXPECT_EQ(out->Size(), 4 + c.expected);
        out.reset();
        const TBytes copied = ReadBytes(copy);
        ASSERT_EQ(copied.size(), static_cast<std::size_t>(4 + c.expected));
        EXPECT_TRUE(std::equal(copied.begin() + 4, copied.end(), whole.begin() + c.from));
        struct stat st {};
        ASSERT_EQ(::stat(copy.c_str(), &st), 0);
        // st_blocks counts pieces of 512 bytes. The source holds 2000 bytes of data, so even the
        // shortest copy, 10 units long, stays below the limit unless its holes were written out as
        // zeros.
        EXPECT_LT(st.st_blocks * 512, 10 * Unit); // holes, not zeros on the disk
    }
}

} // namespace

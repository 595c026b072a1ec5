#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>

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
    EXPECT_EQ(file->Read(buffer, 64), 10);
    EXPECT_EQ(buffer[0], PatternBytes(100)[90]);
    EXPECT_EQ(file->Read(buffer, 64), 0);
    EXPECT_EQ(file->Seek(-50, SEEK_CUR), 50);
    EXPECT_EQ(file->Seek(-1, SEEK_END), 99);
    EXPECT_EQ(file->Seek(-100, SEEK_CUR), -1);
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
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(ReadBytes(path), (TBytes{1, 2, 3}));
    EXPECT_FALSE(TRiffFile::Open(dir.File("missing"), TRiffFile::TMode::Read));
}

} // namespace

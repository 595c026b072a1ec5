#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "support/ClipboardFixture.h"
#include "wave/TRiffWave.h"

// Wave files past 4 GiB: RF64 and BW64 with their "ds64" chunk, plain RIFF
// files whose 32-bit sizes wrapped, and saving past 4 GiB. The large files
// are sparse: they take next to nothing on the disk and nothing is read
// from their holes but what a test asks for.

namespace {

constexpr std::uint64_t FourGiB = std::uint64_t{1} << 32;

void PutLE64(TBytes& bytes, std::size_t at, std::uint64_t value)
{
    for (int i = 0; i < 8; ++i)
        bytes[at + static_cast<std::size_t>(i)] = static_cast<unsigned char>(value >> (8 * i));
}

std::uint64_t LE(const TBytes& bytes, std::size_t at, int width)
{
    std::uint64_t value = 0;
    for (int i = width; i-- > 0;)
        value = value << 8 | bytes[at + static_cast<std::size_t>(i)];
    return value;
}

// A "ds64" chunk with the given sizes and table.
TBytes Ds64(std::uint64_t riff, std::uint64_t data, std::uint64_t frames,
            std::vector<std::pair<const char*, std::uint64_t>> table = {})
{
    TBytes body(28 + 12 * table.size());
    PutLE64(body, 0, riff);
    PutLE64(body, 8, data);
    PutLE64(body, 16, frames);
    PutLE32(body, 24, static_cast<std::uint32_t>(table.size()));
    for (std::size_t i = 0; i < table.size(); ++i) {
        std::memcpy(body.data() + 28 + 12 * i, table[i].first, 4);
        PutLE64(body, 32 + 12 * i, table[i].second);
    }
    return Chunk("ds64", body);
}

// A chunk whose 32-bit size reads 0xFFFFFFFF: its size is in "ds64".
TBytes Unknown(TBytes chunk)
{
    PutLE32(chunk, 4, 0xFFFFFFFF);
    return chunk;
}

// A 64-bit wave file of the chunks; the "ds64" chunk among them gets the form's size.
TBytes Wide(const char* form, std::initializer_list<TBytes> chunks, std::uint64_t extra = 0)
{
    TBytes out = Riff(chunks);
    std::memcpy(out.data(), form, 4);
    PutLE32(out, 4, 0xFFFFFFFF);
    for (std::size_t at = 12; at + 8 <= out.size(); at += 8 + ((LE(out, at + 4, 4) + 1) & ~1ull)) {
        if (std::memcmp(out.data() + at, "ds64", 4) == 0) {
            PutLE64(out, at + 8, out.size() - 8 + extra);
            break;
        }
        if (LE(out, at + 4, 4) == 0xFFFFFFFF)
            break;
    }
    return out;
}

TBytes HeadOf(const std::string& path, std::int64_t offset, std::size_t count)
{
    TBytes bytes(count);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const ssize_t got = fd >= 0 ? ::pread(fd, bytes.data(), count, offset) : -1;
    if (fd >= 0)
        ::close(fd);
    bytes.resize(static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
    return bytes;
}

// Writes bytes at offset into a file, which grows (with a hole) as needed.
void WriteAt(const std::string& path, std::int64_t offset, const TBytes& bytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), offset), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
}

std::vector<std::string> Ids(const TRiffWave& wave)
{
    std::vector<std::string> ids;
    for (const TChunkPlace& c : wave.OtherChunks()) {
        std::string id(4, ' ');
        std::memcpy(id.data(), &c.id, 4);
        ids.push_back(id + (c.afterData ? " after" : "") + ":" + std::to_string(c.length));
    }
    return ids;
}

std::string FourCCText(FOURCC id)
{
    std::string text(4, ' ');
    std::memcpy(text.data(), &id, 4);
    return text;
}

class TRf64Test : public TClipboardFixture {
protected:
    TBytes Frames(TRiffWave& wave, std::int64_t first, std::int32_t count)
    {
        TBytes out(static_cast<std::size_t>(count) * wave.Format().FrameSize());
        wave.SeekFrame(first);
        out.resize(static_cast<std::size_t>(std::max(0, wave.Read(out.data(), static_cast<std::int32_t>(out.size())))));
        return out;
    }

    bool RoomFor(std::uint64_t bytes) const
    {
        struct statvfs st {};
        return ::statvfs(dir.Path().c_str(), &st) == 0 && std::uint64_t{st.f_bavail} * st.f_frsize >= bytes;
    }
};

const TBytes Fmt16Stereo = FormatBody(1, 2, 16, 0);

TEST_F(TRf64Test, SixtyFourBitFilesOpenWithTheirSizesFromDs64)
{
    const TBytes samples = PatternBytes(400);
    const TBytes info = Chunk("LIST", {'I', 'N', 'F', 'O'});
    const TBytes bext = Chunk("bext", PatternBytes(30));
    const TBytes ixml = Chunk("iXML", {'<', 'B', 'W', 'F', 'X', 'M', 'L', '/', '>'});
    const struct {
        const char* what;
        TBytes file;
        const char* container;
        std::vector<std::string> chunks;
        int warning = 0;
    } cases[] = {
        {"ds64 first", Wide("RF64", {Ds64(0, 400, 100), Chunk("fmt ", Fmt16Stereo), Unknown(Chunk("data", samples)), info}),
         "RF64", {"LIST after:12"}},
        {"ds64 after JUNK and bext", Wide("RF64", {Chunk("JUNK", TBytes(28)), bext, Ds64(0, 400, 100), Chunk("fmt ", Fmt16Stereo),
                                                   Unknown(Chunk("data", samples))}),
         "RF64", {"JUNK:36", "bext:38"}},
        {"BW64", Wide("BW64", {Ds64(0, 400, 100), Chunk("fmt ", Fmt16Stereo), Unknown(Chunk("data", samples)), ixml}),
         "BW64", {"iXML after:18"}},
        // A chunk other than the data whose size is in the table.
        {"table", Wide("RF64", {Ds64(0, 400, 100, {{"iXML", 9}}), Chunk("fmt ", Fmt16Stereo), Unknown(ixml),
                                Unknown(Chunk("data", samples))}),
         "RF64", {"iXML:18"}},
        // The data's size in its own header where it fits is believed too.
        {"32-bit data size", Wide("RF64", {Ds64(0, 400, 100), Chunk("fmt ", Fmt16Stereo), Chunk("data", samples)}), "RF64", {}},
        // No "ds64" at all: the data runs to the end of the file.
        {"without ds64", Wide("RF64", {Chunk("fmt ", Fmt16Stereo), Unknown(Chunk("data", samples))}), "RF64", {}, 130},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.File("in.wav");
        WriteBytes(path, c.file);
        boxes.boxes.clear();
        TRiffWave wave(path.c_str(), &owner);
        ASSERT_TRUE(wave.OpenSucceeded());
        EXPECT_EQ(boxes.boxes.size(), c.warning ? 1u : 0u);
        EXPECT_EQ(FourCCText(wave.Container()), c.container);
        EXPECT_EQ(wave.FileFrames(), 100);
        EXPECT_EQ(Ids(wave), c.chunks);
        EXPECT_TRUE(SameBytes(Frames(wave, 0, 1000), samples));
        if (c.warning) {
            EXPECT_EQ(boxes.boxes.back().text, "File \"" + path + "\" is larger than the 32-bit sizes in its header "
                                               "can count. It opens with the 400 bytes of samples found in the file.");
        }
    }
}

// Files past 4 GiB, sparse: their sizes, the frames at their ends and the chunks after the data.
TEST_F(TRf64Test, LargeFilesFindTheirDataAndTheChunksAfterIt)
{
    const TBytes fmt = Chunk("fmt ", Fmt16Stereo);
    const TBytes tail = Chunk("LIST", {'I', 'N', 'F', 'O', 'I', 'N', 'A', 'M', 2, 0, 0, 0, 'x', 0});
    const TBytes last = {1, 2, 3, 4};
    const struct {
        const char* what;
        TBytes head;          // up to the data chunk's header
        std::uint64_t data;   // bytes of samples
        bool chunkAfter;
        const char* container;
        int warning;
    } cases[] = {
        {"RF64 of 4 GiB and one frame", Wide("RF64", {Ds64(0, FourGiB + 4, FourGiB / 4 + 1), fmt, Unknown(Chunk("data", {}))},
                                            FourGiB + 4 + tail.size()),
         FourGiB + 4, true, "RF64", 0},
        // 32-bit sizes that wrapped: the real ones are 2^32 more.
        {"wrapped, a chunk after", Riff({fmt, Chunk("data", {})}), FourGiB + 4, true, "RIFF", 130},
        {"wrapped, data to the end", Riff({fmt, Chunk("data", {})}), FourGiB + 4, false, "RIFF", 130},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.File(std::string(c.what) + ".wav");
        TBytes head = c.head;
        if (std::string(c.container) == "RIFF") {
            PutLE32(head, head.size() - 4, static_cast<std::uint32_t>(c.data));
            PutLE32(head, 4, static_cast<std::uint32_t>(head.size() - 8 + c.data + (c.chunkAfter ? tail.size() : 0)));
        }
        WriteBytes(path, head);
        const auto dataOffset = static_cast<std::int64_t>(head.size());
        WriteAt(path, dataOffset + static_cast<std::int64_t>(c.data) - 4, last);
        if (c.chunkAfter)
            WriteAt(path, dataOffset + static_cast<std::int64_t>(c.data), tail);
        boxes.boxes.clear();
        TRiffWave wave(path.c_str(), &owner);
        ASSERT_TRUE(wave.OpenSucceeded());
        EXPECT_EQ(boxes.boxes.size(), c.warning ? 1u : 0u);
        EXPECT_EQ(FourCCText(wave.Container()), c.container);
        EXPECT_EQ(wave.DataSize(), static_cast<std::int64_t>(c.data));
        EXPECT_EQ(wave.FileFrames(), static_cast<std::int64_t>(c.data / 4));
        EXPECT_EQ(Ids(wave), c.chunkAfter ? std::vector<std::string>{"LIST after:22"} : std::vector<std::string>{});
        EXPECT_EQ(Frames(wave, wave.FileFrames() - 1, 10), last);
        EXPECT_EQ(wave.CurrentSample(), static_cast<std::int32_t>(wave.FileFrames()));

        // A document opens it too, and reads the same frames.
        TDocument d = Open(path);
        ASSERT_EQ(d.primary->NumberOfSamples(), static_cast<std::uint32_t>(c.data / 4));
        d.primary->Seek(d.primary->SampleToTime(static_cast<std::int32_t>(c.data / 4 - 1)));
        TBytes got(4);
        EXPECT_EQ(d.primary->Read(got.data(), 4), 4);
        EXPECT_EQ(got, last);
        d.Close();
    }
}

TEST_F(TRf64Test, MoreFramesThanADocumentNamesAreRefusedWithTheLimit)
{
    // 8-bit mono: 5 000 000 000 frames.
    const std::string path = dir.File("long.wav");
    const std::uint64_t data = 5000000000u;
    WriteBytes(path, Wide("RF64", {Ds64(0, data, data), Chunk("fmt ", FormatBody(1, 1, 8, 0)), Unknown(Chunk("data", {}))},
                          data));
    ASSERT_EQ(::truncate(path.c_str(), 80 + static_cast<std::int64_t>(data)), 0);
    TRiffWave wave(path.c_str(), &owner);
    EXPECT_EQ(wave.FileFrames(), 5000000000);
    boxes.boxes.clear();
    TDocument d = Open(path);
    EXPECT_EQ(d.primary->NumberOfSamples(), 0u);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, "File \"" + path + "\" cannot be opened: it holds 5 000 000 000 sample frames, and "
                                   "a document holds at most 2 147 483 647.");
    d.Close();
}

// A small file keeps its container, as it keeps its format: its sizes
// then in a "ds64" of no table, each chunk's own size in its header.
TEST_F(TRf64Test, SmallSixtyFourBitFilesSaveInTheirOwnContainerWithTheirChunksInPlace)
{
    const TBytes samples = PatternBytes(400);
    const TBytes bext = Chunk("bext", PatternBytes(31));
    const TBytes ixml = Chunk("iXML", {'<', 'x', '/', '>'});
    const TBytes axml = Chunk("axml", {'<', 'a', '/', '>'});
    const std::string path = dir.File("in.wav");
    // The saved file: ds64 sizes of the form, the data and the frames.
    auto saved = [&](const char* form, const TBytes& data) {
        TBytes out = Riff({Ds64(0, data.size(), data.size() / 4), Chunk("fmt ", Fmt16Stereo), bext, ixml,
                           Chunk("data", data), axml});
        std::memcpy(out.data(), form, 4);
        PutLE64(out, 20, out.size() - 8);
        // The form's and the data's own size fields say 0xFFFFFFFF: "ds64" holds them.
        PutLE32(out, 4, 0xFFFFFFFF);
        const std::string dataId = "data";
        const auto at = std::search(out.begin() + 12, out.end(), dataId.begin(), dataId.end());
        PutLE32(out, static_cast<std::size_t>(at - out.begin()) + 4, 0xFFFFFFFF);
        return out;
    };
    for (const char* form : {"RF64", "BW64"}) {
        SCOPED_TRACE(form);
        // The size of "iXML" is in the table: the saved file has it in the chunk's own header.
        WriteBytes(path, Wide(form, {Ds64(0, 400, 100, {{"iXML", 4}}), Chunk("fmt ", Fmt16Stereo), bext,
                                     Unknown(ixml), Unknown(Chunk("data", samples)), axml}));
        TDocument d = Open(path);
        ASSERT_EQ(d.primary->NumberOfSamples(), 100u);
        ASSERT_TRUE(d.primary->Save(dir.File("same.wav"), false));
        EXPECT_TRUE(SameBytes(ReadBytes(dir.File("same.wav")), saved(form, samples)));
        // Edited, saved and opened again.
        d.primary->BlockList()->Delete(10, 19, true);
        ASSERT_TRUE(d.primary->Save(dir.File("cut.wav"), false));
        TBytes cut = samples;
        cut.erase(cut.begin() + 40, cut.begin() + 80);
        EXPECT_TRUE(SameBytes(ReadBytes(dir.File("cut.wav")), saved(form, cut)));
        d.Close();
        TDocument again = Open(dir.File("cut.wav"));
        EXPECT_EQ(FourCCText(again.primary->Source()->Reader(false)->Container()), form);
        EXPECT_TRUE(SameBytes(ReadAll(*again.primary), cut));
        again.Close();
    }
}

// Saving a document whose file passes 4 GiB writes RF64 with the sizes in
// "ds64" right after "WAVE", its other chunks where they stood; one just
// below stays plain RIFF. The pad byte of the data counts.
TEST_F(TRf64Test, SavesPastFourGiBAreRf64FromTheStart)
{
    if (!RoomFor(std::uint64_t{10} << 30))
        GTEST_SKIP() << "less than 10 GiB free for files that may not stay sparse";
    const TBytes bext = Chunk("bext", PatternBytes(28));
    const TBytes info = Chunk("LIST", {'I', 'N', 'F', 'O'});
    // "WAVE", the format, "bext", the data's header and the list: what the 32-bit size leaves for samples.
    constexpr std::uint64_t Room = 0xFFFFFFFFull - (4 + 24 + 36 + 8 + 12);
    const struct {
        std::uint64_t data; // 24-bit mono samples
        std::uint32_t copies;
        bool wide;
    } cases[] = {
        {Room - 3, 1, false},   // even, and 3 bytes to spare
        {Room, 1, true},        // odd: its pad byte takes the file past
        {1500000000, 3, true},  // the same samples thrice
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.data);
        const std::string path = dir.File("big.wav");
        TBytes head = Riff({Chunk("fmt ", FormatBody(1, 1, 24, 0)), bext, Chunk("data", {})});
        PutLE32(head, head.size() - 4, static_cast<std::uint32_t>(c.data));
        WriteBytes(path, head);
        const auto dataOffset = static_cast<std::int64_t>(head.size());
        WriteAt(path, dataOffset, {7, 8, 9});
        WriteAt(path, dataOffset + static_cast<std::int64_t>(c.data + (c.data & 1)), info);
        TDocument d = Open(path);
        ASSERT_EQ(d.primary->NumberOfSamples(), c.data / 3);
        d.view->SelectAll();
        d.view->CopyToClipboard();
        d.view->SetSelection(TTime(), TTime());
        for (std::uint32_t i = 1; i < c.copies; ++i)
            ASSERT_TRUE(d.view->Paste(false));
        const std::string out = dir.File("out.wav");
        ASSERT_TRUE(d.primary->Save(out, true)) << (boxes.boxes.empty() ? "" : boxes.boxes.back().text);
        d.Close();
        TheClipboard.Empty();
        const std::uint64_t samples = c.data * c.copies;
        const std::uint64_t size = 12 + (c.wide ? 36 : 0) + 24 + bext.size() + 8 + samples + (samples & 1) + info.size();
        TBytes h = HeadOf(out, 0, 80);
        ASSERT_EQ(h.size(), 80u);
        EXPECT_EQ(std::string(h.begin(), h.begin() + 4), c.wide ? "RF64" : "RIFF");
        EXPECT_EQ(LE(h, 4, 4), c.wide ? 0xFFFFFFFFu : size - 8);
        if (c.wide) {
            EXPECT_EQ(std::string(h.begin() + 12, h.begin() + 16), "ds64");
            EXPECT_EQ(LE(h, 16, 4), 28u);
            EXPECT_EQ(LE(h, 20, 8), size - 8);    // the form
            EXPECT_EQ(LE(h, 28, 8), samples);     // the data
            EXPECT_EQ(LE(h, 36, 8), samples / 3); // the frames
            EXPECT_EQ(LE(h, 44, 4), 0u);          // no table
        }
        TRiffWave saved(out.c_str(), &owner);
        ASSERT_TRUE(saved.OpenSucceeded());
        EXPECT_EQ(FourCCText(saved.Container()), c.wide ? "RF64" : "RIFF");
        EXPECT_EQ(saved.FileFrames(), static_cast<std::int64_t>(samples / 3));
        std::vector<std::string> names{"fmt ", "bext", "data", "LIST/INFO"};
        if (c.wide)
            names.insert(names.begin(), "ds64");
        EXPECT_EQ(saved.ChunkNames(), names);
        EXPECT_EQ(Ids(saved), (std::vector<std::string>{"bext:36", "LIST after:12"}));
        // The data's own size field: 0xFFFFFFFF in a 64-bit file, whose "ds64" holds the size.
        EXPECT_EQ(LE(HeadOf(out, saved.DataOffset() - 4, 4), 0, 4), c.wide ? 0xFFFFFFFFu : samples);
        for (std::uint32_t i = 0; i < c.copies; ++i)
            EXPECT_EQ(Frames(saved, static_cast<std::int64_t>(c.data / 3 * i), 1), (TBytes{7, 8, 9}));
        std::remove(out.c_str());
    }
}

} // namespace

/*
 * Checks how a single TRiffWave opens, reads, seeks and reports trouble. Wave files are built in
 * memory, altered at fixed header offsets or put together chunk by chunk, written to a temporary
 * directory and opened by the constructor. The result is read from three places: the number in
 * owner.Status, the recorded message boxes, and the properties and bytes of the object. Status and
 * boxes outlive the object that filled them, so loops that open one file after another reset both
 * first. Reads go on from the current position, so the order of Seek, SetLimit and Read matters.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "support/TRecordingMessageBox.h"
#include "support/WaveFiles.h"
#include "wave/TRiffWave.h"

namespace {

class TRiffWaveTest : public testing::Test {
protected:
    TRecordingMessageBox boxes;
    TTestApplication application;
    TTestApplication::TTestWindow owner{&application};
    TTempDir dir;

    std::string Make(const std::string& name, const TBytes& bytes)
    {
        const std::string path = dir.File(name);
        WriteBytes(path, bytes);
        return path;
    }

    // Starts wherever the object stands and does not rewind, so a caller that reads twice must
    // Seek in between. Its end is the first Read that returns 0 or less.
    TBytes ReadAll(TRiffWave& wave, std::int32_t request)
    {
        TBytes out;
        std::vector<unsigned char> buffer(static_cast<std::size_t>(request));
        for (;;) {
            const std::int32_t got = wave.Read(buffer.data(), request);
            if (got <= 0)
                break;
            out.insert(out.end(), buffer.begin(), buffer.begin() + got);
        }
        return out;
    }
};

struct TDamage {
    const char* what;
    // Changes a fresh, valid file in place. It may also insert bytes, as the 18-byte format case
    // does.
    void (*spoil)(TBytes&);
    int message; // -1: opens; 0: refused with a free text
    // Part of the expected text, looked for inside the message; used for rows whose message is 0.
    const char* reason = nullptr;
    // The 100 data bytes divided by the frame size, rounded down.
    std::uint32_t frames = 100; // of the 100 bytes, when it opens
};

// Copies exactly four characters without a terminator, so the bytes after the id stay as they
// were.
void Put(TBytes& b, std::size_t at, const char* id)
{
    std::memcpy(b.data() + at, id, 4);
}

TEST_F(TRiffWaveTest, DamagedFilesGetTheirMessage)
{
    // Offsets are those of a 44-byte header: ids at 0, 8, 12 and 36, format size at 16, tag at 20,
    // channels at 22, rate at 24, bits at 34. The block size stored in the header is not adjusted,
    // so the frame counts show that it is worked out from channels and bits: 100 / 6 = 16 for six
    // channels, 100 / 3 = 33 for 24 bits, 100 / 4 = 25 for 32-bit float. Sizes that reach beyond
    // the file do not stop it from opening.
    const TDamage cases[] = {
        {"RIFF id", [](TBytes& b) { Put(b, 0, "RIFX"); }, 11},
        {"WAVE id", [](TBytes& b) { Put(b, 8, "AVI "); }, 12},
        {"fmt id", [](TBytes& b) { Put(b, 12, "LIST"); }, 13},
        {"data id", [](TBytes& b) { Put(b, 36, "fact"); }, 14},
        {"18-byte fmt chunk", [](TBytes& b) { PutLE32(b, 16, 18); b.insert(b.begin() + 36, {0, 0}); }, -1},
        {"RIFF size beyond the file", [](TBytes& b) { PutLE32(b, 4, 0xFFFFFFF0); }, -1},
        {"fmt size beyond the file", [](TBytes& b) { PutLE32(b, 16, 0x7FFFFFFF); }, -1},
        {"floating point", [](TBytes& b) { PutLE16(b, 20, 3); }, 0, "it holds 8-bit floating-point samples"},
        {"A-law", [](TBytes& b) { PutLE16(b, 20, 6); }, 0, "it holds A-law samples"},
        {"\u00b5-law", [](TBytes& b) { PutLE16(b, 20, 7); }, 0, "it holds \u00b5-law samples"},
        {"unknown tag", [](TBytes& b) { PutLE16(b, 20, 0x1234); }, 0, "it holds format 4660 samples"},
        {"0 channels", [](TBytes& b) { PutLE16(b, 22, 0); }, 0, "its format names no channels"},
        {"6 channels", [](TBytes& b) { PutLE16(b, 22, 6); }, -1, nullptr, 16},
        {"32 channels", [](TBytes& b) { PutLE16(b, 22, 32); }, -1, nullptr, 3},
        {"33 channels", [](TBytes& b) { PutLE16(b, 22, 33); }, 0, "it has 33 channels"},
        {"0 bits", [](TBytes& b) { PutLE16(b, 34, 0); }, 0, "it has 0 bits per sample"},
        {"24 bits", [](TBytes& b) { PutLE16(b, 34, 24); }, -1, nullptr, 33},
        {"32-bit float", [](TBytes& b) { PutLE16(b, 20, 3); PutLE16(b, 34, 32); }, -1, nullptr, 25},
        {"64-bit float", [](TBytes& b) { PutLE16(b, 20, 3); PutLE16(b, 34, 64); }, 0, "it holds 64-bit floating-point samples"},
        {"12 bits", [](TBytes& b) { PutLE16(b, 34, 12); }, 0, "it has 12 bits per sample"},
        {"32 bits", [](TBytes& b) { PutLE16(b, 34, 32); }, 0, "it holds 32-bit integer samples"},
        {"rate 0", [](TBytes& b) { PutLE32(b, 24, 0); }, 0, "sample rate of 0"},
        {"rate 768 kHz", [](TBytes& b) { PutLE32(b, 24, 768000); }, -1},
        {"rate 1 MHz", [](TBytes& b) { PutLE32(b, 24, 1000000); }, 0, "sample rate of 1 000 000 Hz"},
        {"rate 2^31", [](TBytes& b) { PutLE32(b, 24, 0x80000000u); }, 0, "sample rate of 2 147 483 648 Hz"},
    };
    for (const TDamage& c : cases) {
        SCOPED_TRACE(c.what);
        // Built anew in each round, so one damage never adds to another.
        TBytes bytes = WaveFileBytes({}, PatternBytes(100));
        c.spoil(bytes);
        const std::string path = Make("damaged.wav", bytes);
        boxes.boxes.clear();
        owner.Status = 0;
        TRiffWave wave(path.c_str(), &owner);
        if (c.message == -1) {
            EXPECT_EQ(owner.Status, 0);
            EXPECT_TRUE(boxes.boxes.empty());
            // A file that opens must do so without a box, and its frame count must follow the
            // format as altered.
            EXPECT_EQ(wave.NumberOfSamples(), c.frames);
            continue;
        }
        // One fault gives one box, and the box names the file. The assertion also protects the
        // index 0 used below.
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_NE(boxes.boxes[0].text.find(path), std::string::npos) << boxes.boxes[0].text;
        if (c.message == 0) {
            // Refusals with a free text share status 2 and a caption without a number, so the
            // reason in the text is what tells them apart.
            EXPECT_EQ(owner.Status, 2);
            EXPECT_EQ(boxes.boxes[0].caption, "Sonival 1.1: Error");
            EXPECT_NE(boxes.boxes[0].text.find(c.reason), std::string::npos) << boxes.boxes[0].text;
        } else {
            EXPECT_EQ(owner.Status, c.message);
            EXPECT_EQ(boxes.boxes[0].caption, "Sonival 1.1: Error #" + std::to_string(c.message));
        }
    }
}

TEST_F(TRiffWaveTest, HeaderTruncatedAtEveryOffset)
{
    const TBytes whole = WaveFileBytes({}, PatternBytes(10));
    // Runs from an empty file to a complete header with none of its 10 samples.
    for (std::size_t length = 0; length <= 44; ++length) {
        SCOPED_TRACE(length);
        const std::string path = Make("short.wav", TBytes(whole.begin(), whole.begin() + static_cast<long>(length)));
        owner.Status = 0;
        boxes.boxes.clear();
        TRiffWave wave(path.c_str(), &owner);
        // Empty; shorter than the 12 bytes every wave file starts with; no
        // format; no samples.
        const int expected = length == 0 ? 17 : length < 12 ? 11 : length < 20 ? 13 : length < 44 ? 14 : 0;
        EXPECT_EQ(owner.Status, expected);
        // A whole header whose data is missing opens, with a warning saying how much is missing.
        EXPECT_EQ(boxes.boxes.size(), 1u);
        // Status is 0 here but there is still a box, since this one is a warning and the object
        // stays usable.
        if (length == 44) {
            EXPECT_EQ(boxes.boxes[0].text, "File \"" + path +
                                               "\" is shorter than its header says: 10 bytes of samples are missing. "
                                               "It opens with what it holds.");
            // The data chunk claims 10 bytes the file lacks: it holds none.
            EXPECT_EQ(wave.DataSize(), 0u);
            unsigned char buffer[16];
            EXPECT_EQ(wave.Read(buffer, sizeof buffer), 0);
        }
    }
}

TEST_F(TRiffWaveTest, TheLayoutsOfEverydayFilesOpenAndReadTheirDataExactly)
{
    const TBytes odd = PatternBytes(301); // mono 8-bit: an odd data chunk with its pad byte
    const TBytes even = PatternBytes(400);
    const TBytes list = Chunk("LIST", {'I', 'N', 'F', 'O', 'I', 'N', 'A', 'M', 5, 0, 0, 0, 't', 'i', 't', 'l', 'e', 0});
    // The expected samples can be shorter than the chunk: 301 bytes of 24-bit mono hold 100 frames
    // of 3 bytes, so one byte is left over. The tag defaults to 1 for PCM. For extensible files it
    // is the format named inside, 1 or 3, which the object must show as its own tag.
    const struct {
        const char* what;
        TBytes file;
        TBytes samples;
        std::uint16_t channels, bits, tag = 1;
    } cases[] = {
        {"LIST before the data", Riff({Chunk("fmt ", FormatBody(1, 2, 16, 0)), list, Chunk("data", even)}), even, 2, 16},
        {"18-byte fmt", Riff({Chunk("fmt ", FormatBody(1, 1, 16, 2)), Chunk("data", even)}), even, 1, 16},
        {"JUNK and bext first", Riff({Chunk("JUNK", TBytes(28, 0)), Chunk("bext", TBytes(603, 1)),
                                      Chunk("fmt ", FormatBody(1, 1, 8, 0)), Chunk("data", odd)}),
         odd, 1, 8},
        {"data before fmt", Riff({Chunk("data", odd), Chunk("fmt ", FormatBody(1, 1, 8, 0))}), odd, 1, 8},
        {"odd chunk then data", Riff({Chunk("fmt ", FormatBody(1, 1, 8, 0)), Chunk("note", TBytes(5, 7)),
                                      Chunk("data", odd), list}),
         odd, 1, 8},
        {"extensible PCM", Riff({Chunk("fmt ", Extensible(2, 16, 1)), Chunk("fact", TBytes(4, 0)), Chunk("data", even)}),
         even, 2, 16},
        {"24-bit PCM", Riff({Chunk("fmt ", FormatBody(1, 2, 24, 0)), Chunk("data", PatternBytes(402))}),
         PatternBytes(402), 2, 24},
        {"extensible 24-bit", Riff({Chunk("fmt ", Extensible(1, 24, 1)), Chunk("data", odd)}), PatternBytes(300), 1, 24},
        {"float", Riff({Chunk("fmt ", FormatBody(3, 1, 32, 2)), Chunk("fact", TBytes(4, 0)), Chunk("data", even)}),
         even, 1, 32, 3},
        {"extensible float", Riff({Chunk("LIST", TBytes(10, 0)), Chunk("fmt ", Extensible(2, 32, 3)), Chunk("data", even)}),
         even, 2, 32, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        boxes.boxes.clear();
        owner.Status = 0;
        TRiffWave wave(Make("layout.wav", c.file).c_str(), &owner);
        ASSERT_EQ(owner.Status, 0) << (boxes.boxes.empty() ? "" : boxes.boxes[0].text);
        EXPECT_TRUE(boxes.boxes.empty());
        EXPECT_EQ(wave.Channels(), c.channels);
        EXPECT_EQ(wave.BitsPerSample(), c.bits);
        EXPECT_EQ(wave.Format().wFormatTag, c.tag);
        // For stereo float this gives 2 * 32 / 8 = 8 bytes, so the 400 bytes make 50 frames.
        EXPECT_EQ(wave.BlockAlign(), c.channels * c.bits / 8);
        EXPECT_EQ(wave.NumberOfSamples(), c.samples.size() / (c.channels * c.bits / 8));
        // Equal only if reading starts at the data chunk, wherever it stands, and stops before the
        // pad byte or a chunk behind it.
        EXPECT_EQ(ReadAll(wave, 64), c.samples);
    }
    // Formats it cannot handle name themselves, extensible ones included.
    const struct {
        TBytes file;
        const char* reason;
    } refused[] = {
        {Riff({Chunk("fmt ", Extensible(2, 64, 3)), Chunk("data", even)}), "it holds 64-bit floating-point samples"},
        {Riff({Chunk("fmt ", Extensible(2, 32, 1)), Chunk("data", even)}), "it holds 32-bit integer samples"},
        {Riff({Chunk("fmt ", Extensible(2, 16, 6)), Chunk("data", even)}), "neither PCM nor floating point"},
        {Riff({Chunk("LIST", TBytes(10, 0)), Chunk("data", even)}), nullptr},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.reason ? r.reason : "no fmt");
        boxes.boxes.clear();
        owner.Status = 0;
        TRiffWave wave(Make("refused.wav", r.file).c_str(), &owner);
        // The box must be there before its text is looked at; an unsupported format inside an
        // extensible chunk is reported once.
        ASSERT_EQ(boxes.boxes.size(), 1u);
        if (r.reason) {
            EXPECT_NE(boxes.boxes[0].text.find(r.reason), std::string::npos) << boxes.boxes[0].text;
        } else {
            EXPECT_EQ(owner.Status, 13);
        }
    }
}

TEST_F(TRiffWaveTest, AFileThatCannotBeReadIsNoMissingFile)
{
    // A link that leads to itself fails for every user, root included.
    const std::string loop = dir.File("loop.wav");
    // The link points to its own name, so following it ends in an error of the system, although
    // the name itself exists. The status must then be 19 for unreadable, not 10 for missing.
    ASSERT_EQ(::symlink(loop.c_str(), loop.c_str()), 0);
    {
        TRiffWave wave(loop.c_str(), &owner);
        EXPECT_EQ(owner.Status, 19);
        EXPECT_EQ(boxes.boxes.back().text,
                  "Unable to read data from file \"" + loop + "\". Too many levels of symbolic links.");
    }
    const std::string path = Make("locked.wav", WaveFileBytes({}, PatternBytes(10)));
    ASSERT_EQ(::chmod(path.c_str(), 0), 0);
    // Root passes this check whatever the mode is, so the refusal could not be provoked and the
    // rest is skipped.
    if (::access(path.c_str(), R_OK) == 0)
        return; // this user reads any file
    // The link has already left 19 here, and the same number is expected again.
    owner.Status = 0;
    TRiffWave wave(path.c_str(), &owner);
    EXPECT_EQ(owner.Status, 19);
    EXPECT_EQ(boxes.boxes.back().text, "Unable to read data from file \"" + path + "\". Permission denied.");
}

// What cannot be opened is told in plain words: what the file is.
TEST_F(TRiffWaveTest, WhatCannotBeOpenedIsToldPlainly)
{
    const std::string text = "A shopping list: eggs, milk, bread.\n";
    TBytes riffOfAnotherKind = WaveFileBytes({}, PatternBytes(10));
    // Everything but the type id stays valid, so the refusal rests on that id alone.
    Put(riffOfAnotherKind, 8, "AVI ");
    const std::string fifo = dir.File("pipe.wav");
    // Opening a pipe for reading normally blocks until a writer comes. No one writes to this one,
    // so an open that waits would hang the test.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        const char* what;
        std::string path;
        int number;
        // The percent sign marks where the path goes. A row has exactly one, because only the
        // first is replaced.
        std::string message; // after the quoted path
    } cases[] = {
        {"missing", dir.File("absent.wav"), 10, "No file \"%\" exists"},
        {"a folder", dir.Path(), 125, "\"%\" is a folder, not a file."},
        {"empty", Make("empty.wav", {}), 17, "File \"%\" is empty."},
        {"text", Make("list.wav", TBytes(text.begin(), text.end())), 11, "File \"%\" is not a WAVE audio file."},
        {"five bytes", Make("five.wav", {'R', 'I', 'F', 'F', 0}), 11,
         "File \"%\" is not a WAVE audio file. It is only 5 bytes long."},
        {"another kind of RIFF", Make("movie.wav", riffOfAnotherKind), 12,
         "File \"%\" is not a WAVE audio file: it is another kind of RIFF file."},
        {"header only", Make("header.wav", TBytes{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'}), 13,
         "File \"%\" is not a complete WAVE audio file: it has no format description."},
        // Neither waits for a writer or reads for ever.
        {"a fifo", fifo, 129, "\"%\" is not a regular file (it is a device, a pipe or a socket), so it cannot be opened as a wave file."},
        {"a device", "/dev/zero", 129, "\"%\" is not a regular file (it is a device, a pipe or a socket), so it cannot be opened as a wave file."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        owner.Status = 0;
        boxes.boxes.clear();
        TRiffWave wave(c.path.c_str(), &owner);
        EXPECT_EQ(owner.Status, c.number);
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].caption, "Sonival 1.1: Error #" + std::to_string(c.number));
        std::string expected = c.message;
        // Compares the whole text, not a part of it, so a change in the wording of a message has
        // to be made in the table as well.
        expected.replace(expected.find('%'), 1, c.path);
        EXPECT_EQ(boxes.boxes[0].text, expected);
    }
}

TEST_F(TRiffWaveTest, DataChunkClaimingMoreDeliversWhatTheFileHolds)
{
    TBytes bytes = WaveFileBytes({.channels = 2, .bits = 16}, PatternBytes(400));
    // The data size field at offset 40 now claims a million bytes, while 400 follow it. The object
    // must go by what is there: 400 / 4 = 100 frames.
    PutLE32(bytes, 40, 1000000);
    TRiffWave wave(Make("long-claim.wav", bytes).c_str(), &owner);
    EXPECT_EQ(owner.Status, 0);
    EXPECT_EQ(wave.DataSize(), 400u);
    EXPECT_EQ(wave.NumberOfSamples(), 100u);
    EXPECT_EQ(ReadAll(wave, 64), PatternBytes(400));
}

TEST_F(TRiffWaveTest, OpensAndReadsStraightThrough)
{
    // One byte more than 1000 frames of 4 bytes.
    const TBytes samples = PatternBytes(4001);
    TRiffWave wave(Make("s16.wav", WaveFileBytes({.channels = 2, .rate = 22050, .bits = 16}, samples)).c_str(),
                   &owner);
    ASSERT_EQ(owner.Status, 0);
    // The string passed to the constructor was a temporary and is gone by now, so the name must
    // come from the object's own copy.
    EXPECT_EQ(wave.FileName(), dir.File("s16.wav"));
    EXPECT_EQ(wave.Channels(), 2);
    EXPECT_EQ(wave.SamplesPerSec(), 22050u);
    // 22050 frames of 4 bytes a second.
    EXPECT_EQ(wave.AvgBytesPerSec(), 88200u);
    EXPECT_EQ(wave.BlockAlign(), 4);
    EXPECT_EQ(wave.BitsPerSample(), 16);
    EXPECT_EQ(wave.NumberOfSamples(), 1000u);
    EXPECT_STREQ(wave.ClassName(), "TRiffWave");
    EXPECT_EQ(wave.CurrentSample(), 0);
    // Reading stops at the data chunk's last whole frame: the odd byte is no frame.
    EXPECT_EQ(ReadAll(wave, 1000), TBytes(samples.begin(), samples.begin() + 4000));
    EXPECT_EQ(wave.CurrentSample(), 1000);

    // Seeking works after the end was reached, and the next Read starts at byte 500 * 4 = 2000 of
    // the samples.
    wave.Seek(wave.SampleToTime(500));
    EXPECT_EQ(wave.CurrentSample(), 500);
    unsigned char frame[4];
    ASSERT_EQ(wave.Read(frame, 4), 4);
    EXPECT_EQ(TBytes(frame, frame + 4), TBytes(samples.begin() + 2000, samples.begin() + 2004));
}

TEST_F(TRiffWaveTest, LimitStopsReading)
{
    const TBytes samples = PatternBytes(1000);
    TRiffWave wave(Make("m8.wav", WaveFileBytes({}, samples)).c_str(), &owner);
    wave.Seek(wave.SampleToTime(100));
    // The limit is the first frame not delivered. At the position itself it leaves nothing to
    // read, and one frame further it leaves exactly one.
    wave.SetLimit(wave.SampleToTime(100));
    unsigned char buffer[64];
    EXPECT_EQ(wave.Read(buffer, sizeof buffer), 0);
    wave.SetLimit(wave.SampleToTime(101));
    EXPECT_EQ(wave.Read(buffer, sizeof buffer), 1);
    EXPECT_EQ(buffer[0], samples[100]);
    EXPECT_EQ(wave.Read(buffer, sizeof buffer), 0);
    // A limit behind the position must give 0, not a negative count, and it is kept as it was set.
    wave.SetLimit(wave.SampleToTime(50)); // behind the position
    EXPECT_EQ(wave.Read(buffer, sizeof buffer), 0);
    EXPECT_EQ(wave.Limit(), wave.SampleToTime(50));
}

TEST_F(TRiffWaveTest, LimitNeverOverfillsARequestThatIsNotWholeFrames)
{
    TRiffWave wave(Make("s16.wav", WaveFileBytes({.channels = 2, .bits = 16}, PatternBytes(4000))).c_str(), &owner);
    // Three frames are 12 bytes, more than the 7 requested. The limit must reduce a request, never
    // enlarge it.
    wave.SetLimit(wave.SampleToTime(3));
    // The 8 bytes behind the request are there to catch a write beyond it.
    unsigned char buffer[7 + 8];
    std::memset(buffer, 0xEE, sizeof buffer);
    const std::int32_t got = wave.Read(buffer, 7);
    // Either 4 bytes or fewer than 8 would do; the rule is that no more than the request comes
    // back.
    EXPECT_LE(got, 7);
    for (std::size_t i = 7; i < sizeof buffer; ++i)
        EXPECT_EQ(buffer[i], 0xEE);
}

TEST_F(TRiffWaveTest, FastForwardTakesTheWidthFromEachInterval)
{
    // 16-bit mono at 10 kHz: a frame lasts 100 us exactly.
    const TBytes samples = PatternBytes(2 * 100);
    TRiffWave wave(Make("ff.wav", WaveFileBytes({.rate = 10000, .bits = 16}, samples)).c_str(), &owner);
    wave.SetFastForward(wave.SampleToTime(10), wave.SampleToTime(2));
    EXPECT_EQ(wave.PlayMode(), TRiffWave::FastForward);
    EXPECT_EQ(wave.FastForwardInterval(), wave.SampleToTime(10));
    EXPECT_EQ(wave.FastForwardWidth(), wave.SampleToTime(2));

    TBytes expected;
    // Takes two frames of 2 bytes from the start of each interval, so 10 intervals give 40 bytes.
    for (std::size_t frame = 0; frame < 100; frame += 10)
        expected.insert(expected.end(), samples.begin() + 2 * frame, samples.begin() + 2 * frame + 4);
    // Requests of one frame and of many deliver the same stream.
    for (std::int32_t request : {2, 6, 4096}) {
        SCOPED_TRACE(request);
        wave.Seek(TTime());
        wave.SetLimit(wave.SampleToTime(100));
        EXPECT_EQ(ReadAll(wave, request), expected);
    }
    // The limit cuts the last width short.
    wave.Seek(TTime());
    // Frame 21 lies inside the third width: frames 0, 1, 10, 11 and 20 remain, which is 10 bytes.
    wave.SetLimit(wave.SampleToTime(21));
    EXPECT_EQ(ReadAll(wave, 4096), TBytes(expected.begin(), expected.begin() + 10));

    wave.NormalMode();
    // Normal mode sets interval and width to the same single frame, so nothing is skipped.
    EXPECT_EQ(wave.FastForwardInterval(), wave.SampleToTime(1));
    EXPECT_EQ(wave.FastForwardWidth(), wave.SampleToTime(1));
}

TEST_F(TRiffWaveTest, WidthAtLeastTheIntervalReadsStraightThrough)
{
    const TBytes samples = PatternBytes(300);
    TRiffWave wave(Make("m8.wav", WaveFileBytes({.rate = 10000}, samples)).c_str(), &owner);
    // With the width as long as the interval there is nothing left to skip, and the stream equals
    // plain reading.
    wave.SetFastForward(wave.SampleToTime(10), wave.SampleToTime(10));
    wave.SetLimit(wave.SampleToTime(300));
    EXPECT_EQ(ReadAll(wave, 64), samples);
}

TEST_F(TRiffWaveTest, AlternateModeIsNotAvailable)
{
    TRiffWave wave(Make("m8.wav", WaveFileBytes({}, PatternBytes(300))).c_str(), &owner);
    wave.SetAlternateMode(wave.SampleToTime(10), wave.SampleToTime(2));
    EXPECT_EQ(wave.PlayMode(), TRiffWave::Alternate);
    unsigned char buffer[16];
    // The mode can be set, but reading in it delivers no bytes.
    EXPECT_EQ(wave.Read(buffer, sizeof buffer), 0);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].caption, "Sonival 1.1: Warning #1");
    EXPECT_EQ(boxes.boxes[0].text, "Sorry, feature \"alternate reading\" is not implemented in this version");
    // The box carries number 1, yet as a warning it does not touch the window's status.
    EXPECT_EQ(owner.Status, 0);
}

TEST_F(TRiffWaveTest, SeekBeforeTheFileFails)
{
    TRiffWave wave(Make("m8.wav", WaveFileBytes({}, PatternBytes(300))).c_str(), &owner);
    // A time before the start is refused with an error and is not moved to the first frame.
    wave.Seek(TTime(-10, 0));
    EXPECT_EQ(owner.Status, 18);
    EXPECT_EQ(boxes.boxes.back().text, "Unable to seek to desired position in file \"" + dir.File("m8.wav") + "\"");
}

TEST_F(TRiffWaveTest, FilelessObject)
{
    // Without a path the object is still complete: it has a default format, no name, no samples
    // and no limit.
    TRiffWave wave(nullptr, &owner);
    const TWaveFormat format = wave.Format();
    EXPECT_EQ(format, (TWaveFormat{1, 1, 11025, 11025, 1, 8}));
    EXPECT_EQ(wave.CurrentSample(), 0);
    unsigned char buffer[8];
    EXPECT_EQ(wave.Read(buffer, sizeof buffer), 0);
    EXPECT_EQ(wave.NumberOfSamples(), 0u);
    EXPECT_EQ(wave.FileName(), "");
    EXPECT_EQ(wave.Limit(), TTime::Unbounded);
    // With no file to move in, Seek and Close must pass quietly; the last check shows that neither
    // raised a box.
    wave.Seek(TTime(1, 0));
    wave.Close();
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(TRiffWaveTest, OpenTakesANewFileInPlaceOfTheOld)
{
    TRiffWave wave(Make("a.wav", WaveFileBytes({}, TBytes(10, 1))).c_str(), &owner);
    // Two channels of 8 bits make 2-byte frames, so 30 bytes are 15 frames. The count would be
    // wrong if the mono format of the first file were kept.
    wave.Open(Make("b.wav", WaveFileBytes({.channels = 2}, TBytes(30, 2))).c_str());
    EXPECT_EQ(wave.FileName(), dir.File("b.wav"));
    EXPECT_EQ(wave.NumberOfSamples(), 15u);
    // The first file holds ones and the second twos, so a read that still went to the old file
    // would show.
    EXPECT_EQ(ReadAll(wave, 100), TBytes(30, 2));
    wave.Close();
    EXPECT_FALSE(wave.HasFile());
    // Close forgets the name together with the file.
    EXPECT_EQ(wave.FileName(), "");
}

} // namespace

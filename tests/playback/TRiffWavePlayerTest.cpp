/*
 * Plays documents through a scripted output device and checks what the player queues, which
 * position it answers and which state it is in. A test builds a document, lets MakePlayer and Play
 * fill the device's queue, then finishes buffers by hand; the completion reaches the player only
 * when the Qt event loop runs, and the player then refills and queues the buffer or ends the play.
 * The scripted device keeps a log of calls and can be told what position to report and which calls
 * to fail. Sound is compared by copying buffers as they are written, so Record must run after Play
 * and before a buffer is finished.
 */
#include "PlayerFixture.h"

#include <algorithm>

#include "foundation/Profile.h"
#include "support/TTestWaveOutput.h"

namespace {

// Adds the scripted device and a running copy of the sound to the common fixture. The heard bytes
// are complete only in tests that call Record right after Play, because FinishOne records after
// the refill, when the finished buffer's old contents are gone.
class RiffWavePlayer : public PlayerFixture {
protected:
    TTestWaveOutput device;

    // Snapshot of every buffer the device has been given, in queue order.
    TBytes heard;
    // Index into the list Writes returns, not into device.calls. A test that clears device.calls
    // must also set this to 0, or Record skips the first writes of the next play.
    std::size_t seen = 0;

    using TCallRef = TTestWaveOutput::TCall;
    // The returned entries still point at the player's own headers, so data and length are what
    // the header holds now, not what it held when it was written. Refused writes are left out
    // because the device never took those buffers.
    std::vector<TCallRef> Writes() const
    {
        std::vector<TCallRef> writes;
        for (const TCallRef& call : device.calls)
            if (call.name == "Write" && call.result == WaveOut::NoError)
                writes.push_back(call);
        return writes;
    }
    // Appends the data of the buffers written since the last call; call it
    // before the player can reuse or free them.
    void Record()
    {
        const std::vector<TCallRef> writes = Writes();
        for (; seen < writes.size(); ++seen)
            heard.insert(heard.end(), writes[seen].header->data, writes[seen].header->data + writes[seen].header->length);
    }
    // Finishes the oldest queued buffer and lets the player handle it.
    void FinishOne()
    {
        // Finish only takes the buffer off the queue; the player refills it while the events are
        // processed, so recording has to come last. A failed assertion returns from this helper
        // alone and not from the test, hence the guard counters in the loops that call it.
        ASSERT_NE(device.Finish(), nullptr);
        QCoreApplication::processEvents();
        Record();
    }
    // Counts calls whatever their result, unlike Writes.
    std::size_t Count(const std::string& name) const
    {
        std::size_t n = 0;
        for (const TCallRef& call : device.calls)
            n += call.name == name;
        return n;
    }
};

TEST_F(RiffWavePlayer, SettingsGiveBufferAndChunkSizesWithinTheirBounds)
{
    struct TCase {
        std::vector<std::pair<const char*, int>> settings;
        std::uint32_t buffer;
        std::uint32_t chunk;
        std::int16_t priority;
    };
    // Sizes are given in KB and come out 4 bytes short of them: 64 KB gives 65532. The buffer is
    // held to 1 to 256 KB and to DataBufferMax, so 30000 gives 262140 and a maximum of 4 cuts the
    // default to 4092. The chunk stays 1 KB below the buffer where it would reach it, so 100 with
    // a buffer of 8 gives 7 * 1024 - 4 = 7164; a 1 KB buffer is read as one chunk. Negative values
    // fall back to the lower bound.
    const TCase cases[] = {
        {{}, 65532, 32764, 0},
        {{{"DataBufferSize", 1}}, 1020, 1020, 0},
        {{{"DataBufferSize", 8}, {"ChunkSize", 100}}, 8188, 7164, 0},
        {{{"DataBufferMax", 4}, {"ChunkSize", 2}}, 4092, 2044, 0},
        {{{"DataBufferMax", 30000}, {"DataBufferSize", 30000}, {"ChunkSize", 30000}}, 262140, 261116, 0},
        {{{"DataBufferMax", -5}, {"DataBufferSize", -5}, {"ChunkSize", -5}, {"Priority", -5}}, 1020, 1020, 0},
        {{{"Priority", 7}}, 65532, 32764, 7},
    };
    TRecordingDocument& doc = Open(Make("a.wav", {}, PatternBytes(10)));
    for (const TCase& c : cases) {
        // The profile file outlives a case, so settings of the case before would otherwise still
        // apply. It has to go before the player is made, which the checks below expect to hold the
        // new values.
        std::remove(dir.File(ProfileFileName()).c_str());
        for (const auto& [key, value] : c.settings)
            ASSERT_TRUE(WriteProfileInt("TRiffWavePlayer", key, static_cast<std::int16_t>(value)));
        TRiffWavePlayer made(doc, &owner);
        EXPECT_EQ(made.BufferSize(), c.buffer) << c.buffer;
        EXPECT_EQ(made.ChunkSize(), c.chunk) << c.buffer;
        EXPECT_EQ(made.Priority(), c.priority);
        EXPECT_STREQ(made.SectionName(), "TRiffWavePlayer");
        EXPECT_TRUE(made.IsIdle());
        EXPECT_FALSE(made.IsPlaying() || made.IsPaused() || made.IsStopping() || made.IsFastForwarding());
    }
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(RiffWavePlayer, ReadsInChunksAndQueuesTheWholeLogicalStreamInOrder)
{
    struct TCase {
        int bufferKb; // 0: default
        int chunkKb;
        std::int32_t firstRequest;
    };
    // The first request is the smallest of 1/20 s of sound, the buffer and the chunk. At 44100 * 4
    // = 176400 bytes a second the first is 8820; a buffer of 3 KB with chunks of 1 KB gives 1020;
    // a chunk of 9 KB in a buffer of 4 KB is cut to 3 KB, which gives 3068.
    const TCase cases[] = {
        {0, 0, 8820}, // the short first buffer: 1/20 s
        {1, 0, 1020},
        {3, 1, 1020},
        {4, 9, 3068},
    };
    for (const TCase& c : cases) {
        std::remove(dir.File(ProfileFileName()).c_str());
        if (c.bufferKb)
            WriteProfileInt("TRiffWavePlayer", "DataBufferSize", static_cast<std::int16_t>(c.bufferKb));
        if (c.chunkKb)
            WriteProfileInt("TRiffWavePlayer", "ChunkSize", static_cast<std::int16_t>(c.chunkKb));
        TRecordingDocument& doc = GappedDocument({.channels = 2, .rate = 44100, .bits = 16});
        // Long enough for several buffers of every size: the same 1200 frames, twice more.
        PasteRange(doc, doc, 0, 999, 1200);
        PasteRange(doc, doc, 0, 999, 2200);
        const TBytes expected = LogicalStream(doc);
        // Both pasted ranges include their last frame, so 1200 + 1000 + 1000 = 3200 frames of 4
        // bytes.
        ASSERT_EQ(expected.size(), 3200u * 4);
        // Requests made while the expected stream was read must not count as the player's.
        doc.requests.clear();
        heard.clear();
        seen = 0;
        MakePlayer(doc).Play(&host, WaveOut::DefaultDevice);
        Record();
        ASSERT_TRUE(player->IsPlaying());
        ASSERT_FALSE(doc.requests.empty());
        EXPECT_EQ(doc.requests.front(), c.firstRequest);
        for (std::int32_t request : doc.requests)
            EXPECT_LE(static_cast<std::uint32_t>(request), player->ChunkSize());
        // Runs the play to its end, one finished buffer at a time; the guard stops the loop if the
        // player never becomes idle.
        for (int guard = 0; guard < 1000 && !player->IsIdle(); ++guard)
            FinishOne();
        EXPECT_TRUE(player->IsIdle());
        EXPECT_TRUE(SameBytes(heard, expected));
        EXPECT_FALSE(device.IsOpen());
        EXPECT_FALSE(player->IsAllocated());
        // The player works on the document, so it goes before the documents are closed and freed.
        player.reset();
        host.player = nullptr;
        for (auto& pair : documents)
            pair.first->Close();
        documents.clear(); // each view before its primary
        // The log holds pointers to headers of the player just destroyed; the next case starts it
        // anew together with heard and seen.
        device.calls.clear();
    }
    EXPECT_TRUE(boxes.boxes.empty());
}

// Six channels play as they are on a device that takes them, and as a
// stereo down-mix, mixed as they are read, on one that does not.
TEST_F(RiffWavePlayer, SixChannelsPlayAsTheyAreOrAsAStereoDownMix)
{
    struct TCase {
        const char* what;
        int deviceChannels;
        std::uint32_t mask;
    };
    const TCase cases[] = {{"6-channel device", 6, 0x3F},
                           {"stereo device, 5.1 mask", 2, 0x3F},
                           {"stereo device, no mask", 2, 0},
                           {"8-channel device, no mask", 8, 0}};
    WriteProfileInt("TRiffWavePlayer", "DataBufferSize", 4);
    // Full scale in every channel first: the mix holds it without clipping.
    TBytes samples = PatternBytes(30000 * 12);
    // The first frame is 0x7FFF in all six channels and the second 0x8000, little-endian, so they
    // are the highest and the lowest 16-bit values.
    for (std::size_t i = 0; i < 12; ++i)
        samples[i] = i % 2 ? 0x7F : 0xFF;
    for (std::size_t i = 12; i < 24; ++i)
        samples[i] = i % 2 ? 0x80 : 0x00;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        device.channels = c.deviceChannels;
        TRecordingDocument& doc = Open(MakeMultichannel(std::string(c.what) + ".wav", 6, c.mask, samples));
        ASSERT_EQ(doc.Channels(), 6);
        ASSERT_EQ(doc.ChannelMask(), c.mask);
        const TBytes stream = LogicalStream(doc);
        const bool all = c.deviceChannels >= 6;
        const TBytes expected = all ? stream : StereoMixOfSix(stream, c.mask != 0);
        // The first 8 bytes are two stereo frames of 4 bytes: both sides at 32767, then both at
        // -32768. This checks the expected mix itself before the player is compared with it.
        if (!all) {
            EXPECT_EQ(TBytes(expected.begin(), expected.begin() + 8), (TBytes{0xFF, 0x7F, 0xFF, 0x7F, 0x00, 0x80, 0x00, 0x80}));
        }
        heard.clear();
        seen = 0;
        device.calls.clear();
        MakePlayer(doc);
        EXPECT_EQ(player->PlaysAllChannels(), all);
        player->Play(&host, WaveOut::DefaultDevice);
        Record();
        ASSERT_TRUE(player->IsPlaying());
        ASSERT_EQ(device.calls.front().name, "DeviceCount");
        // The log starts with DeviceCount and Open follows, so entry 1 carries the format the
        // player asked for.
        const TWaveFormat opened = device.calls[1].format;
        EXPECT_EQ(opened.nChannels, all ? 6 : 2);
        EXPECT_EQ(opened.nBlockAlign, all ? 12 : 4);
        EXPECT_EQ(opened.nAvgBytesPerSec, all ? 44100u * 12 : 44100u * 4);
        for (int guard = 0; guard < 1000 && !player->IsIdle(); ++guard) {
            // Positions count the frames the device gets: one per document frame.
            if (device.Queue().size() == 2) {
                device.position.format = TWavePosition::Bytes;
                device.position.value = 10 * opened.nBlockAlign;
                EXPECT_EQ(player->DevicePositionToSample(device.position), 10);
            }
            FinishOne();
        }
        EXPECT_TRUE(player->IsIdle());
        EXPECT_EQ(heard.size(), expected.size());
        EXPECT_TRUE(SameBytes(heard, expected));
        EXPECT_TRUE(boxes.boxes.empty()) << LastText();
    }
}

// With nothing to read no header is prepared or written, yet the device is opened and closed again
// within Play, so the host still gets its pair of messages.
TEST_F(RiffWavePlayer, AnEmptyDocumentOpensAndClosesTheDeviceAndStaysIdle)
{
    TRecordingDocument& doc = Open(Make("empty.wav", {}, {}));
    MakePlayer(doc).Play(&host, 0);
    EXPECT_EQ(device.CallNames(), (std::vector<std::string>{"DeviceCount", "Open", "Close"}));
    EXPECT_EQ(device.calls[1].device, 0);
    EXPECT_TRUE(player->IsIdle());
    EXPECT_FALSE(player->IsPlaying());
    EXPECT_FALSE(player->IsAllocated());
    EXPECT_EQ(player->Position(), 0);
    // Messages to the host are posted, so they arrive only once events are processed.
    QCoreApplication::processEvents();
    EXPECT_EQ(host.messages, (std::vector<int>{MM_WOM_OPEN, MM_WOM_CLOSE}));
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(RiffWavePlayer, AShortDocumentQueuesOneBufferAndEndsAtItsLastSample)
{
    const TBytes samples = PatternBytes(2 * 500);
    TRecordingDocument& doc = Open(Make("short.wav", {.rate = 22050, .bits = 16}, samples));
    // Playing starts at the document's current position, here frame 100 of 500, which is byte 200
    // of the samples.
    doc.Seek(doc.SampleToTime(100));
    MakePlayer(doc).Play(&host);
    Record();
    // The remaining 400 frames take 800 bytes and fit into the short first buffer, 1/20 s or about
    // 1100 frames at 22050 Hz, so no second buffer is prepared.
    EXPECT_EQ(device.CallNames(), (std::vector<std::string>{"DeviceCount", "Open", "PrepareHeader", "Write"}));
    ASSERT_EQ(device.Queue().size(), 1u);
    // The header's user value is the document sample just past the buffer's end, 100 + 400.
    EXPECT_EQ(device.Queue().front()->user, 500);
    EXPECT_TRUE(SameBytes(heard, TBytes(samples.begin() + 200, samples.end())));
    EXPECT_TRUE(player->IsPlaying());
    EXPECT_FALSE(player->IsIdle());

    // Position: the start of the buffer playing plus what the device played of it.
    device.position = {TWavePosition::Samples, 150, {}};
    EXPECT_EQ(player->Position(), 250);

    device.position = {TWavePosition::Samples, 400, {}};
    FinishOne();
    EXPECT_TRUE(player->IsIdle());
    EXPECT_FALSE(player->IsPlaying());
    EXPECT_FALSE(player->IsAllocated());
    EXPECT_FALSE(device.IsOpen());
    EXPECT_EQ(player->Position(), 500);
    const std::vector<std::string> names = device.CallNames();
    // The last position has to be asked for while the device is still open, so GetPosition comes
    // before Close.
    EXPECT_EQ(std::vector<std::string>(names.end() - 3, names.end()),
              (std::vector<std::string>{"UnprepareHeader", "GetPosition", "Close"}));
    QCoreApplication::processEvents();
    EXPECT_EQ(host.messages.back(), MM_WOM_CLOSE);
    EXPECT_TRUE(boxes.boxes.empty());
}

struct TPositionCase {
    const char* name;
    TWaveLayout layout;
    std::uint32_t frames; // whole frames in a buffer of 1020 bytes
};

void PrintTo(const TPositionCase& c, std::ostream* os)
{
    *os << c.name;
}

class PlayerPosition : public RiffWavePlayer, public testing::WithParamInterface<TPositionCase> {};

// The device counts from the start of the play and does not begin again at each buffer. The answer
// must therefore fit whether the count is ahead of the finished buffers by 20 or 30 frames, and in
// whichever unit the device reports it.
TEST_P(PlayerPosition, FollowsFinishedBuffersAndTheDevice)
{
    const TPositionCase& c = GetParam();
    const std::uint32_t frame = c.layout.FrameSize();
    const std::int32_t n = static_cast<std::int32_t>(c.frames);
    WriteProfileInt("TRiffWavePlayer", "DataBufferSize", 1); // 1020 bytes
    // Four buffers of sound leave something to refill with after the first finished buffers. All
    // four formats need more than 1020 bytes for 1/20 s, so here the first buffer is as long as
    // the others.
    TRecordingDocument& doc = Open(Make("long.wav", c.layout, PatternBytes(4 * c.frames * frame)));
    MakePlayer(doc).Play(&host);
    device.position = {TWavePosition::Samples, 10, {}};
    EXPECT_EQ(player->Position(), 10);
    device.position = {TWavePosition::Samples, c.frames + 20, {}};
    FinishOne();
    EXPECT_EQ(player->Position(), n + 20);
    device.position = {TWavePosition::Bytes, (2 * c.frames + 30) * frame, {}};
    FinishOne();
    EXPECT_EQ(player->Position(), 2 * n + 30);
    // 44100 * 20 / 1000 = 882. For the float case that lies past the document's 4 * 127 = 508
    // frames, so the answer is not cut at the document's end.
    device.position = {TWavePosition::Milliseconds, 20, {}}; // 882 frames
    EXPECT_EQ(player->Position(), 882);
    // Every buffer holds whole frames only, the leftover bytes staying for the next.
    for (const TCallRef& write : Writes())
        EXPECT_EQ(write.header->length, c.frames * frame);
    EXPECT_TRUE(boxes.boxes.empty()) << LastText();
}

// The frame counts are 1020 divided by frames of 4, 6, 3 and 8 bytes; the last leaves 4 bytes
// over, so its buffers carry 127 * 8 = 1016 bytes.
INSTANTIATE_TEST_SUITE_P(
    Formats, PlayerPosition,
    testing::Values(TPositionCase{"Stereo16Bit", {.channels = 2, .rate = 44100, .bits = 16}, 255},
                    TPositionCase{"Stereo24Bit", {.channels = 2, .rate = 44100, .bits = 24}, 170},
                    TPositionCase{"Mono24Bit", {.channels = 1, .rate = 44100, .bits = 24}, 340},
                    TPositionCase{"StereoFloat",
                                  {.tag = TWaveFormat::Float, .channels = 2, .rate = 44100, .bits = 32}, 127}),
    [](const auto& info) { return std::string(info.param.name); });

// The conversion needs only the document's format: the player has not been started and no device
// is open.
TEST_F(RiffWavePlayer, DevicePositionsConvertByTheirFormat)
{
    TRecordingDocument& doc = Open(Make("s.wav", {.channels = 2, .rate = 8000, .bits = 16}, PatternBytes(16)));
    MakePlayer(doc);
    struct TCase {
        TWavePosition position;
        std::int32_t sample;
    };
    // Bytes round down to whole frames, 4003 / 4 = 1000. The SMPTE fields are hours, minutes,
    // seconds, frames and frames per second: 1 min 2 s and 5 frames at 25 give 62 * 8000 + 8000 *
    // 5 / 25. Ten hours give 288000000 samples, which fit into 32 bits, while their milliseconds
    // times the rate would not.
    const TCase cases[] = {
        {{TWavePosition::Samples, 1234, {}}, 1234},
        {{TWavePosition::Bytes, 4003, {}}, 1000},
        {{TWavePosition::Milliseconds, 2500, {}}, 20000},
        {{TWavePosition::Smpte, 0, {0, 1, 2, 5, 25}}, 62 * 8000 + 1600},
        {{TWavePosition::Smpte, 0, {10, 0, 0, 0, 30}}, 36000 * 8000},
        {{TWavePosition::Smpte, 0, {0, 0, 1, 3, 0}}, 8000}, // no frame rate: whole seconds only
    };
    for (const TCase& c : cases)
        EXPECT_EQ(player->DevicePositionToSample(c.position), c.sample) << c.position.format;
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(RiffWavePlayer, AnUnknownTimeFormatGivesZeroAndIsReportedOnce)
{
    TRecordingDocument& doc = Open(Make("long.wav", {}, PatternBytes(200000)));
    MakePlayer(doc).Play(&host);
    device.position = {0x40, 777, {}};
    EXPECT_EQ(player->Position(), 0);
    EXPECT_EQ(player->Position(), 0);
    TWavePosition midi{TWavePosition::Midi, 5, {}};
    EXPECT_EQ(player->DevicePositionToSample(midi), 0);
    // Three unconvertible answers in two formats give one message, which names the first format,
    // 0x40 or 64. It is a warning only, so the owner's status stays 0 and the play goes on.
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_NE(LastText().find("(wType == 64)"), std::string::npos) << LastText();
    EXPECT_NE(LastCaption().find("Warning #117"), std::string::npos) << LastCaption();
    EXPECT_EQ(owner.Status, 0);
}

// Covers the calls that must have no effect: before any play they must not touch the device, and
// after a Stop they must not reset or pause it again.
TEST_F(RiffWavePlayer, PauseAndStopWhileIdleOrStoppingDoNothing)
{
    TRecordingDocument& doc = Open(Make("long.wav", {}, PatternBytes(200000)));
    MakePlayer(doc);
    player->Pause();
    player->Stop();
    EXPECT_TRUE(device.calls.empty());
    EXPECT_TRUE(player->IsIdle());

    player->Play(&host);
    ASSERT_EQ(device.Queue().size(), 2u);
    device.position = {TWavePosition::Samples, 100, {}};
    player->Stop();
    // A device counts from 0 again after a reset, so the player must have taken the position
    // before it. Reading the device now would give 0 instead of 100.
    device.position = {TWavePosition::Samples, 0, {}}; // as after a reset
    EXPECT_TRUE(player->IsStopping());
    EXPECT_FALSE(player->IsPlaying());
    EXPECT_EQ(player->Position(), 100); // where the sound stopped
    player->Stop();
    player->Pause();
    EXPECT_EQ(Count("Reset"), 1u);
    EXPECT_EQ(Count("Pause"), 0u);
    EXPECT_FALSE(player->IsPaused());

    // Stop only resets the device. The player unprepares its two buffers and closes the device
    // when the returned buffers arrive as events, and until then it is stopping.
    QCoreApplication::processEvents();
    EXPECT_TRUE(player->IsIdle());
    EXPECT_FALSE(player->IsStopping());
    EXPECT_FALSE(player->IsAllocated());
    EXPECT_FALSE(device.IsOpen());
    EXPECT_EQ(Count("UnprepareHeader"), 2u);
    QCoreApplication::processEvents();
    EXPECT_EQ(host.messages.back(), MM_WOM_CLOSE);
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(RiffWavePlayer, StopAnswersWhereTheSoundStopped)
{
    TRecordingDocument& doc = Open(Make("long.wav", {}, PatternBytes(200000)));
    MakePlayer(doc).Play(&host);
    FinishOne(); // the short first buffer of 8-bit mono heard
    // Sample 65572 lies in the second buffer, which runs from 551 to 551 + 65532 = 66083.
    device.position = {TWavePosition::Samples, 65532 + 40, {}};
    EXPECT_EQ(player->Position(), 65532 + 40);
    player->Stop();
    device.position = {TWavePosition::Samples, 0, {}}; // as after a reset
    EXPECT_EQ(player->Position(), 65532 + 40);
    EXPECT_EQ(player->HeardPosition(), 65532 + 40);
    QCoreApplication::processEvents();
    EXPECT_TRUE(player->IsIdle());
    EXPECT_EQ(player->Position(), 65532 + 40);
    EXPECT_EQ(player->HeardPosition(), 65532 + 40);
}

TEST_F(RiffWavePlayer, PauseAndPlayRestartTheDevice)
{
    TRecordingDocument& doc = Open(Make("long.wav", {}, PatternBytes(200000)));
    MakePlayer(doc).Play(&host);
    player->Pause();
    EXPECT_TRUE(player->IsPaused());
    EXPECT_FALSE(player->IsPlaying());
    EXPECT_TRUE(device.IsPaused());

    // A buffer that finished just before the pause is refilled, and the player stays paused.
    FinishOne();
    EXPECT_TRUE(player->IsPaused());
    EXPECT_FALSE(player->IsPlaying());
    EXPECT_EQ(device.Queue().size(), 2u);

    // When the device refuses to go on, the player must stay paused, so that a later call can try
    // again.
    device.failures["Restart"] = WaveOut::Failed;
    player->Play(&host);
    EXPECT_EQ(LastText(), "Unable to restart output of wave file");
    EXPECT_EQ(owner.Status, 71);
    EXPECT_TRUE(player->IsPaused());
    device.failures.clear();

    // Fast forward also resumes a paused play: it restarts the device and changes how the document
    // is read from then on.
    player->FastForward(&host, TTime(0, 300000), TTime(0, 100000));
    EXPECT_FALSE(device.IsPaused());
    EXPECT_TRUE(player->IsFastForwarding());
    EXPECT_FALSE(player->IsPaused());
    EXPECT_EQ(doc.PlayMode(), TRiffWave::FastForward);
}

TEST_F(RiffWavePlayer, PlayDuringFastForwardSwitchesAtOnceAndTheQueueRefillsNormally)
{
    TRecordingDocument& doc = Open(Make("long.wav", {.rate = 10000}, PatternBytes(600000)));
    // At 10000 Hz the two times are 3000 and 1000 frames.
    MakePlayer(doc).FastForward(&host, TTime(0, 300000), TTime(0, 100000));
    Record();
    EXPECT_TRUE(player->IsFastForwarding());
    EXPECT_FALSE(player->IsPlaying());
    // 1000 frames out of every 3000: the short first buffer (500 bytes) and a
    // whole one end 66 widths and 32 frames in.
    constexpr std::int32_t skimmed = 66 * 3000 + 32;
    EXPECT_EQ(device.Queue().back()->user, skimmed);

    // Only the reading mode changes. The two skimmed buffers already queued are still played, so
    // nothing is written until one of them finishes.
    player->Play(&host);
    EXPECT_TRUE(player->IsPlaying());
    EXPECT_FALSE(player->IsFastForwarding());
    EXPECT_EQ(Count("Write"), 2u);
    EXPECT_EQ(doc.PlayMode(), TRiffWave::Normal);

    // The refill reads on from sample 198032 without skipping, so its end is exactly 65532 samples
    // further.
    FinishOne();
    EXPECT_TRUE(player->IsPlaying());
    EXPECT_EQ(device.Queue().back()->user, skimmed + 65532);
    const TBytes all = PatternBytes(600000);
    EXPECT_TRUE(SameBytes(TBytes(heard.end() - 65532, heard.end()),
                          TBytes(all.begin() + skimmed, all.begin() + skimmed + 65532)));
}

TEST_F(RiffWavePlayer, WithoutDevicesPlayReportsMessage50)
{
    device.devices.clear();
    TRecordingDocument& doc = Open(Make("a.wav", {}, PatternBytes(100)));
    MakePlayer(doc).Play(&host);
    EXPECT_EQ(LastText(), "No waveform devices in system");
    EXPECT_EQ(owner.Status, 50);
    EXPECT_TRUE(player->IsIdle());
    EXPECT_EQ(device.CallNames(), std::vector<std::string>{"DeviceCount"});
}

// Lets each step of starting a play fail in turn. After a refused PrepareHeader or Write the
// device is already open, so the player has to undo what it did; one message is shown, not one for
// each clean-up step.
TEST_F(RiffWavePlayer, DeviceFailuresAreReportedWithTheDeviceTextAndLeaveNothingOpen)
{
    for (const char* call : {"Open", "PrepareHeader", "Write"}) {
        TRecordingDocument& doc = Open(Make(std::string(call) + ".wav", {}, PatternBytes(100000)));
        device.failures = {{call, WaveOut::Allocated}};
        boxes.boxes.clear();
        MakePlayer(doc).Play(&host);
        EXPECT_EQ(LastText(), device.ErrorText(WaveOut::Allocated)) << call;
        EXPECT_EQ(boxes.boxes.size(), 1u) << call;
        EXPECT_TRUE(player->IsIdle()) << call;
        EXPECT_FALSE(player->IsPlaying()) << call;
        EXPECT_FALSE(device.IsOpen()) << call;
        EXPECT_FALSE(player->IsAllocated()) << call;
        device.failures.clear();
        // Takes the events still waiting from the failed play before the next player is made.
        QCoreApplication::processEvents();
        owner.Status = 0;
    }
}

// A refused refill costs its data and leaves one buffer in circulation. Of 200000 bytes, 551 and
// 65532 are queued and the next 65532 are lost; the other buffer then carries 65532 and the last
// 2853, and the finish after that finds nothing left.
TEST_F(RiffWavePlayer, ARefillTheDeviceRefusesIsGivenUpAndThePlayStillEnds)
{
    TRecordingDocument& doc = Open(Make("long.wav", {}, PatternBytes(200000)));
    MakePlayer(doc).Play(&host);
    Record();
    device.failures = {{"Write", WaveOut::NoMemory}};
    FinishOne();
    EXPECT_EQ(LastText(), device.ErrorText(WaveOut::NoMemory));
    device.failures.clear();
    EXPECT_TRUE(player->IsPlaying());
    FinishOne(); // the other buffer: refilled and queued
    FinishOne(); // again
    FinishOne(); // and then nothing is left
    EXPECT_TRUE(player->IsIdle());
    EXPECT_FALSE(device.IsOpen());
}

TEST_F(RiffWavePlayer, AForeignBufferIsReportedAndOtherDevicesAreIgnored)
{
    TRecordingDocument& doc = Open(Make("long.wav", {}, PatternBytes(200000)));
    MakePlayer(doc).Play(&host);
    TWaveHeader foreign;
    // The event comes from the player's own device but with a header it does not own, which gives
    // a warning and leaves the queue as it was.
    player->Continue(TWaveOutEvent(MM_WOM_DONE, device.Handle(), &foreign));
    EXPECT_EQ(LastText(), "Unexpected buffer identifier in module \"TRiffWavePlayer::Continue()\"");
    EXPECT_EQ(LastCaption(), "Sonival 1.1: Warning #109");
    // Here the header is the player's own, but the handle is another device's. The handle decides,
    // so the event is dropped without a message.
    player->Continue(TWaveOutEvent(MM_WOM_DONE, device.Handle() + 1, device.Queue().front()));
    EXPECT_EQ(device.Queue().size(), 2u);
    EXPECT_EQ(boxes.boxes.size(), 1u);
    EXPECT_TRUE(player->IsPlaying());
}

TEST_F(RiffWavePlayer, DestroyingAPlayingPlayerClosesTheDevice)
{
    TRecordingDocument& doc = Open(Make("long.wav", {}, PatternBytes(200000)));
    MakePlayer(doc).Play(&host);
    // The host keeps a plain pointer to the player, and the close message reaches it after the
    // player is gone.
    host.player = nullptr;
    player.reset();
    EXPECT_FALSE(device.IsOpen());
    EXPECT_EQ(Count("Reset"), 1u);
    QCoreApplication::processEvents();
    EXPECT_EQ(host.messages.back(), MM_WOM_CLOSE);
    EXPECT_TRUE(boxes.boxes.empty());
}

// A Play during the stop is not kept for later: once the stop has ended the player is idle and has
// to be asked again. The count of two Opens shows that the early call did not open the device.
TEST_F(RiffWavePlayer, PlayWhileStoppingWaitsForTheStopToEnd)
{
    TRecordingDocument& doc = Open(Make("long.wav", {}, PatternBytes(200000)));
    MakePlayer(doc).Play(&host);
    player->Stop();
    player->Play(&host);
    EXPECT_FALSE(player->IsPlaying());
    QCoreApplication::processEvents();
    EXPECT_TRUE(player->IsIdle());
    EXPECT_FALSE(player->IsPlaying());
    player->Play(&host);
    EXPECT_TRUE(player->IsPlaying());
    EXPECT_EQ(Count("Open"), 2u);
}

} // namespace

namespace {

// Fast forward switches the document itself to skipped reading. Whichever way the play ends, the
// player must switch it back, or a later save would write only the skimmed frames.
TEST_F(RiffWavePlayer, FastForwardReadingEndsWithItsPlay)
{
    for (const bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "stopped" : "played to the end");
        TRecordingDocument& doc = Open(Make(stop ? "s.wav" : "e.wav", {.rate = 10000}, PatternBytes(20000)));
        MakePlayer(doc).FastForward(&host, TTime(0, 300000), TTime(0, 100000));
        ASSERT_EQ(doc.PlayMode(), TRiffWave::FastForward);
        if (stop)
            player->Stop();
        // After a Stop the reset has already emptied the queue, so this loop may have nothing to
        // finish; the call after it delivers the returned buffers.
        while (!player->IsIdle() && device.Finish())
            QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        EXPECT_TRUE(player->IsIdle());
        // Saving afterwards asks nothing and writes every sample.
        EXPECT_EQ(doc.PlayMode(), TRiffWave::Normal);
        ASSERT_TRUE(doc.Save(dir.File(stop ? "s-out.wav" : "e-out.wav"), false));
        EXPECT_EQ(ReadBytes(dir.File(stop ? "s-out.wav" : "e-out.wav")), WaveFileBytes({.rate = 10000}, PatternBytes(20000)));
        EXPECT_TRUE(boxes.boxes.empty());
        player.reset();
        host.player = nullptr;
    }
}

} // namespace

namespace {

TEST_F(RiffWavePlayer, TheHeardPositionFollowsTheDevicesClockAcrossBuffers)
{
    WriteProfileInt("TRiffWavePlayer", "DataBufferSize", 1); // 1020 bytes
    TRecordingDocument& doc = Open(Make("long.wav", {}, PatternBytes(5000)));
    doc.Seek(doc.SampleToTime(1000));
    MakePlayer(doc).Play(&host);
    // Play fills two buffers, the short one of 551 samples and one of 1020, which start at samples
    // 1000 and 1551 of the document.
    ASSERT_EQ(Writes().size(), 2u);
    EXPECT_EQ(Writes()[0].header->length, 551u); // 1/20 s of 8-bit mono at 11025 Hz
    // A device that cannot tell answers what it played.
    device.position = {TWavePosition::Samples, 300, {}};
    EXPECT_EQ(player->HeardPosition(), 1300);

    // Once the device tells what has been heard, that count wins over the 300 it has played.
    device.heard = 250;
    EXPECT_EQ(player->HeardPosition(), 1250);
    // The first buffer is done, but the sound system still holds its end.
    FinishOne();
    device.heard = 500;
    // 500 is less than the 551 samples already finished. The answer follows the device's clock and
    // does not jump to the start of the next buffer at 1551.
    EXPECT_EQ(player->HeardPosition(), 1500);
    device.heard = 700;
    EXPECT_EQ(player->HeardPosition(), 1700);
    FinishOne();
    device.heard = 551 + 1020 + 10;
    EXPECT_EQ(player->HeardPosition(), 1000 + 551 + 1020 + 10);

    // Stopped: the position stays where the sound stopped.
    device.position = {TWavePosition::Samples, 551 + 1020 + 60, {}};
    player->Stop();
    device.heard = 0; // as after a reset
    device.position = {};
    EXPECT_EQ(player->HeardPosition(), 1000 + 551 + 1020 + 10);
    QCoreApplication::processEvents();
    ASSERT_TRUE(player->IsIdle());
    EXPECT_EQ(player->HeardPosition(), 1000 + 551 + 1020 + 10);
    EXPECT_EQ(player->Position(), 1000 + 551 + 1020 + 10);
    EXPECT_TRUE(boxes.boxes.empty()) << LastText();
}

TEST_F(RiffWavePlayer, StopWritesNothingMoreAndSilencesAtOnce)
{
    TRecordingDocument& doc = Open(Make("long.wav", {}, PatternBytes(200000)));
    MakePlayer(doc).Play(&host);
    FinishOne();
    ASSERT_EQ(device.Queue().size(), 2u);
    player->Stop();
    // Reset, not a drain: every queued buffer is back at once.
    EXPECT_TRUE(device.Queue().empty());
    // The buffers returned by the reset arrive now as finished ones. The player must release them
    // and not refill them, or sound would follow the stop.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(player->IsIdle());
    EXPECT_FALSE(device.IsOpen());
    const std::vector<std::string> names = device.CallNames();
    const auto reset = std::find(names.begin(), names.end(), "Reset");
    ASSERT_NE(reset, names.end());
    EXPECT_EQ(std::count(reset, names.end(), "Write"), 0);
    EXPECT_EQ(std::count(reset, names.end(), "PrepareHeader"), 0);
}

// The 1200 frames fill five buffers: four of 255 and one of 180. Two are queued by Play and one by
// the finish before the loop, so each of the two pauses still has one to refill.
TEST_F(RiffWavePlayer, PauseAndResumeQueueEveryFrameOnceInOrder)
{
    WriteProfileInt("TRiffWavePlayer", "DataBufferSize", 1);
    TRecordingDocument& doc = GappedDocument({.channels = 2, .rate = 44100, .bits = 16});
    const TBytes expected = LogicalStream(doc);
    MakePlayer(doc).Play(&host);
    Record();
    FinishOne();
    for (int round = 0; round < 2; ++round) {
        // A different count in each round shows that the second pause takes a new position and
        // does not repeat the first.
        device.heard = 100 + round;
        player->Pause();
        ASSERT_TRUE(player->IsPaused());
        EXPECT_TRUE(device.IsPaused());
        const std::int32_t stopped = player->HeardPosition();
        // A buffer that finished just before the pause is refilled; the position stands.
        FinishOne();
        EXPECT_EQ(player->HeardPosition(), stopped);
        player->Play(&host);
        EXPECT_FALSE(device.IsPaused());
        EXPECT_TRUE(player->IsPlaying());
    }
    for (int guard = 0; guard < 100 && !player->IsIdle(); ++guard)
        FinishOne();
    EXPECT_TRUE(player->IsIdle());
    EXPECT_EQ(Count("Restart"), 2u);
    EXPECT_TRUE(SameBytes(heard, expected));
    EXPECT_TRUE(boxes.boxes.empty()) << LastText();
}

} // namespace

// The player on the real output: PortAudio playing into ALSA's file
// plugin, whose capture must be the document's logical stream.
#include "PlayerFixture.h"

#include <algorithm>
#include <cstdlib>

#include "foundation/Profile.h"
#include "audio/TPortAudioOutput.h"

namespace {

struct TCaptureCase {
    TWaveLayout layout;
    int bufferKb; // "DataBufferSize", 0 for the default
    const char* name;
};

// The bytes between the leading and the trailing silence bytes, and where
// they begin: what was played, without the silence PortAudio adds about it.
TBytes WithoutSilence(const TBytes& bytes, unsigned char silence = 0, std::size_t* begins = nullptr)
{
    std::size_t first = 0;
    while (first < bytes.size() && bytes[first] == silence)
        ++first;
    std::size_t end = bytes.size();
    while (end > first && bytes[end - 1] == silence)
        --end;
    if (begins)
        *begins = first;
    return TBytes(bytes.begin() + static_cast<std::ptrdiff_t>(first), bytes.begin() + static_cast<std::ptrdiff_t>(end));
}

void PrintTo(const TCaptureCase& c, std::ostream* os)
{
    *os << c.name;
}

class PlayerCapture : public PlayerFixture, public testing::WithParamInterface<TCaptureCase> {};

TEST_P(PlayerCapture, TheDeviceHearsTheLogicalStreamByteForByte)
{
    const std::string capture = CaptureToFile();
    if (capture.empty())
        GTEST_SKIP() << "PortAudio was started in this process before the capture device was set up";
    const TCaptureCase& c = GetParam();
    if (c.bufferKb)
        WriteProfileInt("TRiffWavePlayer", "DataBufferSize", static_cast<std::int16_t>(c.bufferKb));
    const unsigned frame = c.layout.FrameSize();

    // Two files; the document takes runs of both, with gaps between them.
    TBytes aBytes = PatternBytes(100000 * frame);
    aBytes.front() = 0x11;
    aBytes.back() = 0x22;
    TBytes bBytes(60000 * frame);
    for (std::size_t i = 0; i < bBytes.size(); ++i)
        bBytes[i] = static_cast<unsigned char>(0x90 + i % 37);
    TRecordingDocument& doc = Open(Make("a.wav", c.layout, aBytes));
    TRecordingDocument& other = Open(Make("b.wav", c.layout, bBytes));
    doc.BlockList()->Delete(30000, 34999, false);
    PasteRange(doc, other, 10000, 49999, 35000);
    doc.BlockList()->Delete(90000, 96999, false);
    const TBytes expected = LogicalStream(doc);
    ASSERT_EQ(expected.size(), 140000u * frame);

    MakePlayer(doc).Play(&host, WaveOut::DefaultDevice);
    ASSERT_TRUE(boxes.boxes.empty()) << LastText();
    ASSERT_TRUE(player->IsPlaying());
    ASSERT_TRUE(WaitFor([&] { return host.Has(MM_WOM_CLOSE); }));
    EXPECT_TRUE(player->IsIdle());
    EXPECT_FALSE(player->IsPlaying());
    EXPECT_EQ(player->Position(), 140000);
    EXPECT_TRUE(boxes.boxes.empty()) << LastText();
    EXPECT_GT(expected.size() / player->BufferSize(), 2u);

    // Only the device's own silence before and after the stream is dropped;
    // the document's silence reads 0x7F for 8-bit, unlike the device's 0x80.
    std::size_t first = 0;
    const TBytes played = WithoutSilence(ReadBytes(capture), c.layout.bits == 8 ? 0x80 : 0x00, &first);
    EXPECT_EQ(first % frame, 0u);
    EXPECT_TRUE(SameBytes(played, expected));
}

// Buffers of 8188 and 65532 bytes hold no whole number of 3- and 8-byte frames.
INSTANTIATE_TEST_SUITE_P(
    Formats, PlayerCapture,
    testing::Values(TCaptureCase{{.channels = 1, .rate = 11025, .bits = 8}, 8, "Mono8Bit11025"},
                    TCaptureCase{{.channels = 2, .rate = 44100, .bits = 16}, 0, "Stereo16Bit44100"},
                    TCaptureCase{{.channels = 1, .rate = 22050, .bits = 24}, 8, "Mono24Bit22050"},
                    TCaptureCase{{.tag = TWaveFormat::Float, .channels = 2, .rate = 44100, .bits = 32}, 0,
                                 "StereoFloat44100"}),
    [](const auto& info) { return std::string(info.param.name); });

// Paused twice and resumed, the device still hears every frame once, in
// order; while paused the position stands where the sound stopped.
TEST_F(PlayerFixture, PauseAndResumeHearEveryFrameOnce)
{
    const std::string capture = CaptureToFile();
    if (capture.empty())
        GTEST_SKIP() << "PortAudio was started in this process before the capture device was set up";
    WriteProfileInt("TRiffWavePlayer", "DataBufferSize", 8);
    const TWaveLayout layout{.channels = 2, .rate = 44100, .bits = 16};
    TBytes bytes = PatternBytes(120000 * layout.FrameSize());
    bytes.front() = 0x11;
    bytes.back() = 0x22;
    TRecordingDocument& doc = Open(Make("a.wav", layout, bytes));
    const TBytes expected = LogicalStream(doc);

    // Opened ahead, the stream is ready before Play asks for it.
    MakePlayer(doc).OpenAhead(WaveOut::DefaultDevice);
    auto& output = dynamic_cast<TPortAudioOutput&>(WaveOutService());
    EXPECT_TRUE(output.HasKept());
    player->Play(&host, WaveOut::DefaultDevice);
    ASSERT_TRUE(player->IsPlaying()) << LastText();
    EXPECT_FALSE(output.HasKept());
    for (int round = 1; round <= 2; ++round) {
        const auto done = [&] { return std::count(host.messages.begin(), host.messages.end(), MM_WOM_DONE); };
        ASSERT_TRUE(WaitFor([&] { return done() >= 3 * round; }));
        player->Pause();
        ASSERT_TRUE(player->IsPaused());
        const std::int32_t stopped = player->HeardPosition();
        EXPECT_EQ(player->Position(), stopped);
        QCoreApplication::processEvents();
        EXPECT_EQ(player->HeardPosition(), stopped);
        player->Play(&host, WaveOut::DefaultDevice);
        ASSERT_TRUE(player->IsPlaying());
    }
    ASSERT_TRUE(WaitFor([&] { return host.Has(MM_WOM_CLOSE); }));
    EXPECT_TRUE(player->IsIdle());
    EXPECT_EQ(player->Position(), 120000);
    EXPECT_TRUE(boxes.boxes.empty()) << LastText();

    std::size_t first = 0;
    const TBytes played = WithoutSilence(ReadBytes(capture), 0, &first);
    EXPECT_EQ(first % layout.FrameSize(), 0u);
    EXPECT_TRUE(SameBytes(played, expected));
    // Kept for the next play, and let go with the player.
    EXPECT_TRUE(output.HasKept());
    host.player = nullptr;
    player.reset();
    EXPECT_FALSE(output.HasKept());
}

// The real output as a device of two channels: ALSA's file plugin takes
// any count, and a plugin below it that takes only two spoils the capture,
// so only the answer to how many channels the device takes is narrowed.
class TStereoOnlyOutput final : public TWaveOutService {
public:
    TStereoOnlyOutput() : real(WaveOutService()) { previous = SetWaveOutService(this); }
    ~TStereoOnlyOutput() override { SetWaveOutService(previous); }
    TStereoOnlyOutput(const TStereoOnlyOutput&) = delete;
    TStereoOnlyOutput& operator=(const TStereoOnlyOutput&) = delete;

    int DeviceChannels(int) override { return 2; }
    int DeviceCount() override { return real.DeviceCount(); }
    int DeviceName(int device, std::string& name) override { return real.DeviceName(device, name); }
    int Open(TWaveOutHandle& handle, int device, const TWaveFormat& format, QObject* receiver) override
    {
        opened = format;
        return real.Open(handle, device, format, receiver);
    }
    int Close(TWaveOutHandle handle) override { return real.Close(handle); }
    int PrepareHeader(TWaveOutHandle handle, TWaveHeader* header) override { return real.PrepareHeader(handle, header); }
    int UnprepareHeader(TWaveOutHandle handle, TWaveHeader* header) override
    {
        return real.UnprepareHeader(handle, header);
    }
    int Write(TWaveOutHandle handle, TWaveHeader* header) override { return real.Write(handle, header); }
    int Pause(TWaveOutHandle handle) override { return real.Pause(handle); }
    int Restart(TWaveOutHandle handle) override { return real.Restart(handle); }
    int Reset(TWaveOutHandle handle) override { return real.Reset(handle); }
    int GetPosition(TWaveOutHandle handle, TWavePosition& position) override
    {
        return real.GetPosition(handle, position);
    }
    int GetHeardPosition(TWaveOutHandle handle, std::uint64_t& frames) override
    {
        return real.GetHeardPosition(handle, frames);
    }
    void ReleaseAhead() override { real.ReleaseAhead(); }

    TWaveFormat opened;

private:
    TWaveOutService& real;
    TWaveOutService* previous = nullptr;
};

// Six channels into the file device: every channel as it is where it takes
// them all, and the stereo down-mix where it takes two.
TEST_F(PlayerFixture, SixChannelsReachTheDeviceAsTheyAreOrMixedToStereo)
{
    const std::string capture = CaptureToFile();
    if (capture.empty())
        GTEST_SKIP() << "PortAudio was started in this process before the capture device was set up";
    TBytes samples = PatternBytes(50000 * 12);
    samples.front() = 0x11;
    samples.back() = 0x22;
    TRecordingDocument& doc = Open(MakeMultichannel("six.wav", 6, 0x3F, samples));
    const TBytes stream = LogicalStream(doc);
    const auto played = [&] { return WithoutSilence(ReadBytes(capture)); };

    ASSERT_GE(WaveOutService().DeviceChannels(WaveOut::DefaultDevice), 6);
    MakePlayer(doc).Play(&host, WaveOut::DefaultDevice);
    ASSERT_TRUE(player->IsPlaying()) << LastText();
    EXPECT_TRUE(player->PlaysAllChannels());
    ASSERT_TRUE(WaitFor([&] { return host.Has(MM_WOM_CLOSE); }));
    EXPECT_EQ(player->Position(), 50000);
    EXPECT_TRUE(SameBytes(played(), stream));

    host.messages.clear();
    host.player = nullptr;
    player.reset();
    CaptureToFile(); // a fresh stream, and so a fresh capture
    doc.Seek(TTime());
    {
        TStereoOnlyOutput stereo;
        MakePlayer(doc).Play(&host, WaveOut::DefaultDevice);
        ASSERT_TRUE(player->IsPlaying()) << LastText();
        EXPECT_FALSE(player->PlaysAllChannels());
        EXPECT_EQ(stereo.opened.nChannels, 2);
        ASSERT_TRUE(WaitFor([&] { return host.Has(MM_WOM_CLOSE); }));
        EXPECT_EQ(player->Position(), 50000);
        // The mix of the leading frame may be silence on its own; compare from the first sound.
        EXPECT_TRUE(SameBytes(played(), WithoutSilence(StereoMixOfSix(stream, true))));
        host.player = nullptr;
        player.reset();
    }
    EXPECT_TRUE(boxes.boxes.empty()) << LastText();
}

// In a process of its own, where PortAudio starts with no device at all.
TEST_F(PlayerFixture, WithoutAnyOutputDevicePlayReportsMessage50)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TRecordingDocument& doc = Open(Make("a.wav", {}, PatternBytes(1000)));
    EXPECT_EXIT(
        {
            UseAlsaConfig(dir.File("asoundrc"), "pcm.!default { type hw card 99 }\n");
            if (WaveOutService().DeviceCount() > 0)
                std::_Exit(2); // a machine with sound cards
            MakePlayer(doc).Play(&host);
            const bool reported = boxes.boxes.size() == 1 && LastText() == "No waveform devices in system" &&
                                  owner.Status == 50 && player->IsIdle();
            std::_Exit(reported ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

// Stopped in the middle, the device has been given the document's frames
// from the start, byte for byte, and after them nothing but silence.
TEST_F(PlayerFixture, AfterStopTheDeviceGetsOnlySilence)
{
    const std::string capture = CaptureToFile();
    if (capture.empty())
        GTEST_SKIP() << "PortAudio was started in this process before the capture device was set up";
    WriteProfileInt("TRiffWavePlayer", "DataBufferSize", 8);
    const TWaveLayout layout{.channels = 2, .rate = 44100, .bits = 16};
    TBytes bytes = PatternBytes(120000 * layout.FrameSize());
    bytes.front() = 0x11;
    TRecordingDocument& doc = Open(Make("a.wav", layout, bytes));
    const TBytes expected = LogicalStream(doc);

    MakePlayer(doc).Play(&host, WaveOut::DefaultDevice);
    ASSERT_TRUE(player->IsPlaying()) << LastText();
    ASSERT_TRUE(WaitFor([&] { return std::count(host.messages.begin(), host.messages.end(), MM_WOM_DONE) >= 3; }));
    player->Stop();
    ASSERT_TRUE(WaitFor([&] { return host.Has(MM_WOM_CLOSE); }));
    EXPECT_TRUE(boxes.boxes.empty()) << LastText();

    const TBytes captured = ReadBytes(capture);
    const auto first = std::find_if(captured.begin(), captured.end(), [](unsigned char b) { return b != 0; });
    const TBytes played(first, captured.end());
    const auto differs = std::mismatch(played.begin(), played.end(), expected.begin(), expected.end()).first;
    const auto same = static_cast<std::size_t>(differs - played.begin());
    EXPECT_EQ(static_cast<std::size_t>(first - captured.begin()) % layout.FrameSize(), 0u);
    EXPECT_GE(same, 2u * player->BufferSize());
    EXPECT_LT(same, expected.size());
    EXPECT_TRUE(std::all_of(differs, played.end(), [](unsigned char b) { return b == 0; }))
        << "sound after the stop at byte " << same;
}

} // namespace

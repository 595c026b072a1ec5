// The player on the PortAudio output with a sound system of the test's own
// below it: a device whose opens the test holds and releases, and whose
// time passes only when the test sounds it.
#include "PlayerFixture.h"

#include <algorithm>

#include "audio/TPortAudioOutput.h"
#include "audio/TStreamDriver.h"
#include "support/TTestStreams.h"

namespace {

bool Silent(const TBytes& bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](unsigned char b) { return b == 0; });
}

class PlayerDevice : public PlayerFixture {
protected:
    ~PlayerDevice() override { SetWaveOutService(previous); }

    // 20000 stereo 16-bit frames.
    TRecordingDocument& Document(const std::string& name = "a.wav")
    {
        return Open(Make(name, {.channels = 2, .rate = 8000, .bits = 16}, PatternBytes(80000)));
    }

    // Sounds what the device is given until the play ends.
    TBytes PlayOut()
    {
        TBytes out;
        EXPECT_TRUE(WaitFor([&] {
            const TBytes some = streams->Sound(streams->Pending());
            out.insert(out.end(), some.begin(), some.end());
            return host.Has(MM_WOM_CLOSE);
        }));
        return out;
    }

    std::shared_ptr<TTestStreams> streams = std::make_shared<TTestStreams>();
    std::unique_ptr<TPortAudioOutput> output = std::make_unique<TPortAudioOutput>(streams);
    TWaveOutService* previous = SetWaveOutService(output.get());
};

struct TQuietCase {
    bool stop; // else pause
    const char* name;
};

void PrintTo(const TQuietCase& c, std::ostream* os)
{
    *os << c.name;
}

class PlayerDeviceQuiet : public PlayerDevice, public testing::WithParamInterface<TQuietCase> {};

// However a play ends, the device sounds nothing more, starved or not, and
// the stream kept for a quick start sounds the next play in full.
TEST_P(PlayerDeviceQuiet, NothingSoundsOnceThePlayStops)
{
    TRecordingDocument& doc = Document();
    const TBytes expected = LogicalStream(doc);
    MakePlayer(doc).Play(&host);
    ASSERT_TRUE(WaitFor([&] { return streams->Pending() >= 300; }));
    EXPECT_TRUE(SameBytes(streams->Sound(300), TBytes(expected.begin(), expected.begin() + 1200)));

    if (GetParam().stop)
        player->Stop();
    else
        player->Pause();
    EXPECT_TRUE(Silent(streams->Sound(4096)));
    QCoreApplication::processEvents();
    EXPECT_TRUE(Silent(streams->Sound(4096)));
    EXPECT_FALSE(streams->AnyRunning());

    if (GetParam().stop) {
        ASSERT_TRUE(WaitFor([&] { return host.Has(MM_WOM_CLOSE); }));
        EXPECT_TRUE(output->HasKept());
        host.messages.clear();
        doc.Seek(TTime());
        player->Play(&host);
        EXPECT_TRUE(SameBytes(PlayOut(), expected));
        EXPECT_EQ(streams->Opened(), 1u);
    } else {
        player->Play(&host);
        const TBytes rest = PlayOut();
        ASSERT_FALSE(rest.empty());
        ASSERT_LE(rest.size(), expected.size());
        const auto tail = expected.end() - static_cast<std::ptrdiff_t>(rest.size());
        EXPECT_TRUE(SameBytes(rest, TBytes(tail, expected.end())));
    }
    EXPECT_TRUE(Silent(streams->Sound(4096)));
    EXPECT_FALSE(streams->AnyRunning());
    EXPECT_TRUE(boxes.boxes.empty()) << LastText();
}

INSTANTIATE_TEST_SUITE_P(Ends, PlayerDeviceQuiet,
                         testing::Values(TQuietCase{true, "Stop"}, TQuietCase{false, "Pause"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Played out, the stream stops by itself as soon as all was heard, before
// the window has even taken the last buffer back.
TEST_F(PlayerDevice, APlayedOutStreamStopsBeforeTheLastBufferIsTakenBack)
{
    TRecordingDocument& doc = Open(Make("short.wav", {.channels = 2, .rate = 8000, .bits = 16}, PatternBytes(16000)));
    const TBytes expected = LogicalStream(doc);
    MakePlayer(doc).Play(&host);
    TBytes played;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while ((played.size() < expected.size() || streams->AnyRunning()) && std::chrono::steady_clock::now() < deadline) {
        const TBytes some = streams->Sound(streams->Pending());
        played.insert(played.end(), some.begin(), some.end());
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_FALSE(streams->AnyRunning());
    EXPECT_TRUE(SameBytes(played, expected));
    EXPECT_TRUE(Silent(streams->Sound(4096)));
    ASSERT_TRUE(WaitFor([&] { return host.Has(MM_WOM_CLOSE); }));
    EXPECT_TRUE(player->IsIdle());
    EXPECT_TRUE(boxes.boxes.empty()) << LastText();
}

// An open that takes its time holds up neither the opening ahead nor the
// play: both return at once, and the play sounds as soon as the device is open.
TEST_F(PlayerDevice, APlaySoundsOnceItsDeviceHasOpened)
{
    for (const bool ahead : {true, false}) {
        SCOPED_TRACE(ahead ? "opened ahead" : "opened by the play");
        TRecordingDocument& doc = Document(ahead ? "ahead.wav" : "play.wav");
        const TBytes expected = LogicalStream(doc);
        host.messages.clear();
        output->ReleaseKept();
        const std::size_t opened = streams->Opened();
        streams->Hold();
        MakePlayer(doc);
        if (ahead)
            player->OpenAhead();
        player->Play(&host);
        EXPECT_TRUE(player->IsPlaying());
        QCoreApplication::processEvents();
        EXPECT_FALSE(host.Has(MM_WOM_OPEN));
        streams->Release();
        EXPECT_TRUE(SameBytes(PlayOut(), expected));
        EXPECT_TRUE(host.Has(MM_WOM_OPEN));
        EXPECT_EQ(streams->Opened(), opened + 1);
        EXPECT_TRUE(boxes.boxes.empty()) << LastText();
    }
}

// A device still not open when the play's patience runs out is reported,
// once; what it opens after all is closed, and the next play opens anew.
TEST_F(PlayerDevice, ADeviceNotOpenInTimeIsReportedOnce)
{
    TRecordingDocument& doc = Document();
    const TBytes expected = LogicalStream(doc);
    streams->SetPatience(std::chrono::milliseconds(0));
    streams->Hold();
    MakePlayer(doc).OpenAhead();
    player->Play(&host);
    ASSERT_TRUE(WaitFor([&] { return player->IsIdle(); }));
    EXPECT_FALSE(player->IsPlaying());
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(LastText(), "The output device failed.");

    streams->Release();
    ASSERT_TRUE(WaitFor([&] { return streams->Opened() == 1 && streams->AllClosed(); }));
    streams->SetPatience(std::chrono::hours(1));
    boxes.boxes.clear();
    host.messages.clear();
    doc.Seek(TTime());
    player->Play(&host);
    EXPECT_TRUE(SameBytes(PlayOut(), expected));
    EXPECT_EQ(streams->Opened(), 2u);
    EXPECT_TRUE(boxes.boxes.empty()) << LastText();
}

// Stopping, closing and letting go of the output never wait for an open
// that hangs; what it opens in the end its opener closes.
TEST_F(PlayerDevice, NothingWaitsForAnOpenThatHangs)
{
    TRecordingDocument& doc = Document();
    streams->Hold();
    MakePlayer(doc).Play(&host);
    player->Stop();
    ASSERT_TRUE(WaitFor([&] { return host.Has(MM_WOM_CLOSE); }));
    EXPECT_TRUE(player->IsIdle());
    player->OpenAhead();
    host.player = nullptr;
    player.reset();
    SetWaveOutService(previous);
    output.reset();
    EXPECT_EQ(streams->Opened(), 0u);

    streams->Release();
    ASSERT_TRUE(WaitFor([&] { return streams->Opened() == 2 && streams->AllClosed(); }));
    EXPECT_TRUE(boxes.boxes.empty()) << LastText();
}

// A device that claims six channels and refuses them when opened ahead
// gets the stereo down-mix at once when the user plays.
TEST_F(PlayerDevice, AFormatRefusedAheadPlaysAsTheStereoMix)
{
    streams->SetChannels(6, 2);
    TRecordingDocument& doc = Open(MakeMultichannel("six.wav", 6, 0x3F, PatternBytes(3000 * 12)));
    MakePlayer(doc).OpenAhead();
    ASSERT_TRUE(WaitFor([&] { return streams->Answered() == 1; }));
    EXPECT_EQ(streams->Opened(), 0u);
    player->Play(&host);
    ASSERT_TRUE(player->IsPlaying()) << LastText();
    EXPECT_EQ(PlayOut().size(), 3000u * 4);
    EXPECT_EQ(streams->Opened(), 1u);
    EXPECT_TRUE(boxes.boxes.empty()) << LastText();
}

} // namespace

/*
 * Checks the wave output service from two sides: a scripted test device that gives a buffer back
 * when the test tells it to, and PortAudio devices whose output lands in a capture file. Both take
 * the same path of Open, PrepareHeader, Write and Close, with Pause, Restart and Reset between.
 * Their notifications are Qt events that TReceiver logs, so its notes grow only while the event
 * loop is being pumped; tests therefore call processEvents or WaitFor before comparing them. The
 * capture tests depend on the capture device being set up before PortAudio starts in the process,
 * and are skipped otherwise.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <set>
#include <thread>

#include <QCoreApplication>
#include <QEvent>
#include <QThread>

#include "audio/TPortAudioOutput.h"
#include "audio/TWaveOutput.h"
#include "support/AlsaCapture.h"
#include "support/TTestWaveOutput.h"
#include "support/WaveFiles.h"

namespace {

// Delivers posted events until condition holds, for at most 20 seconds.
bool WaitFor(const std::function<bool()>& condition)
{
    // The steady clock is monotonic, so a change of the system time can neither cut the wait short
    // nor stretch it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        // Events go first, then the condition, then the deadline: a condition made true by the
        // last delivery still counts even when time has just run out, and one that already holds
        // returns without sleeping.
        QCoreApplication::processEvents();
        if (condition())
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Records every wave output notification it receives, with the thread it arrived on.
class TReceiver final : public QObject {
public:
    // A copy of what the event carried. The event itself is gone after delivery and the header's
    // flags can change later, so tests can only compare what was saved here.
    struct TNote {
        int message;
        TWaveOutHandle handle;
        TWaveHeader* header;
        std::uint32_t flags; // the header's flags on arrival
        bool onMainThread;
    };
    std::vector<TNote> notes;

    std::vector<int> Messages() const
    {
        std::vector<int> messages;
        for (const TNote& note : notes)
            messages.push_back(note.message);
        return messages;
    }
    // Headers in order of arrival, repeats included, so a buffer reported twice makes the list
    // longer than expected instead of going unnoticed.
    std::vector<TWaveHeader*> Done() const
    {
        std::vector<TWaveHeader*> done;
        for (const TNote& note : notes)
            if (note.message == MM_WOM_DONE)
                done.push_back(note.header);
        return done;
    }
    bool Has(int message) const
    {
        for (const TNote& note : notes)
            if (note.message == message)
                return true;
        return false;
    }

protected:
    // Takes the three wave output messages and leaves everything else to QObject, whose own event
    // handling would stop working if this returned true for it.
    bool event(QEvent* e) override
    {
        for (int message : {MM_WOM_OPEN, MM_WOM_DONE, MM_WOM_CLOSE}) {
            if (e->type() == TWaveOutEvent::TypeOf(message)) {
                // The matching type is all that vouches for this cast, so TypeOf must give values
                // that no other kind of event uses.
                const auto* note = static_cast<TWaveOutEvent*>(e);
                EXPECT_EQ(note->Message(), message);
                // The flags are read now, while the buffer has just come back; a note without a
                // header gets 0 instead of a null dereference.
                notes.push_back({note->Message(), note->Handle(), note->Header(),
                                 note->Header() ? note->Header()->flags : 0u,
                                 QThread::currentThread() == QCoreApplication::instance()->thread()});
                return true;
            }
        }
        return QObject::event(e);
    }
};

// Builds a format whose derived fields agree with the rest: 2 channels of 16 bits at 44100 Hz give
// a block of 4 bytes and 176400 bytes per second. Channels and bits must be set before FrameSize
// is asked. Nothing is validated, which lets the refusal test build formats with 0 channels or 12
// bits.
TWaveFormat Format(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits,
                   std::uint16_t tag = TWaveFormat::Pcm)
{
    TWaveFormat f;
    f.wFormatTag = tag;
    f.nChannels = channels;
    f.nSamplesPerSec = rate;
    f.wBitsPerSample = bits;
    f.nBlockAlign = static_cast<std::uint16_t>(f.FrameSize());
    f.nAvgBytesPerSec = rate * f.FrameSize();
    return f;
}

TEST(WaveOutputService, PortAudioByDefaultAndTheTestDeviceWhileItLives)
{
    EXPECT_NE(dynamic_cast<TPortAudioOutput*>(&WaveOutService()), nullptr);
    {
        // The inner scope bounds the device's life: it has to take over the service on
        // construction and hand it back to PortAudio on destruction.
        TTestWaveOutput device;
        EXPECT_EQ(&WaveOutService(), &device);
    }
    EXPECT_NE(dynamic_cast<TPortAudioOutput*>(&WaveOutService()), nullptr);
}

TEST(WaveOutputService, EveryResultCodeHasItsOwnText)
{
    const int codes[] = {WaveOut::NoError,      WaveOut::Failed,       WaveOut::BadDeviceId,  WaveOut::NotEnabled,
                         WaveOut::Allocated,    WaveOut::InvalidHandle, WaveOut::NoDriver,    WaveOut::NoMemory,
                         WaveOut::NotSupported, WaveOut::InvalidParam, WaveOut::BadFormat,    WaveOut::StillPlaying,
                         WaveOut::Unprepared};
    std::set<std::string> texts;
    for (int code : codes) {
        const std::string text = WaveOutService().ErrorText(code);
        EXPECT_FALSE(text.empty()) << code;
        texts.insert(text);
    }
    // A set drops duplicates, so the sizes match only if all 13 codes have different texts; two
    // codes sharing one would leave 12.
    EXPECT_EQ(texts.size(), std::size(codes));
    // A code outside the list still gets a text, and the text must carry the number, sign
    // included, so that the user can report it.
    EXPECT_NE(WaveOutService().ErrorText(9999).find("9999"), std::string::npos);
    EXPECT_NE(WaveOutService().ErrorText(-3).find("-3"), std::string::npos);
}

TEST(WaveOutputService, EachMessageHasItsOwnEventType)
{
    const QEvent::Type open = TWaveOutEvent::TypeOf(MM_WOM_OPEN);
    const QEvent::Type done = TWaveOutEvent::TypeOf(MM_WOM_DONE);
    const QEvent::Type close = TWaveOutEvent::TypeOf(MM_WOM_CLOSE);
    // Qt leaves the types from QEvent::User upwards to applications. The three must also differ
    // from each other, because TReceiver tells the messages apart by type alone.
    EXPECT_GE(open, QEvent::User);
    EXPECT_NE(open, done);
    EXPECT_NE(done, close);
    EXPECT_NE(open, close);
    EXPECT_EQ(TWaveOutEvent::TypeOf(0x3BE), QEvent::None);
}

// The test device: what the player's tests rely on.

class TestWaveOutput : public ::testing::Test {
protected:
    TestWaveOutput() { TestCoreApplication(); }
    // As a member it lives through the whole test, so WaveOutService() in the tests below is this
    // device and not PortAudio.
    TTestWaveOutput device;
    TReceiver receiver;
    TWaveOutHandle handle = 0;
    unsigned char bytes[3][8] = {};
    // The last value is the user number that tells the buffers apart when they return. The third
    // buffer has length 0: an empty buffer must queue and come back like the others.
    TWaveHeader headers[3] = {{bytes[0], 8, 0, 10}, {bytes[1], 8, 0, 11}, {bytes[2], 0, 0, 12}};

    // A fatal assertion in a helper leaves the helper, not the test that called it, so after a
    // failed Open the test body still runs on.
    void OpenAndQueueAll()
    {
        ASSERT_EQ(WaveOutService().Open(handle, WaveOut::DefaultDevice, Format(2, 44100, 16), &receiver),
                  WaveOut::NoError);
        for (TWaveHeader& header : headers) {
            // Preparing comes before writing because Write refuses a header that isn't prepared.
            ASSERT_EQ(WaveOutService().PrepareHeader(handle, &header), WaveOut::NoError);
            ASSERT_EQ(WaveOutService().Write(handle, &header), WaveOut::NoError);
        }
    }
};

TEST_F(TestWaveOutput, BuffersComeBackOnlyWhenTheTestFinishesThem)
{
    OpenAndQueueAll();
    QCoreApplication::processEvents();
    // Events have been delivered with three buffers queued, yet only the open message is there:
    // the test device finishes nothing by itself.
    EXPECT_EQ(receiver.Messages(), std::vector<int>{MM_WOM_OPEN});
    EXPECT_EQ(receiver.notes[0].handle, handle);
    EXPECT_EQ(device.Queue().size(), 3u);
    EXPECT_EQ(headers[0].flags, TWaveHeader::Prepared | TWaveHeader::InQueue);

    // Finish takes the oldest buffer off the queue and returns its header, or null once the queue
    // is empty, as the fourth call below shows.
    EXPECT_EQ(device.Finish(), &headers[0]);
    QCoreApplication::processEvents();
    // Fatal on a mismatch, because the next lines index notes[1], which exists only if the done
    // note has arrived after the open note.
    ASSERT_EQ(receiver.Done(), std::vector<TWaveHeader*>{&headers[0]});
    EXPECT_EQ(receiver.notes[1].flags, TWaveHeader::Prepared | TWaveHeader::Done);
    EXPECT_EQ(receiver.notes[1].header->user, 10);
    // A close with two buffers still queued is refused and changes nothing. The refused call is
    // logged all the same, which is why CallNames ends with two entries for Close.
    EXPECT_EQ(WaveOutService().Close(handle), WaveOut::StillPlaying);
    EXPECT_TRUE(device.IsOpen());

    EXPECT_EQ(device.Finish(), &headers[1]);
    EXPECT_EQ(device.Finish(), &headers[2]);
    EXPECT_EQ(device.Finish(), nullptr);
    EXPECT_EQ(WaveOutService().Close(handle), WaveOut::NoError);
    QCoreApplication::processEvents();
    EXPECT_EQ(receiver.Messages(), (std::vector<int>{MM_WOM_OPEN, MM_WOM_DONE, MM_WOM_DONE, MM_WOM_DONE, MM_WOM_CLOSE}));
    EXPECT_EQ(device.CallNames(),
              (std::vector<std::string>{"Open", "PrepareHeader", "Write", "PrepareHeader", "Write", "PrepareHeader",
                                        "Write", "Close", "Close"}));
    EXPECT_EQ(device.calls.back().handle, handle);
    EXPECT_EQ(WaveOutService().Write(handle, &headers[0]), WaveOut::InvalidHandle);
}

TEST_F(TestWaveOutput, ResetReturnsEveryQueuedBufferAsDoneInOrder)
{
    OpenAndQueueAll();
    // One buffer is finished by hand, so the reset has just two left to return. If it returned
    // this one again, Done would hold four headers instead of three.
    device.Finish();
    ASSERT_EQ(WaveOutService().Pause(handle), WaveOut::NoError);
    EXPECT_TRUE(device.IsPaused());
    ASSERT_EQ(WaveOutService().Reset(handle), WaveOut::NoError);
    EXPECT_TRUE(device.Queue().empty());
    // Reset ends the pause as well as emptying the queue, so no Restart is needed afterwards.
    EXPECT_FALSE(device.IsPaused());
    ASSERT_EQ(WaveOutService().Close(handle), WaveOut::NoError);
    // The first delivery of the test: open, three done and close have all been waiting and arrive
    // now in the order they were posted.
    QCoreApplication::processEvents();
    EXPECT_EQ(receiver.Done(), (std::vector<TWaveHeader*>{&headers[0], &headers[1], &headers[2]}));
    EXPECT_EQ(receiver.Messages().back(), MM_WOM_CLOSE);
    for (const TWaveHeader& header : headers)
        EXPECT_EQ(header.flags, TWaveHeader::Prepared | TWaveHeader::Done);
}

TEST_F(TestWaveOutput, AnswersPositionsInWhateverFormatTheTestSets)
{
    OpenAndQueueAll();
    TWavePosition smpte;
    smpte.format = TWavePosition::Smpte;
    smpte.smpte = {1, 2, 3, 4, 25};
    TWavePosition unknown;
    unknown.format = 0x40;
    unknown.value = 77;
    for (const TWavePosition& set : {TWavePosition{TWavePosition::Samples, 1234, {}},
                                     TWavePosition{TWavePosition::Bytes, 4936, {}},
                                     TWavePosition{TWavePosition::Milliseconds, 28, {}}, smpte, unknown}) {
        device.position = set;
        TWavePosition answer;
        // Each round asks for samples while the device answers in the format set above, so a
        // caller has to look at format in the answer before it uses value.
        answer.format = TWavePosition::Samples;
        ASSERT_EQ(WaveOutService().GetPosition(handle, answer), WaveOut::NoError);
        EXPECT_EQ(answer.format, set.format);
        EXPECT_EQ(answer.value, set.value);
        EXPECT_EQ(answer.smpte.second, set.smpte.second);
        EXPECT_EQ(answer.smpte.fps, set.smpte.fps);
        // The call log holds the format that was asked for, although the answer has meanwhile
        // overwritten that field in the caller's structure.
        EXPECT_EQ(device.calls.back().wantedFormat, TWavePosition::Samples);
    }
}

TEST_F(TestWaveOutput, RefusesWhatARealDeviceRefusesAndAnswersScriptedFailures)
{
    TWaveOutHandle none = 0;
    // Device 1 is refused here and device 0 opens below: ids count from 0 and the device list
    // starts with a single entry.
    EXPECT_EQ(WaveOutService().Open(none, 1, Format(1, 11025, 8), &receiver), WaveOut::BadDeviceId);
    EXPECT_EQ(WaveOutService().GetPosition(none, device.position), WaveOut::InvalidHandle);
    ASSERT_EQ(WaveOutService().Open(handle, 0, Format(1, 11025, 8), &receiver), WaveOut::NoError);
    EXPECT_EQ(WaveOutService().Write(handle, &headers[0]), WaveOut::Unprepared);
    EXPECT_EQ(WaveOutService().Write(handle, nullptr), WaveOut::InvalidParam);
    // A scripted failure is keyed by the name of the call. The header gets prepared first, so the
    // NoMemory below can come only from the script and not from the usual checks.
    device.failures["Write"] = WaveOut::NoMemory;
    WaveOutService().PrepareHeader(handle, &headers[0]);
    EXPECT_EQ(WaveOutService().Write(handle, &headers[0]), WaveOut::NoMemory);
    EXPECT_TRUE(device.Queue().empty());
    EXPECT_EQ(device.calls.back().result, WaveOut::NoMemory);

    device.devices.clear();
    EXPECT_EQ(WaveOutService().DeviceCount(), 0);
    // With no device at all the answer is NoDriver, not BadDeviceId, even when the default device
    // is asked for.
    EXPECT_EQ(WaveOutService().Open(none, WaveOut::DefaultDevice, Format(1, 11025, 8), &receiver),
              WaveOut::NoDriver);
}

TEST_F(TestWaveOutput, NamesItsDevicesAndTheDefaultOne)
{
    device.devices = {"One", "Two"};
    std::string name;
    EXPECT_EQ(WaveOutService().DeviceCount(), 2);
    EXPECT_EQ(WaveOutService().DeviceName(1, name), WaveOut::NoError);
    EXPECT_EQ(name, "Two");
    // The default device resolves to the first entry of the list. Valid ids run from 0 to the
    // count less one, so with two names id 2 is already out of range.
    EXPECT_EQ(WaveOutService().DeviceName(WaveOut::DefaultDevice, name), WaveOut::NoError);
    EXPECT_EQ(name, "One");
    EXPECT_EQ(WaveOutService().DeviceName(2, name), WaveOut::BadDeviceId);
}

// The PortAudio devices, playing into ALSA's file plugin.

// count bytes that start and end with a sample that is not silence.
TBytes Signal(std::size_t count)
{
    // 0x11 and 0x22 are neither of the silence values 0 and 0x80, so StripSilence stops exactly at
    // the ends of the data. count must be at least 1, as front and back need an element; with 1
    // the second assignment wins.
    TBytes bytes = PatternBytes(count);
    bytes.front() = 0x11;
    bytes.back() = 0x22;
    return bytes;
}

// The capture without leading and trailing silence bytes; the silence
// before the data must be whole frames.
TBytes StripSilence(const TBytes& capture, unsigned char silence, unsigned frameSize)
{
    // Trims from both ends and leaves silence inside the data alone, so a dropout in the middle
    // shows up as a difference. A capture that is silent throughout gives an empty result, since
    // end stops at first.
    std::size_t first = 0;
    while (first < capture.size() && capture[first] == silence)
        ++first;
    std::size_t end = capture.size();
    while (end > first && capture[end - 1] == silence)
        --end;
    // With frames of 4 bytes, 4096 leading silence bytes pass, while 4098 would mean that the
    // samples had slipped by half a frame and the channels no longer line up.
    EXPECT_EQ(first % frameSize, 0u);
    return TBytes(capture.begin() + static_cast<std::ptrdiff_t>(first), capture.begin() + static_cast<std::ptrdiff_t>(end));
}

class PortAudioOutput : public ::testing::Test {
protected:
    // A skip or a fatal failure in here keeps the test body from running, so tests can count on a
    // capture path and at least one device.
    void SetUp() override
    {
        TestCoreApplication();
        capture = CaptureToFile();
        if (capture.empty())
            GTEST_SKIP() << "PortAudio was started in this process before the capture device was set up";
        ASSERT_GE(WaveOutService().DeviceCount(), 1);
    }

    void OpenDevice(const TWaveFormat& format)
    {
        ASSERT_EQ(WaveOutService().Open(handle, WaveOut::DefaultDevice, format, &receiver), WaveOut::NoError);
        // 0 stands for no handle: a failed Open leaves it there, so a successful one must give
        // something else.
        ASSERT_NE(handle, 0u);
    }

    // The device keeps the addresses of these elements until it reports them done, so the vector
    // must not grow, move or go away before then, and neither may the sample bytes.
    void Queue(std::vector<TWaveHeader>& headers)
    {
        for (TWaveHeader& header : headers) {
            ASSERT_EQ(WaveOutService().PrepareHeader(handle, &header), WaveOut::NoError);
            ASSERT_EQ(WaveOutService().Write(handle, &header), WaveOut::NoError);
        }
    }

    std::vector<TWaveHeader*> Addresses(std::vector<TWaveHeader>& headers)
    {
        std::vector<TWaveHeader*> addresses;
        for (TWaveHeader& header : headers)
            addresses.push_back(&header);
        return addresses;
    }

    // Asks for a format the device has to honour; the second check catches an answer given in
    // another unit, whose value would be misleading.
    std::uint32_t Position(std::uint16_t format)
    {
        TWavePosition position;
        position.format = format;
        EXPECT_EQ(WaveOutService().GetPosition(handle, position), WaveOut::NoError);
        EXPECT_EQ(position.format, format);
        return position.value;
    }

    std::string capture;
    TReceiver receiver;
    // The fixture has no TearDown that closes it, so a test that opens the device has to close it
    // too.
    TWaveOutHandle handle = 0;
};

// The lengths used below are whole frames, for example 65532 bytes as 16383 frames of 4, which
// keeps the divisions by the frame size exact. Each case includes a buffer of a single frame, the
// shortest there can be.
struct TCaptureCase {
    const char* name;
    std::uint16_t tag;
    std::uint16_t channels;
    std::uint32_t rate;
    std::uint16_t bits;
    std::vector<std::size_t> lengths; // bytes of each buffer
};

class PortAudioCapture : public PortAudioOutput, public ::testing::WithParamInterface<TCaptureCase> {};

TEST_P(PortAudioCapture, PlaysEveryBufferByteForByteAndReportsThePosition)
{
    const TCaptureCase& c = GetParam();
    const TWaveFormat format = Format(c.channels, c.rate, c.bits, c.tag);
    std::size_t total = 0;
    for (std::size_t length : c.lengths)
        total += length;
    const TBytes signal = Signal(total);
    std::vector<TWaveHeader> headers;
    std::size_t at = 0;
    for (std::size_t length : c.lengths) {
        // user holds the buffer's byte offset in the stream, so user plus length is where it ends.
        // The lengths 11025, 1, 4000 and 30000 give the offsets 0, 11025, 11026 and 15026.
        headers.push_back({signal.data() + at, static_cast<std::uint32_t>(length), 0, static_cast<std::int64_t>(at)});
        at += length;
    }

    OpenDevice(format);
    // The test's sink takes samples far faster than real time, so the device
    // runs dry between two writes: it must write nothing then, not silence.
    Queue(headers);
    // Whenever a buffer comes back it has been heard: the position has reached
    // its end, never runs backwards and never passes what was written.
    std::uint32_t last = 0;
    std::size_t checked = 0;
    ASSERT_TRUE(WaitFor([&] {
        // WaitFor has delivered this round's events before the position is read, so each buffer
        // listed in done came back earlier and must be covered by now. For the second stereo
        // 16-bit buffer that means 131064 bytes, or 32766 frames.
        const std::uint32_t now = Position(TWavePosition::Samples);
        EXPECT_GE(now, last);
        EXPECT_LE(now, total / format.FrameSize());
        last = now;
        const std::vector<TWaveHeader*> done = receiver.Done();
        for (; checked < done.size(); ++checked)
            EXPECT_GE(std::uint64_t{now} * format.FrameSize(), static_cast<std::uint64_t>(done[checked]->user) + done[checked]->length)
                << "buffer " << checked;
        return done.size() == headers.size();
    }));
    EXPECT_EQ(receiver.Done(), Addresses(headers));
    EXPECT_EQ(receiver.Messages().front(), MM_WOM_OPEN);
    for (const TReceiver::TNote& note : receiver.notes) {
        // PortAudio plays on threads of its own, but the receiver has to be called on the main
        // thread.
        EXPECT_TRUE(note.onMainThread);
        EXPECT_EQ(note.handle, handle);
        if (note.message == MM_WOM_DONE) {
            EXPECT_EQ(note.flags, TWaveHeader::Prepared | TWaveHeader::Done);
        }
    }

    // Every buffer is done once it has been heard, so the position is the whole stream.
    const std::uint32_t frames = static_cast<std::uint32_t>(total / format.FrameSize());
    EXPECT_EQ(Position(TWavePosition::Samples), frames);
    std::uint64_t heard = 0;
    ASSERT_EQ(WaveOutService().GetHeardPosition(handle, heard), WaveOut::NoError);
    EXPECT_EQ(heard, frames);
    EXPECT_EQ(Position(TWavePosition::Bytes), frames * format.FrameSize());
    // Milliseconds are rounded down: 45026 frames at 11025 Hz give 4083, not 4084. The product is
    // taken in 64 bits because it would wrap in 32 above 4294967 frames.
    EXPECT_EQ(Position(TWavePosition::Milliseconds), std::uint64_t{frames} * 1000 / c.rate);
    TWavePosition smpte;
    smpte.format = TWavePosition::Smpte;
    ASSERT_EQ(WaveOutService().GetPosition(handle, smpte), WaveOut::NoError);
    // SMPTE isn't supported by these devices: the call succeeds but answers in samples and says so
    // in format.
    EXPECT_EQ(smpte.format, TWavePosition::Samples);
    EXPECT_EQ(smpte.value, frames);

    for (TWaveHeader& header : headers)
        EXPECT_EQ(WaveOutService().UnprepareHeader(handle, &header), WaveOut::NoError);
    ASSERT_EQ(WaveOutService().Close(handle), WaveOut::NoError);
    ASSERT_TRUE(WaitFor([&] { return receiver.Has(MM_WOM_CLOSE); }));
    EXPECT_EQ(receiver.Messages().back(), MM_WOM_CLOSE);
    // One open, one done for each buffer and one close; four buffers make 6 notes. A repeated
    // notification would show here.
    EXPECT_EQ(receiver.notes.size(), headers.size() + 2);
    EXPECT_EQ(WaveOutService().GetPosition(handle, smpte), WaveOut::InvalidHandle);

    // Silence is 0x80 in 8-bit samples, which are unsigned, and 0 in the other formats.
    const TBytes played = StripSilence(ReadBytes(capture), c.bits == 8 ? 0x80 : 0, format.FrameSize());
    ASSERT_EQ(played.size(), signal.size());
    EXPECT_TRUE(played == signal) << "the captured samples differ from the written ones";
}

// GoogleTest finds this through the argument's namespace and uses it to print a failing case in
// words instead of raw bytes.
void PrintTo(const TCaptureCase& c, std::ostream* os)
{
    *os << c.name << ": " << c.bits << "-bit, " << c.channels << " channel(s), " << c.rate << " Hz, "
        << c.lengths.size() << " buffers";
}

// 24-bit samples go out packed in 3 bytes and float ones as they are: the
// capture holds the file's own bytes in every format.
INSTANTIATE_TEST_SUITE_P(
    Formats, PortAudioCapture,
    ::testing::Values(TCaptureCase{"Mono8Bit11025", TWaveFormat::Pcm, 1, 11025, 8, {11025, 1, 4000, 30000}},
                      TCaptureCase{"Stereo16Bit44100", TWaveFormat::Pcm, 2, 44100, 16, {65532, 65532, 4, 1020, 30000}},
                      TCaptureCase{"Mono24Bit22050", TWaveFormat::Pcm, 1, 22050, 24, {66150, 3, 3000, 30000}},
                      TCaptureCase{"Stereo24Bit44100", TWaveFormat::Pcm, 2, 44100, 24, {65532, 65532, 6, 1020, 30000}},
                      TCaptureCase{"StereoFloat44100", TWaveFormat::Float, 2, 44100, 32,
                                   {65528, 65528, 8, 1024, 32000}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PortAudioOutput, ResetReturnsEveryQueuedBufferAsDoneAndCloseFollowsTheLast)
{
    const TBytes signal = Signal(3 * 44100);
    std::vector<TWaveHeader> headers;
    for (int i = 0; i < 3; ++i)
        headers.push_back({signal.data() + i * 44100, 44100, 0, i});
    OpenDevice(Format(1, 11025, 8));
    // Paused before anything is queued, nothing can finish before the reset.
    ASSERT_EQ(WaveOutService().Pause(handle), WaveOut::NoError);
    Queue(headers);
    EXPECT_EQ(Position(TWavePosition::Samples), 0u);
    EXPECT_EQ(WaveOutService().Close(handle), WaveOut::StillPlaying);

    ASSERT_EQ(WaveOutService().Reset(handle), WaveOut::NoError);
    // The flags are already final when Reset returns, while the notifications still have to be
    // delivered, hence the wait further down.
    for (const TWaveHeader& header : headers)
        EXPECT_EQ(header.flags, TWaveHeader::Prepared | TWaveHeader::Done);
    EXPECT_EQ(Position(TWavePosition::Samples), 0u);
    ASSERT_TRUE(WaitFor([&] { return receiver.Done().size() == headers.size(); }));
    EXPECT_EQ(receiver.Done(), Addresses(headers));

    // The device plays on from a position of 0 after the reset.
    std::vector<TWaveHeader> again{{signal.data(), 1000, 0, 0}};
    Queue(again);
    ASSERT_TRUE(WaitFor([&] { return receiver.Done().size() == headers.size() + 1; }));
    EXPECT_EQ(receiver.Done().back(), &again[0]);
    // The count starts again at the reset: 1000 one-byte frames give 1000. Had the returned
    // buffers been counted, it would be 133300.
    EXPECT_EQ(Position(TWavePosition::Samples), 1000u);

    ASSERT_EQ(WaveOutService().Close(handle), WaveOut::NoError);
    ASSERT_TRUE(WaitFor([&] { return receiver.Has(MM_WOM_CLOSE); }));
    EXPECT_EQ(receiver.Messages().back(), MM_WOM_CLOSE);
    EXPECT_EQ(receiver.notes.size(), headers.size() + 3);
}

TEST_F(PortAudioOutput, AReceiverDestroyedWhilePlayingIsLeftAlone)
{
    const TBytes signal = Signal(20000);
    std::vector<TWaveHeader> headers{{signal.data(), 10000, 0, 0}, {signal.data() + 10000, 10000, 0, 1}};
    // On the heap, so that it can be destroyed while the device still holds its address.
    auto gone = std::make_unique<TReceiver>();
    ASSERT_EQ(WaveOutService().Open(handle, WaveOut::DefaultDevice, Format(1, 11025, 8), gone.get()),
              WaveOut::NoError);
    Queue(headers);
    gone.reset();
    // With no receiver left to be told, polling Close is how the end is noticed: it answers
    // StillPlaying until the last buffer has finished.
    ASSERT_TRUE(WaitFor([&] { return WaveOutService().Close(handle) == WaveOut::NoError; }));
    for (const TWaveHeader& header : headers)
        EXPECT_EQ(header.flags, TWaveHeader::Prepared | TWaveHeader::Done);
    // Gives a notification that is still waiting the chance to be delivered, which must not reach
    // the destroyed receiver.
    QCoreApplication::processEvents();
}

TEST_F(PortAudioOutput, APausedDeviceHoldsItsPositionAndPlaysOnAfterRestart)
{
    const TBytes signal = Signal(2 * 22050);
    std::vector<TWaveHeader> headers{{signal.data(), 22050, 0, 0}, {signal.data() + 22050, 22050, 0, 1}};
    OpenDevice(Format(1, 22050, 8));
    Queue(headers);
    ASSERT_EQ(WaveOutService().Pause(handle), WaveOut::NoError);
    const std::uint32_t paused = Position(TWavePosition::Samples);
    // Playback may already have taken up part or all of the 44100 frames before the pause, so only
    // the upper limit can be checked; the exact value is then held against later readings.
    EXPECT_LE(paused, 2u * 22050);
    // Paused, the ear and the count agree: the restart plays on from there.
    std::uint64_t heard = 0;
    ASSERT_EQ(WaveOutService().GetHeardPosition(handle, heard), WaveOut::NoError);
    EXPECT_EQ(heard, paused);
    QCoreApplication::processEvents();
    EXPECT_EQ(Position(TWavePosition::Samples), paused);
    ASSERT_EQ(WaveOutService().GetHeardPosition(handle, heard), WaveOut::NoError);
    EXPECT_EQ(heard, paused);
    // Pausing a paused device succeeds and changes nothing, just as Restart does further down on a
    // device that is already running.
    EXPECT_EQ(WaveOutService().Pause(handle), WaveOut::NoError);

    ASSERT_EQ(WaveOutService().Restart(handle), WaveOut::NoError);
    ASSERT_TRUE(WaitFor([&] { return receiver.Done().size() == 2; }));
    EXPECT_EQ(receiver.Done(), Addresses(headers));
    EXPECT_EQ(Position(TWavePosition::Samples), 2u * 22050);
    EXPECT_EQ(WaveOutService().Restart(handle), WaveOut::NoError);
    EXPECT_EQ(WaveOutService().Close(handle), WaveOut::NoError);
}

// A closed device keeps its stream for the next play of that format, which
// still hears every byte; another format lets it go.
TEST_F(PortAudioOutput, AKeptStreamPlaysTheNextPlayByteForByte)
{
    // HasKept and OpenAhead are called on the concrete type. The cast to a reference throws if the
    // service is anything but PortAudio.
    auto& output = dynamic_cast<TPortAudioOutput&>(WaveOutService());
    const TWaveFormat format = Format(2, 44100, 16);
    const TBytes signal = Signal(2 * 40000);
    std::vector<TWaveHeader> first{{signal.data(), 40000, 0, 0}};
    std::vector<TWaveHeader> second{{signal.data() + 40000, 40000, 0, 1}};
    // Starting without a kept stream makes sure that the one seen next comes from OpenAhead.
    ASSERT_FALSE(output.HasKept());
    ASSERT_EQ(output.OpenAhead(WaveOut::DefaultDevice, format), WaveOut::NoError);
    EXPECT_TRUE(output.HasKept());
    std::size_t played = 0;
    for (std::vector<TWaveHeader>* play : {&first, &second}) {
        OpenDevice(format);
        // Open takes the kept stream over and Close puts it back. The first round uses the one
        // opened ahead, the second the one that the first round left.
        EXPECT_FALSE(output.HasKept());
        Queue(*play);
        // The done notification, not the header's flag: that belongs to the device's threads until then.
        ++played;
        ASSERT_TRUE(WaitFor([&] { return receiver.Done().size() == played; }));
        std::uint64_t heard = 0;
        ASSERT_EQ(WaveOutService().GetHeardPosition(handle, heard), WaveOut::NoError);
        // 40000 bytes in frames of 4 are 10000, in both rounds: the position counts from this
        // Open, not from the start of the reused stream, which would give 20000 the second time.
        EXPECT_EQ(heard, 10000u);
        ASSERT_EQ(WaveOutService().Close(handle), WaveOut::NoError);
        EXPECT_TRUE(output.HasKept());
    }
    // Both plays are in the one capture, and only its ends are trimmed, so silence slipped in
    // between the two plays would fail the comparison.
    const TBytes captured = StripSilence(ReadBytes(capture), 0, format.FrameSize());
    EXPECT_TRUE(captured == signal) << "the captured samples differ from the written ones";

    TWaveOutHandle other = 0;
    ASSERT_EQ(WaveOutService().Open(other, WaveOut::DefaultDevice, Format(1, 22050, 8), &receiver), WaveOut::NoError);
    EXPECT_FALSE(output.HasKept());
    EXPECT_EQ(WaveOutService().Close(other), WaveOut::NoError);
    std::uint64_t heard = 0;
    EXPECT_EQ(WaveOutService().GetHeardPosition(other, heard), WaveOut::InvalidHandle);
}

TEST_F(PortAudioOutput, RefusesBadFormatsHandlesAndHeaders)
{
    struct TBad {
        TWaveFormat format;
        const char* what;
    };
    const TBad bad[] = {{Format(1, 8000, 8, 6), "neither PCM nor float"},
                        {Format(1, 11025, 8, TWaveFormat::Float), "8-bit float"},
                        {Format(2, 44100, 64, TWaveFormat::Float), "64-bit float"},
                        {Format(1, 11025, 32), "32-bit integer PCM"},
                        {Format(1, 11025, 12), "12 bits"},
                        {Format(33, 11025, 8), "33 channels"},
                        {Format(0, 11025, 8), "no channels"},
                        {Format(2, 0, 16), "rate 0"}};
    for (const TBad& b : bad) {
        // Starts at a value other than 0 so that the check below proves Open itself clears the
        // handle when it fails.
        TWaveOutHandle none = 7;
        EXPECT_EQ(WaveOutService().Open(none, WaveOut::DefaultDevice, b.format, &receiver), WaveOut::BadFormat)
            << b.what;
        EXPECT_EQ(none, 0u);
    }
    TWaveOutHandle none = 0;
    const int count = WaveOutService().DeviceCount();
    // The count is the first id past the end, and -2 is negative without being the default
    // device's id; both are refused.
    EXPECT_EQ(WaveOutService().Open(none, count, Format(1, 11025, 8), &receiver), WaveOut::BadDeviceId);
    EXPECT_EQ(WaveOutService().Open(none, -2, Format(1, 11025, 8), &receiver), WaveOut::BadDeviceId);
    std::string name;
    EXPECT_EQ(WaveOutService().DeviceName(0, name), WaveOut::NoError);
    EXPECT_FALSE(name.empty());
    EXPECT_EQ(WaveOutService().DeviceName(count, name), WaveOut::BadDeviceId);

    // This header is wrong in several ways, which shows the order of the checks: first the handle,
    // then whether it is prepared, and last the null data. PrepareHeader itself accepts null data.
    TWaveHeader header{nullptr, 10, 0, 0};
    EXPECT_EQ(WaveOutService().Write(12345, &header), WaveOut::InvalidHandle);
    EXPECT_EQ(WaveOutService().Reset(12345), WaveOut::InvalidHandle);
    EXPECT_EQ(WaveOutService().Close(12345), WaveOut::InvalidHandle);
    OpenDevice(Format(1, 11025, 8));
    EXPECT_EQ(WaveOutService().Write(handle, &header), WaveOut::Unprepared);
    ASSERT_EQ(WaveOutService().PrepareHeader(handle, &header), WaveOut::NoError);
    EXPECT_EQ(WaveOutService().Write(handle, &header), WaveOut::InvalidParam);
    // The refused writes queued nothing, so the close succeeds at once.
    EXPECT_EQ(WaveOutService().Close(handle), WaveOut::NoError);
    EXPECT_TRUE(WaitFor([&] { return receiver.Has(MM_WOM_CLOSE); }));
}

TEST(PortAudioWithoutDevices, OpeningFailsWithNoDriver)
{
    TestCoreApplication();
    if (TPortAudioOutput::IsStarted())
        GTEST_SKIP() << "PortAudio was started in this process before";
    // Static, so the folder with the configuration outlasts the test and stays until the process
    // ends.
    static TTempDir folder;
    // Points ALSA's default device at a card number that is not expected to exist. This has to
    // happen before PortAudio starts, hence the check above; real cards may still be listed, in
    // which case the test is skipped.
    UseAlsaConfig(folder.File("asoundrc"), "pcm.!default { type hw card 99 }\n");
    TPortAudioOutput output;
    if (output.DeviceCount() > 0)
        GTEST_SKIP() << "this machine has sound cards";
    TWaveOutHandle handle = 7;
    EXPECT_EQ(output.Open(handle, WaveOut::DefaultDevice, Format(1, 11025, 8), nullptr), WaveOut::NoDriver);
    EXPECT_EQ(handle, 0u);
    // Without devices id 0 is out of range too, yet the answer is NoDriver: the missing devices
    // are reported ahead of the bad id.
    EXPECT_EQ(output.Open(handle, 0, Format(1, 11025, 8), nullptr), WaveOut::NoDriver);
    std::string name;
    EXPECT_EQ(output.DeviceName(0, name), WaveOut::NoDriver);
}

} // namespace

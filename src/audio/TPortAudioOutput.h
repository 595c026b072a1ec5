#pragma once

#include <atomic>
#include <map>
#include <memory>

#include "audio/TStreamDriver.h"
#include "audio/TWaveOutput.h"

// Wave output through PortAudio. Each open device is one PortAudio output
// stream in blocking mode, fed by a thread of its own that writes only what
// the stream takes without waiting and nothing while the queue is empty; a
// second small thread per device posts the done notifications. No caller
// ever waits for audio. PortAudio is started once per process, by the first
// call that needs it; configuration read from the environment at that moment
// (ALSA_CONFIG_PATH, for one) holds for the rest of the process.
// Opening a stream takes a sound server a good part of a second, and a hung
// one forever, so streams are opened only on threads of their own, which
// nobody ever waits for: Open hands back a device at once, which plays as
// soon as its stream is there, or hands its buffers back and refuses more
// once the stream is not there in time (TStreamDriver::Patience). A closed
// device keeps its stopped stream for the next Open of the same device and
// format (one stream at most; OpenAhead starts one before the first play).
// A reset, a pause or running dry stops the stream and the next buffer
// starts it again: on some sound servers a starved stream left running
// repeats what it last had.
class TPortAudioOutput final : public TWaveOutService {
public:
    TPortAudioOutput();
    // Through driver instead of PortAudio.
    explicit TPortAudioOutput(std::shared_ptr<TStreamDriver> driver);
    ~TPortAudioOutput() override;
    TPortAudioOutput(const TPortAudioOutput&) = delete;
    TPortAudioOutput& operator=(const TPortAudioOutput&) = delete;

    int DeviceCount() override;
    int DeviceName(int device, std::string& name) override;
    int DeviceChannels(int device) override;
    int Open(TWaveOutHandle& handle, int device, const TWaveFormat& format, QObject* receiver) override;
    int Close(TWaveOutHandle handle) override;
    int PrepareHeader(TWaveOutHandle handle, TWaveHeader* header) override;
    int UnprepareHeader(TWaveOutHandle handle, TWaveHeader* header) override;
    int Write(TWaveOutHandle handle, TWaveHeader* header) override;
    int Pause(TWaveOutHandle handle) override;
    int Restart(TWaveOutHandle handle) override;
    int Reset(TWaveOutHandle handle) override;
    int GetPosition(TWaveOutHandle handle, TWavePosition& position) override;
    int GetHeardPosition(TWaveOutHandle handle, std::uint64_t& frames) override;

    int OpenAhead(int device, const TWaveFormat& format) override;
    void ReleaseAhead() override { ReleaseKept(); }
    // Closes the kept stream, if any; one still opening is closed by its opener.
    void ReleaseKept();
    // Whether a stream is kept, or is being opened ahead.
    bool HasKept() const { return kept != nullptr; }
    // Whether an opener is still at work, wanted or not: until it ends it
    // may open the device once more.
    bool IsOpening() const { return busy->load() > 0; }

    // Whether this process has started PortAudio yet.
    static bool IsStarted();

private:
    // Sets or clears a header's prepared mark, as Prepare and Unprepare do.
    int MarkPrepared(TWaveOutHandle handle, TWaveHeader* header, bool prepared);
    class TDevice;
    struct TOpening;
    TDevice* Find(TWaveOutHandle handle) const;

    // A stream for device and format, opened on a thread of its own; owned
    // by the opener as much as by its taker, so that either may go first.
    std::shared_ptr<TOpening> StartOpening(int device, const TWaveFormat& format);
    // Lets go of an opening: its stream is closed now, or by its opener.
    void Release(const std::shared_ptr<TOpening>& opening);
    // Whether the devices can be asked now without waiting for an opener.
    bool CanAsk();

    std::shared_ptr<TStreamDriver> driver;
    // Openers at work, shared with them.
    std::shared_ptr<std::atomic<int>> busy = std::make_shared<std::atomic<int>>(0);
    std::map<TWaveOutHandle, std::unique_ptr<TDevice>> devices;
    // The stream kept (or being opened ahead) for the next Open.
    std::shared_ptr<TOpening> kept;
    TWaveOutHandle nextHandle = 1;
};

#pragma once

#include <map>
#include <memory>
#include <thread>

#include "audio/TWaveOutput.h"

// Wave output through PortAudio. Each open device is one PortAudio output
// stream in blocking mode, fed by a thread of its own that writes only what
// the stream takes without waiting and nothing while the queue is empty; a
// second small thread per device posts the done notifications. No caller
// ever waits for audio. PortAudio is started once per process, by the first
// call that needs it; configuration read from the environment at that moment
// (ALSA_CONFIG_PATH, for one) holds for the rest of the process.
// Opening a stream takes a sound server a good part of a second, so a closed
// device keeps its stopped stream for the next Open of the same device and
// format (one stream at most; OpenAhead makes one before the first play, on
// a thread of its own).
class TPortAudioOutput final : public TWaveOutService {
public:
    TPortAudioOutput();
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
    // Closes the kept stream, if any.
    void ReleaseKept();
    bool HasKept();

    // Whether this process has started PortAudio yet.
    static bool IsStarted();

private:
    // Sets or clears a header's prepared mark, as Prepare and Unprepare do.
    int MarkPrepared(TWaveOutHandle handle, TWaveHeader* header, bool prepared);
    class TDevice;
    TDevice* Find(TWaveOutHandle handle) const;

    struct TKept {
        void* stream = nullptr; // a stopped PaStream
        int device = 0;         // PortAudio's number
        TWaveFormat format;
    };
    // The kept stream for device and format, or nullptr (a kept stream of
    // another device or format is closed then).
    void* TakeKept(int device, const TWaveFormat& format);
    void ReleaseStream();
    // Waits for an OpenAhead under way.
    void Settle();

    std::map<TWaveOutHandle, std::unique_ptr<TDevice>> devices;
    TKept kept;
    std::thread opener;
    TWaveOutHandle nextHandle = 1;
};

#pragma once

#include <map>
#include <memory>

#include "platform/TWaveOutput.h"

// Wave output through PortAudio. Each open device is one PortAudio output
// stream in blocking mode, fed by a thread of its own that writes only what
// the stream takes without waiting and nothing while the queue is empty; a
// second small thread per device posts the done notifications. No caller
// ever waits for audio. PortAudio is started once per process, by the first
// call that needs it; configuration read from the environment at that moment
// (ALSA_CONFIG_PATH, for one) holds for the rest of the process.
class TPortAudioOutput final : public TWaveOutService {
public:
    TPortAudioOutput();
    ~TPortAudioOutput() override;
    TPortAudioOutput(const TPortAudioOutput&) = delete;
    TPortAudioOutput& operator=(const TPortAudioOutput&) = delete;

    int DeviceCount() override;
    int DeviceName(int device, std::string& name) override;
    int Open(TWaveOutHandle& handle, int device, const TWaveFormat& format, QObject* receiver) override;
    int Close(TWaveOutHandle handle) override;
    int PrepareHeader(TWaveOutHandle handle, TWaveHeader* header) override;
    int UnprepareHeader(TWaveOutHandle handle, TWaveHeader* header) override;
    int Write(TWaveOutHandle handle, TWaveHeader* header) override;
    int Pause(TWaveOutHandle handle) override;
    int Restart(TWaveOutHandle handle) override;
    int Reset(TWaveOutHandle handle) override;
    int GetPosition(TWaveOutHandle handle, TWavePosition& position) override;

    // Whether this process has started PortAudio yet.
    static bool IsStarted();

private:
    class TDevice;
    TDevice* Find(TWaveOutHandle handle) const;

    std::map<TWaveOutHandle, std::unique_ptr<TDevice>> devices;
    TWaveOutHandle nextHandle = 1;
};

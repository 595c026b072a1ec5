#pragma once

#include <deque>
#include <map>
#include <string>
#include <vector>

#include <QPointer>

#include "audio/TWaveOutput.h"

// A wave output service that the test drives buffer by buffer: nothing is
// ever done until the test says so, positions are whatever the test sets,
// and every call is recorded. Installed for its lifetime. Notifications are
// posted like the real ones, so the test delivers them with processEvents.
class TTestWaveOutput final : public TWaveOutService {
public:
    struct TCall {
        std::string name;               // "Open", "Write", "Reset", ...
        TWaveOutHandle handle = 0;
        int device = 0;                 // Open and DeviceName
        TWaveFormat format;             // Open
        TWaveHeader* header = nullptr;  // header calls
        std::uint16_t wantedFormat = 0; // GetPosition: the format asked for
        int result = 0;                 // what the call answered
    };

    TTestWaveOutput();
    ~TTestWaveOutput() override;
    TTestWaveOutput(const TTestWaveOutput&) = delete;
    TTestWaveOutput& operator=(const TTestWaveOutput&) = delete;

    int DeviceCount() override;
    int DeviceName(int device, std::string& name) override;
    // Answers channels; not recorded, as the format bar asks it.
    int DeviceChannels(int) override { return channels; }
    int Open(TWaveOutHandle& handle, int device, const TWaveFormat& format, QObject* receiver) override;
    int Close(TWaveOutHandle handle) override;
    int PrepareHeader(TWaveOutHandle handle, TWaveHeader* header) override;
    int UnprepareHeader(TWaveOutHandle handle, TWaveHeader* header) override;
    int Write(TWaveOutHandle handle, TWaveHeader* header) override;
    int Pause(TWaveOutHandle handle) override;
    int Restart(TWaveOutHandle handle) override;
    int Reset(TWaveOutHandle handle) override;
    int GetPosition(TWaveOutHandle handle, TWavePosition& position) override;
    // Answers heard when set, else WaveOut::NotSupported; not recorded, as
    // a marker asks it every screen frame.
    int GetHeardPosition(TWaveOutHandle handle, std::uint64_t& frames) override;

    // Finishes the oldest queued buffer of the open device: marks it done and
    // posts MM_WOM_DONE. Returns it, or nullptr when nothing is queued.
    TWaveHeader* Finish();
    // The buffers queued and not yet done, oldest first.
    const std::deque<TWaveHeader*>& Queue() const { return queue; }
    bool IsOpen() const { return open; }
    bool IsPaused() const { return paused; }
    TWaveOutHandle Handle() const { return handle; }
    // The names of the recorded calls, in order.
    std::vector<std::string> CallNames() const;

    // The devices there are; their count is the device count.
    std::vector<std::string> devices{"Test device"};
    // The most channels every device plays.
    int channels = 2;
    // What GetPosition answers, whatever format was asked for.
    TWavePosition position;
    // What GetHeardPosition answers; negative: not supported.
    std::int64_t heard = -1;
    // Result codes to answer instead of doing the call, by call name; a
    // scripted failure changes nothing.
    std::map<std::string, int> failures;
    std::vector<TCall> calls;

private:
    int Record(TCall call);
    // Gives the call on call.handle the result of a scripted failure for its
    // name, else InvalidHandle when that handle is not the open one. False,
    // with the result left alone, when neither holds and the call goes on.
    bool Refused(TCall& call) const;
    bool Valid(TWaveOutHandle h) const { return open && h == handle; }

    bool open = false;
    bool paused = false;
    TWaveOutHandle handle = 0;
    TWaveOutHandle nextHandle = 0x100;
    QPointer<QObject> receiver;
    std::deque<TWaveHeader*> queue;
    TWaveOutService* previous;
};

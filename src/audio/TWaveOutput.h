#pragma once

#include <cstdint>
#include <string>

#include <QEvent>

#include "platform/TWaveFormat.h"

class QObject;

// Result codes of the wave output calls; 0 is success. The numbers are the
// ones players and stored settings have always seen.
namespace WaveOut {
constexpr int NoError = 0;
constexpr int Failed = 1;         // unspecified failure of the device
constexpr int BadDeviceId = 2;    // no device with that number
constexpr int NotEnabled = 3;     // the sound system could not be started
constexpr int Allocated = 4;      // the device is in use
constexpr int InvalidHandle = 5;  // not an open device
constexpr int NoDriver = 6;       // no output device at all
constexpr int NoMemory = 7;       // the queue is full
constexpr int NotSupported = 8;
constexpr int InvalidParam = 11;  // a header without data, or a null header
constexpr int BadFormat = 32;     // the device cannot play this format
constexpr int StillPlaying = 33;  // buffers are still queued
constexpr int Unprepared = 34;    // the header was not prepared

// The default device: the sound system chooses.
constexpr int DefaultDevice = -1;
} // namespace WaveOut

// Notifications to the receiver given to Open, as message numbers.
constexpr int MM_WOM_OPEN = 0x3BB;
constexpr int MM_WOM_CLOSE = 0x3BC;
constexpr int MM_WOM_DONE = 0x3BD;

// Identifies an open device; 0 is never a valid handle.
using TWaveOutHandle = std::uint32_t;

// One buffer handed to a device. From Write until its done notification the
// device owns the header and its data; the caller must leave both alone.
struct TWaveHeader {
    enum Flag : std::uint32_t {
        Done = 0x01,     // the device has played it (or a reset returned it)
        Prepared = 0x02, // PrepareHeader was called and UnprepareHeader not yet
        InQueue = 0x10,  // written and not yet done
    };

    const unsigned char* data = nullptr;
    std::uint32_t length = 0; // bytes
    std::uint32_t flags = 0;
    std::int64_t user = 0;    // the caller's own value, untouched by the device
};

// A device position in the format the device chose to answer in.
struct TWavePosition {
    enum Format : std::uint16_t {
        Milliseconds = 0x01,
        Samples = 0x02, // sample frames
        Bytes = 0x04,
        Smpte = 0x08,
        Midi = 0x10,
        Ticks = 0x20,
    };
    struct TSmpte {
        std::uint8_t hour = 0;
        std::uint8_t minute = 0;
        std::uint8_t second = 0;
        std::uint8_t frame = 0;
        std::uint8_t fps = 0;
    };

    std::uint16_t format = Samples; // asked for on input, answered on output
    std::uint32_t value = 0;        // for milliseconds, samples, bytes and unknown formats
    TSmpte smpte;                   // for SMPTE
};

// A notification posted to the receiver of an open device, one event type per message.
class TWaveOutEvent final : public QEvent {
public:
    TWaveOutEvent(int message, TWaveOutHandle handle, TWaveHeader* header = nullptr);
    // Deleted on the receiver's thread, read or not.
    ~TWaveOutEvent() override;
    TWaveOutEvent(const TWaveOutEvent&) = delete;
    TWaveOutEvent& operator=(const TWaveOutEvent&) = delete;

    int Message() const { return Received(), message; }
    TWaveOutHandle Handle() const { return Received(), handle; }
    // The finished buffer for MM_WOM_DONE, else nullptr.
    TWaveHeader* Header() const { return Received(), header; }

    // The event type of a message (MM_WOM_OPEN, MM_WOM_DONE, MM_WOM_CLOSE), or
    // QEvent::None for any other number.
    static QEvent::Type TypeOf(int message);

private:
    // Made on a device thread, read on the receiver's after Qt's hand-off,
    // whose lock the thread checks cannot see: the event says so itself.
    void Received() const;

    int message;
    TWaveOutHandle handle;
    TWaveHeader* header;
};

// Posts a notification to the receiver's thread. Safe from any thread as long
// as the receiver stays alive.
void PostWaveOutEvent(QObject* receiver, int message, TWaveOutHandle handle, TWaveHeader* header = nullptr);

// Waveform output devices. Every call returns a result code, except the
// device count. All calls come from the user-interface thread; notifications
// reach the receiver as posted events on the receiver's thread.
class TWaveOutService {
public:
    virtual ~TWaveOutService() = default;

    virtual int DeviceCount() = 0;
    // The product name of device 0 … DeviceCount() − 1.
    virtual int DeviceName(int device, std::string& name) = 0;
    // The most channels device (or WaveOut::DefaultDevice) plays at once;
    // 2 when it cannot tell.
    virtual int DeviceChannels(int device);

    // Opens device (or WaveOut::DefaultDevice) for format. MM_WOM_OPEN is
    // posted to receiver once the device is ready to sound (buffers may be
    // written before), MM_WOM_DONE for every finished buffer and
    // MM_WOM_CLOSE after a successful Close. receiver may be nullptr. A
    // device that turns out not to open hands its buffers back as done and
    // refuses the next ones with the reason.
    virtual int Open(TWaveOutHandle& handle, int device, const TWaveFormat& format, QObject* receiver) = 0;
    // Fails with WaveOut::StillPlaying while buffers are queued.
    virtual int Close(TWaveOutHandle handle) = 0;

    virtual int PrepareHeader(TWaveOutHandle handle, TWaveHeader* header) = 0;
    virtual int UnprepareHeader(TWaveOutHandle handle, TWaveHeader* header) = 0;
    // Queues a prepared header behind the others.
    virtual int Write(TWaveOutHandle handle, TWaveHeader* header) = 0;

    virtual int Pause(TWaveOutHandle handle) = 0;
    virtual int Restart(TWaveOutHandle handle) = 0;
    // Stops playing, returns every queued buffer as done in queue order and
    // sets the position back to 0. The device is not paused afterwards.
    virtual int Reset(TWaveOutHandle handle) = 0;

    // position.format names the format wanted; the device may answer in another.
    // The count of what the device has played, which its done notifications follow.
    // A device given up answers why (the position still set).
    virtual int GetPosition(TWaveOutHandle handle, TWavePosition& position) = 0;
    // The frame the listener hears now, counted like GetPosition's sample
    // frames: what the device has played less what the sound system still
    // keeps, running on between the device's own steps. Cheap enough to ask
    // every screen frame. WaveOut::NotSupported when the device cannot tell.
    virtual int GetHeardPosition(TWaveOutHandle handle, std::uint64_t& frames);

    // Gets device ready for an Open of format, so that a play starts at once;
    // nothing is heard. A failure only means that Open does the work.
    // WaveOut::NotSupported when there is nothing to get ready.
    virtual int OpenAhead(int device, const TWaveFormat& format);
    // Lets go of what OpenAhead or a closed device keeps ready.
    virtual void ReleaseAhead() {}

    // A text for every result code, unknown codes included.
    std::string ErrorText(int result);
};

// The text of a result code as the standard devices give it.
std::string WaveOutErrorText(int result);

// The service in use: the PortAudio devices unless another is installed.
TWaveOutService& WaveOutService();

// Installs a service (nullptr restores the PortAudio devices) and returns the previous one.
TWaveOutService* SetWaveOutService(TWaveOutService* service);

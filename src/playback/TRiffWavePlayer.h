#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/TError.h"
#include "foundation/TTime.h"
#include "audio/TWaveOutput.h"
#include "wave/TRiffWave.h"
#include "wave/TSampleConverter.h"

class QObject;

// Plays one wave document through a wave output device with two buffers in
// flight: while the device plays one, the other waits in its queue or is
// refilled. The device's notifications go to the callback window; its owner
// hands every MM_WOM_DONE to Continue. Everything runs on the user-interface
// thread. A document of more channels than the device takes plays as a
// down-mix to stereo (TChannelMix::StereoDownMix), mixed as it is read.
class TRiffWavePlayer : public TError {
public:
    TRiffWavePlayer(TRiffWave& document, TWindowBase* window);
    ~TRiffWavePlayer() override;
    TRiffWavePlayer(const TRiffWavePlayer&) = delete;
    TRiffWavePlayer& operator=(const TRiffWavePlayer&) = delete;

    // The handler of MM_WOM_DONE: refills and requeues the finished buffer,
    // or releases it. Notifications of another device are ignored.
    virtual void Continue(const TWaveOutEvent& notification);
    virtual void FastForward(QObject* callbackWindow, const TTime& interval, const TTime& width,
                             int deviceId = WaveOut::DefaultDevice);
    virtual const char* SectionName() const { return "TRiffWavePlayer"; }
    // The sample the device is playing, or where the last play or stop ended.
    virtual std::int32_t Position();
    // The sample the listener hears now: Position less what the sound system
    // still keeps, and running on smoothly between the device's steps. Ask it
    // every screen frame for the play marker; once stopped or paused it is
    // where the sound stopped, and a resume starts at that very sample.
    std::int32_t HeardPosition();
    // Gets the device ready for this document, so that the next Play sounds
    // at once; nothing is heard and nothing changes while playing.
    void OpenAhead(int deviceId = WaveOut::DefaultDevice);
    virtual bool IsFastForwarding() const { return fastForwarding; }
    virtual bool IsIdle() const { return idle; }
    virtual bool IsStopping() const { return stopping; }
    virtual bool IsPlaying() const { return playing; }
    virtual bool IsPaused() const { return paused; }
    // The last play ended because the document (or its limit) had nothing
    // more, not by Stop.
    bool ReachedEnd() const { return endReached; }
    virtual void Play(QObject* callbackWindow, int deviceId = WaveOut::DefaultDevice);
    virtual void Pause();
    virtual void Stop();

    std::int32_t DevicePositionToSample(const TWavePosition& position);
    // Whether the device plays every channel of the document as it is, or
    // (false) a down-mix to stereo.
    bool PlaysAllChannels(int deviceId = WaveOut::DefaultDevice);
    // The same for a document of that format.
    static bool PlaysAllChannels(const TWaveFormat& format, int deviceId);

    std::uint32_t BufferSize() const { return bufferSize; }
    // The most the first buffer of a play holds: about 1/20 s, so that the
    // device has something to play before a whole buffer is read.
    std::uint32_t FirstBufferSize() const;
    std::uint32_t ChunkSize() const { return chunkSize; }
    std::int16_t Priority() const { return priority; }
    int DeviceId() const { return deviceId; }
    TWaveOutHandle DeviceHandle() const { return deviceHandle; }
    bool IsAllocated() const { return allocated; }

private:
    struct TBuffer {
        std::unique_ptr<unsigned char[]> data; // null when not allocated
        TWaveHeader header;
        bool done = false;
    };

    void StartSampling(QObject* callbackWindow, int deviceId);
    void ReleaseMemory(TWaveHeader* header);
    // Dispatches pending messages, then reads up to one buffer (up to limit
    // bytes when not 0); the bytes read.
    std::uint32_t Fill(TBuffer& buffer, std::uint32_t limit = 0);
    // Fills a buffer and queues it, or marks it done when the document has
    // nothing more; false after a device failure (reported).
    bool Queue(TBuffer& buffer, std::uint32_t limit = 0);
    // Sets the mode flags from the document; false (reported) for an unknown mode.
    bool TakeModeFromDocument();
    void FinishPlay(bool wasStopping);
    // Gives up a start that failed once the device was open.
    void AbandonStart();
    TBuffer* Find(const TWaveHeader* header);
    void Start(bool normal, QObject* window, int id);
    void UpdateOffset();
    // The format the device gets for the document: its own, or stereo.
    TWaveFormat PlayFormat(int id);
    // Opens the device, falling back to the down-mix when it refuses the
    // document's channels; sets up the mixing.
    int OpenDevice(QObject* window, int id);
    // Bytes of one frame as the device gets it.
    std::uint32_t PlayedFrameSize() const;
    // Reads frames of frame bytes into at, up to capacity bytes; the bytes read.
    std::uint32_t ReadFrames(unsigned char* at, std::uint32_t capacity, std::uint32_t frame, std::int32_t& got);

    TRiffWave& document;
    TWaveOutHandle deviceHandle = 0;
    int deviceId = WaveOut::DefaultDevice;
    TBuffer a;
    TBuffer b;
    bool stopping = false;
    bool idle = true;
    bool endReached = false;
    bool paused = false;
    bool playing = false;
    bool fastForwarding = false;
    bool allocated = false;
    bool starting = false; // StartSampling is under way
    QObject* callbackWindow = nullptr;
    std::int32_t startSample = 0;
    std::int32_t baseSample = 0;
    std::uint32_t completedFrames = 0;
    std::int32_t offset = 0;
    std::uint32_t bufferSize = 0;
    std::uint32_t chunkSize = 0;
    std::int16_t priority = 0;
    bool oddFormatReported = false;
    bool refillRefused = false; // this play's device refused a refill, and that was reported
    TWaveFormat deviceFormat;
    std::unique_ptr<TSampleConverter> mixer; // while down-mixing
    std::vector<unsigned char> unmixed;      // a buffer's frames as the document has them
};

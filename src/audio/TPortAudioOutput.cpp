#include "audio/TPortAudioOutput.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <chrono>
#include <condition_variable>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <semaphore.h>
#include <unistd.h>

#include <alsa/error.h>
#include <portaudio.h>

#include <QObject>

#include "audio/TPlayClock.h"

namespace {

std::int64_t SteadyNow()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The stream's latency: low, so that a sound server starts at once instead of
// waiting for a long buffer to fill, but not so low that the feeder's polling
// lets it run dry. The queue behind the stream holds far more.
PaTime SuggestedLatency(const PaDeviceInfo& info)
{
    constexpr PaTime Floor = 0.04;
    const PaTime low = std::max(info.defaultLowOutputLatency, Floor);
    return info.defaultHighOutputLatency > 0 ? std::min(low, std::max(info.defaultHighOutputLatency, Floor)) : low;
}

// ALSA explains every configuration it cannot open while PortAudio probes
// them; none of that means anything to the user.
void SilentAlsaErrors(const char*, int, const char*, int, const char*, ...) {}

// Standard error goes to /dev/null while one of these lives: the client
// libraries of the sound servers print their probing failures straight to
// it. Openers overlap, so the first one in silences it and the last one out
// puts the descriptor back. A sanitizer build keeps standard error, so that
// a report made meanwhile, on any thread, is seen.
class TQuietStandardError {
public:
    TQuietStandardError()
    {
        std::lock_guard lock(Lock());
        if (Users()++ > 0)
            return;
#if !defined(SONIVAL_SANITIZER_BUILD)
        std::fflush(stderr);
        Saved() = ::fcntl(2, F_DUPFD_CLOEXEC, 3);
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (Saved() >= 0 && null >= 0)
            ::dup2(null, 2);
        if (null >= 0)
            ::close(null);
#endif
    }
    ~TQuietStandardError()
    {
        std::lock_guard lock(Lock());
        if (--Users() > 0)
            return;
        std::fflush(stderr);
        if (Saved() >= 0) {
            ::dup2(Saved(), 2);
            ::close(Saved());
            Saved() = -1;
        }
    }
    TQuietStandardError(const TQuietStandardError&) = delete;
    TQuietStandardError& operator=(const TQuietStandardError&) = delete;

private:
    static std::mutex& Lock()
    {
        static std::mutex lock;
        return lock;
    }
    static int& Users()
    {
        static int users = 0;
        return users;
    }
    static int& Saved()
    {
        static int saved = -1;
        return saved;
    }
};

// Openers still at work when the process ends: exit unloads the sound
// system's libraries under their feet, so it waits for them a while first
// (not for a hung one). Never destroyed: a late opener may still leave.
class TOpenersAtExit {
public:
    static TOpenersAtExit& Get()
    {
        static TOpenersAtExit* const one = [] {
            auto* made = new TOpenersAtExit;
            std::atexit([] { Get().WaitAWhile(); });
            return made;
        }();
        return *one;
    }
    void Enter()
    {
        std::lock_guard hold(lock);
        ++running;
    }
    void Leave()
    {
        {
            std::lock_guard hold(lock);
            --running;
        }
        idle.notify_all();
    }

private:
    void WaitAWhile()
    {
        std::unique_lock hold(lock);
        idle.wait_for(hold, std::chrono::seconds(3), [this] { return running == 0; });
    }
    std::mutex lock;
    std::condition_variable idle;
    int running = 0;
};

std::atomic<bool> Started{false};
// Pa_Initialize has returned.
std::atomic<bool> Ready{false};

PaError StartPortAudio()
{
    static const PaError result = [] {
        snd_lib_error_set_handler(SilentAlsaErrors);
        TQuietStandardError quiet;
        Started = true;
        const PaError error = Pa_Initialize();
        Ready = true;
        return error;
    }();
    return result;
}

// PortAudio's numbers of the devices that can play, in PortAudio's order.
std::vector<PaDeviceIndex> OutputDevices()
{
    std::vector<PaDeviceIndex> outputs;
    if (StartPortAudio() != paNoError)
        return outputs;
    const PaDeviceIndex count = Pa_GetDeviceCount();
    for (PaDeviceIndex i = 0; i < count; ++i) {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
        if (info && info->maxOutputChannels > 0)
            outputs.push_back(i);
    }
    return outputs;
}

// The PortAudio device for one of our device numbers, or a result code.
int ChooseDevice(int device, PaDeviceIndex& chosen)
{
    if (StartPortAudio() != paNoError)
        return WaveOut::NotEnabled;
    const std::vector<PaDeviceIndex> outputs = OutputDevices();
    if (outputs.empty())
        return WaveOut::NoDriver;
    if (device == WaveOut::DefaultDevice) {
        const PaDeviceIndex preferred = Pa_GetDefaultOutputDevice();
        chosen = std::find(outputs.begin(), outputs.end(), preferred) != outputs.end() ? preferred : outputs.front();
        return WaveOut::NoError;
    }
    if (device < 0 || static_cast<std::size_t>(device) >= outputs.size())
        return WaveOut::BadDeviceId;
    chosen = outputs[static_cast<std::size_t>(device)];
    return WaveOut::NoError;
}

// The stream's sample format for a wave format, or 0 when no stream plays it:
// integer PCM of 8 (unsigned), 16 or 24 bits (packed in 3 bytes) and 32-bit
// float, 1 to 32 channels (whether the device takes that many is its own
// answer). Every one of them travels as the file's bytes.
PaSampleFormat StreamFormat(const TWaveFormat& format)
{
    if (format.nChannels < 1 || format.nChannels > 32 || format.nSamplesPerSec == 0)
        return 0;
    if (format.wFormatTag == TWaveFormat::Pcm) {
        switch (format.wBitsPerSample) {
        case 8:
            return paUInt8;
        case 16:
            return paInt16;
        case 24:
            return paInt24;
        default:
            return 0;
        }
    }
    if (format.wFormatTag == TWaveFormat::Float && format.wBitsPerSample == 32)
        return paFloat32;
    return 0;
}

// The sound system as PortAudio gives it.
class TPortAudioDriver final : public TStreamDriver {
public:
    int Start() override { return StartPortAudio() == paNoError ? WaveOut::NoError : WaveOut::NotEnabled; }
    bool IsStarted() override { return Ready; }
    int Count() override { return static_cast<int>(OutputDevices().size()); }
    int Choose(int device, int& chosen) override
    {
        PaDeviceIndex index = paNoDevice;
        const int result = ChooseDevice(device, index);
        chosen = index;
        return result;
    }
    int Name(int chosen, std::string& name) override
    {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(chosen);
        if (!info)
            return WaveOut::BadDeviceId;
        name = info->name ? info->name : "";
        return WaveOut::NoError;
    }
    int Channels(int chosen) override
    {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(chosen);
        return info && info->maxOutputChannels > 0 ? info->maxOutputChannels : 2;
    }

    int Open(int chosen, const TWaveFormat& format, void*& stream) override
    {
        stream = nullptr;
        const PaDeviceInfo* info = Pa_GetDeviceInfo(chosen);
        if (!info)
            return WaveOut::BadDeviceId;
        PaStreamParameters parameters{};
        parameters.device = chosen;
        parameters.channelCount = format.nChannels;
        parameters.sampleFormat = StreamFormat(format);
        parameters.suggestedLatency = SuggestedLatency(*info);
        PaStream* opened = nullptr;
        PaError error;
        {
            TQuietStandardError quiet;
            error = Pa_OpenStream(&opened, nullptr, &parameters, format.nSamplesPerSec, paFramesPerBufferUnspecified,
                                  paClipOff | paDitherOff, nullptr, nullptr);
        }
        if (error == paNoError) {
            stream = opened;
            return WaveOut::NoError;
        }
        switch (error) {
        case paInvalidChannelCount:
        case paInvalidSampleRate:
        case paSampleFormatNotSupported:
            return WaveOut::BadFormat;
        case paDeviceUnavailable:
            return WaveOut::Allocated;
        default:
            return WaveOut::Failed;
        }
    }
    bool StartStream(void* stream) override { return Pa_StartStream(stream) == paNoError; }
    bool AbortStream(void* stream) override { return Pa_AbortStream(stream) == paNoError; }
    void CloseStream(void* stream) override { Pa_CloseStream(stream); }
    long WriteAvailable(void* stream) override { return Pa_GetStreamWriteAvailable(stream); }
    void Write(void* stream, const void* frames, unsigned long count) override
    {
        Pa_WriteStream(stream, frames, count);
    }
    double OutputLatency(void* stream) override
    {
        const PaStreamInfo* info = Pa_GetStreamInfo(stream);
        return info && info->outputLatency > 0 ? info->outputLatency : 0;
    }
};

bool SameFormat(const TWaveFormat& a, const TWaveFormat& b)
{
    return a.wFormatTag == b.wFormatTag && a.nChannels == b.nChannels && a.nSamplesPerSec == b.nSamplesPerSec &&
           a.wBitsPerSample == b.wBitsPerSample;
}

} // namespace

// A stream being opened, or opened: shared by its opener thread and whoever
// takes the stream, under lock.
struct TPortAudioOutput::TOpening {
    TOpening(int device, const TWaveFormat& format) : device(device), format(format) {}

    bool Matches(int d, const TWaveFormat& f) const { return device == d && SameFormat(format, f); }

    const int device; // as asked, WaveOut::DefaultDevice included
    const TWaveFormat format;
    std::mutex lock;
    std::condition_variable changed;
    bool done = false;      // the opener has finished
    bool abandoned = false; // nobody wants the stream: the opener closes it
    bool cancelled = false; // the device waiting for it is closing
    int result = WaveOut::Failed;
    void* stream = nullptr; // until taken
};

// One open device: a PortAudio stream in blocking mode, fed by a thread of
// its own. The user-interface thread queues buffers in a ring and returns;
// the feeder writes only what the stream can take at once, so it never
// waits inside PortAudio, and while the ring is empty it writes nothing at
// all: no silence is ever put between two buffers. A real device just runs
// dry then, as it would anyway. The stream runs only while there is
// something to play: a reset, a pause or running dry and heard out stops
// it, and the feeder starts it again when buffers come. The notifier thread posts the done
// notifications, so neither the feeder nor the caller allocates for them.
// The stream is touched only under streamLock, which nobody holds while waiting.
class TPortAudioOutput::TDevice {
public:
    static constexpr std::uint64_t Capacity = 64;

    TDevice(TWaveOutHandle handle, int asked, const TWaveFormat& format, QObject* receiver,
            std::shared_ptr<TStreamDriver> driver)
        : handle(handle), asked(asked), waveFormat(format), frameSize(format.FrameSize()),
          sampleSize(format.SampleSize()), rate(format.nSamplesPerSec),
          swapBytes(std::endian::native == std::endian::big && sampleSize > 1), driver(std::move(driver)),
          receiver(receiver)
    {
        clock.SetRate(rate);
        ::sem_init(&wake, 0, 0);
        if (receiver)
            watch = QObject::connect(receiver, &QObject::destroyed, [this] {
                std::lock_guard lock(receiverLock);
                this->receiver = nullptr;
            });
    }

    ~TDevice()
    {
        Shut(false);
        ::sem_destroy(&wake);
    }

    TDevice(const TDevice&) = delete;
    TDevice& operator=(const TDevice&) = delete;

    // Plays through opened (stopped), which must start now.
    int Open(void* opened)
    {
        stream = opened;
        SetPoll();
        bool started;
        {
            std::lock_guard lock(streamLock);
            started = StartStream();
        }
        StartThreads();
        if (!started) {
            Shut(false);
            return WaveOut::Failed;
        }
        Posted(MM_WOM_OPEN);
        return WaveOut::NoError;
    }

    // Plays through the stream of opening once it is there; buffers queue
    // meanwhile. Nothing here waits for it.
    void OpenLater(std::shared_ptr<TOpening> later)
    {
        opening = std::move(later);
        StartThreads();
    }

    int Write(TWaveHeader* header)
    {
        if (!header)
            return WaveOut::InvalidParam;
        if (!(header->flags & TWaveHeader::Prepared))
            return WaveOut::Unprepared;
        if (header->flags & TWaveHeader::InQueue)
            return WaveOut::StillPlaying;
        if (!header->data && header->length > 0)
            return WaveOut::InvalidParam;
        {
            std::lock_guard lock(streamLock);
            if (const int failed = failure.load(); failed != WaveOut::NoError)
                return failed;
            const std::uint64_t last = tail.load(std::memory_order_relaxed);
            if (last - freeIndex.load(std::memory_order_acquire) >= Capacity)
                return WaveOut::NoMemory;
            header->flags = (header->flags & ~TWaveHeader::Done) | TWaveHeader::InQueue;
            writtenBytes += header->length;
            ring[last % Capacity] = TSlot{header, header->data, header->length, writtenBytes};
            tail.store(last + 1, std::memory_order_release);
        }
        feed.notify_one();
        return WaveOut::NoError;
    }

    int Pause()
    {
        std::lock_guard lock(streamLock);
        if (paused)
            return WaveOut::NoError;
        paused = true;
        StopStream();
        Rewind(clock.Heard(SteadyNow()) * frameSize);
        return WaveOut::NoError;
    }

    int Restart()
    {
        {
            std::lock_guard lock(streamLock);
            if (!paused)
                return WaveOut::NoError;
            paused = false;
            // The feeder starts the stream when buffers come, or when it is there.
            if (stream && Queued() && !StartStream()) {
                paused = true;
                return WaveOut::Failed;
            }
        }
        feed.notify_one();
        return WaveOut::NoError;
    }

    int Reset()
    {
        {
            std::lock_guard lock(streamLock);
            // Stopped, not started again empty: the feeder starts it for the next buffer.
            StopStream();
            const std::uint64_t last = tail.load(std::memory_order_relaxed);
            playIndex = last;
            playOffset = 0;
            handedBytes = 0;
            playedBytes.store(0, std::memory_order_relaxed);
            writtenBytes = 0;
            clock.Reset();
            doneIndex.store(last, std::memory_order_release);
            Deliver(true);
            paused = false;
        }
        feed.notify_one();
        return WaveOut::NoError;
    }

    void Position(TWavePosition& position) const
    {
        const std::uint64_t frames = playedBytes.load(std::memory_order_acquire) / frameSize;
        switch (position.format) {
        case TWavePosition::Bytes:
            position.value = static_cast<std::uint32_t>(frames * frameSize);
            break;
        case TWavePosition::Milliseconds:
            position.value = static_cast<std::uint32_t>(frames * 1000 / rate);
            break;
        default:
            // Other formats are answered in sample frames, which every caller understands.
            position.format = TWavePosition::Samples;
            position.value = static_cast<std::uint32_t>(frames);
            break;
        }
    }

    std::uint64_t Heard() const { return clock.Heard(SteadyNow()); }
    int Asked() const { return asked; }
    // Why the device was given up, or WaveOut::NoError.
    int Failure() const { return failure.load(); }
    const TWaveFormat& Format() const { return waveFormat; }

    bool AllDone() const { return doneIndex.load(std::memory_order_acquire) == tail.load(std::memory_order_acquire); }

    // Stops everything; every done buffer is handed back first, then
    // MM_WOM_CLOSE follows when notify is set. With keep, the stopped stream
    // is handed to the caller instead of closed.
    void* Shut(bool notify, bool keep = false)
    {
        void* kept = nullptr;
        if (opening) {
            {
                std::lock_guard lock(opening->lock);
                opening->cancelled = true;
            }
            opening->changed.notify_all();
        }
        {
            std::lock_guard lock(streamLock);
            feederQuit = true;
        }
        feed.notify_all();
        if (feeder.joinable())
            feeder.join();
        {
            std::lock_guard lock(streamLock);
            const bool healthy = StopStream();
            if (stream && keep && healthy)
                kept = stream;
            else if (stream)
                driver->CloseStream(stream);
            stream = nullptr;
        }
        if (notifier.joinable()) {
            quit.store(true, std::memory_order_release);
            ::sem_post(&wake);
            notifier.join();
        }
        Deliver(notify);
        QObject::disconnect(watch);
        if (notify)
            Posted(MM_WOM_CLOSE);
        {
            std::lock_guard lock(receiverLock);
            receiver = nullptr;
        }
        return kept;
    }

private:
    struct TSlot {
        TWaveHeader* header = nullptr;
        const unsigned char* data = nullptr;
        std::uint32_t length = 0;
        std::uint64_t end = 0; // bytes written since open or reset, this buffer included
    };

    void StartThreads()
    {
        notifier = std::thread([this] { Notify(); });
        feeder = std::thread([this] { Feed(); });
    }

    void SetPoll()
    {
        const double latency = driver->OutputLatency(stream);
        if (latency > 0)
            poll = std::chrono::microseconds(std::clamp<long long>(std::llround(latency * 1e6 / 8), 1000, 20000));
    }

    void Posted(int message)
    {
        std::lock_guard lock(receiverLock);
        PostWaveOutEvent(receiver, message, handle);
    }

    // Under streamLock: buffers wait to be handed to the stream.
    bool Queued() const { return playIndex < tail.load(std::memory_order_acquire); }

    // The feeder, first of all: takes the stream of the opening, waiting for
    // it as long as the driver's patience lasts.
    void Adopt()
    {
        void* ready = nullptr;
        int result = WaveOut::Failed;
        {
            std::unique_lock wait(opening->lock);
            opening->changed.wait_for(wait, driver->Patience(),
                                      [this] { return opening->done || opening->cancelled; });
            if (opening->done) {
                result = opening->result;
                std::swap(ready, opening->stream);
            } else {
                opening->abandoned = true;
            }
        }
        std::lock_guard lock(streamLock);
        if (ready && result == WaveOut::NoError) {
            stream = ready;
            SetPoll();
            Posted(MM_WOM_OPEN);
            return;
        }
        Fail(result == WaveOut::NoError ? WaveOut::Failed : result);
    }

    // Under streamLock. The device is given up: every buffer comes back as
    // done and every later one is refused with result.
    void Fail(int result)
    {
        failure = result;
        const std::uint64_t last = tail.load(std::memory_order_relaxed);
        playIndex = last;
        playOffset = 0;
        doneIndex.store(last, std::memory_order_release);
        ::sem_post(&wake);
    }

    // The feeder thread: hands queued samples to the stream as it takes them.
    void Feed()
    {
        if (opening)
            Adopt();
        std::unique_lock lock(streamLock);
        while (!feederQuit) {
            if (!running) {
                // A stream is started only with something to play.
                if (stream && failure == WaveOut::NoError && !paused && Queued() && !StartStream())
                    Fail(WaveOut::Failed);
                if (!running)
                    feed.wait(lock);
                continue;
            }
            const long free = Free();
            UpdatePlayed(free);
            const std::uint64_t last = tail.load(std::memory_order_acquire);
            while (playIndex < last && ring[playIndex % Capacity].length - playOffset < frameSize) {
                // A buffer ends here, perhaps with a piece of a frame that cannot be played.
                handedBytes += ring[playIndex % Capacity].length - playOffset;
                ++playIndex;
                playOffset = 0;
            }
            if (playIndex < last && free != 0) {
                const TSlot& slot = ring[playIndex % Capacity];
                std::uint64_t frames = (slot.length - playOffset) / frameSize;
                // After a device error the write itself recovers; keep it short.
                frames = std::min<std::uint64_t>(frames, free > 0 ? static_cast<std::uint64_t>(free) : 1024);
                WriteFrames(slot.data + playOffset, frames);
                playOffset += frames * frameSize;
                handedBytes += frames * frameSize;
                continue;
            }
            // Full, or still sounding: look again soon.
            if (playIndex < last || handedBytes > playedBytes.load(std::memory_order_relaxed) ||
                clock.Heard(SteadyNow()) * frameSize < handedBytes) {
                feed.wait_for(lock, poll);
                continue;
            }
            // Run dry and heard out: stopped rather than left running starved,
            // which some sound servers fill with what they had last. The next
            // buffer starts it again.
            StopStream();
            feed.wait(lock);
        }
    }

    void WriteFrames(const unsigned char* data, std::uint64_t frames)
    {
        if (!swapBytes) {
            driver->Write(stream, data, static_cast<unsigned long>(frames));
            return;
        }
        // The samples are little-endian; the stream wants them in native order.
        while (frames > 0) {
            const std::uint64_t n = std::min<std::uint64_t>(frames, staging.size() / frameSize);
            for (std::uint64_t i = 0; i < n * frameSize; i += sampleSize)
                std::reverse_copy(data + i, data + i + sampleSize, staging.begin() + static_cast<std::ptrdiff_t>(i));
            driver->Write(stream, staging.data(), static_cast<unsigned long>(n));
            data += n * frameSize;
            frames -= n;
        }
    }

    // Frames the stream takes now without waiting, or -1 when it cannot tell.
    long Free()
    {
        const long free = driver->WriteAvailable(stream);
        if (free < 0)
            return -1;
        capacityFrames = std::max<std::uint64_t>(capacityFrames, static_cast<std::uint64_t>(free));
        return free;
    }

    // What the stream still holds has not been heard yet; the position never runs backwards.
    void UpdatePlayed(long free)
    {
        const std::uint64_t heldFrames =
            free < 0 ? 0 : capacityFrames - std::min<std::uint64_t>(capacityFrames, static_cast<std::uint64_t>(free));
        const std::uint64_t held = std::min(heldFrames * frameSize, handedBytes);
        const std::uint64_t played = std::max(playedBytes.load(std::memory_order_relaxed), handedBytes - held);
        playedBytes.store(played, std::memory_order_release);
        clock.Observe(played / frameSize, handedBytes / frameSize, running, SteadyNow());

        const std::uint64_t last = tail.load(std::memory_order_acquire);
        std::uint64_t done = doneIndex.load(std::memory_order_relaxed);
        const std::uint64_t before = done;
        while (done < last && done < playIndex + 1 && ring[done % Capacity].end <= played)
            ++done;
        if (done != before) {
            doneIndex.store(done, std::memory_order_release);
            ::sem_post(&wake);
        }
    }

    // Under streamLock.
    bool StartStream()
    {
        if (!stream || running || paused)
            return stream != nullptr;
        running = driver->StartStream(stream);
        if (running) {
            Free();
            // What the sound system keeps beyond the stream's own buffer is
            // heard that much later than the stream counts it played.
            const long long latency = std::llround(driver->OutputLatency(stream) * rate);
            clock.SetLatency(latency > static_cast<long long>(capacityFrames)
                                 ? static_cast<std::uint64_t>(latency) - capacityFrames
                                 : 0);
        }
        return running;
    }

    // Under streamLock. Whatever the stream still held is dropped unheard,
    // at once: no draining. False when the stream failed to stop.
    bool StopStream()
    {
        bool stopped = true;
        if (stream && running) {
            UpdatePlayed(Free());
            stopped = driver->AbortStream(stream);
        }
        running = false;
        return stopped;
    }

    // After a pause the device has dropped what was not heard yet: play it
    // again from heard, but never from inside a buffer already handed back.
    void Rewind(std::uint64_t heard)
    {
        std::uint64_t from = std::min(heard, playedBytes.load(std::memory_order_relaxed));
        from -= from % frameSize;
        const std::uint64_t last = tail.load(std::memory_order_relaxed);
        const std::uint64_t first = doneIndex.load(std::memory_order_relaxed);
        if (first < last)
            from = std::max(from, ring[first % Capacity].end - ring[first % Capacity].length);
        else
            from = handedBytes;
        if (from < handedBytes) {
            for (std::uint64_t i = first; i < last; ++i) {
                const TSlot& slot = ring[i % Capacity];
                if (from < slot.end) {
                    playIndex = i;
                    playOffset = from - (slot.end - slot.length);
                    break;
                }
            }
            handedBytes = from;
        }
        playedBytes.store(std::min(from, handedBytes), std::memory_order_release);
        clock.Hold(playedBytes.load(std::memory_order_relaxed) / frameSize);
    }

    void Notify()
    {
        for (;;) {
            while (::sem_wait(&wake) != 0 && errno == EINTR) {
            }
            Deliver(true);
            if (quit.load(std::memory_order_acquire))
                return;
        }
    }

    // Marks the buffers the device is done with and notifies the receiver, in queue order.
    void Deliver(bool notify)
    {
        std::lock_guard deliverLock(delivering);
        const std::uint64_t done = doneIndex.load(std::memory_order_acquire);
        for (; notifyIndex < done; ++notifyIndex) {
            TWaveHeader* header = ring[notifyIndex % Capacity].header;
            header->flags = (header->flags & ~TWaveHeader::InQueue) | TWaveHeader::Done;
            if (notify) {
                std::lock_guard lock(receiverLock);
                PostWaveOutEvent(receiver, MM_WOM_DONE, handle, header);
            }
            freeIndex.store(notifyIndex + 1, std::memory_order_release);
        }
    }

    const TWaveOutHandle handle;
    const int asked; // the device as Open was asked for it
    const TWaveFormat waveFormat;
    const unsigned frameSize;
    const unsigned sampleSize;
    const std::uint32_t rate;
    const bool swapBytes;
    std::chrono::microseconds poll{5000};

    std::array<TSlot, Capacity> ring{};
    std::atomic<std::uint64_t> tail{0};
    std::atomic<std::uint64_t> doneIndex{0};
    std::atomic<std::uint64_t> freeIndex{0};
    std::atomic<std::uint64_t> playedBytes{0};

    const std::shared_ptr<TStreamDriver> driver;
    // Until the feeder has taken its stream.
    std::shared_ptr<TOpening> opening;

    // Under streamLock: the stream and the feeder's cursors.
    std::mutex streamLock;
    std::condition_variable feed;
    void* stream = nullptr;
    // Set by the feeder when the device is given up, read by anyone.
    std::atomic<int> failure{WaveOut::NoError};
    bool running = false;
    bool paused = false;
    bool feederQuit = false;
    std::uint64_t writtenBytes = 0;
    std::uint64_t playIndex = 0;
    std::uint64_t playOffset = 0;
    std::uint64_t handedBytes = 0;
    std::uint64_t capacityFrames = 0;
    std::array<unsigned char, 16384> staging{};
    std::thread feeder;

    // The notifier's, shared with the user-interface thread under the lock.
    std::mutex delivering;
    std::uint64_t notifyIndex = 0;
    sem_t wake;
    std::atomic<bool> quit{false};
    std::thread notifier;

    TPlayClock clock;

    std::mutex receiverLock;
    QObject* receiver;
    QMetaObject::Connection watch;
};

TPortAudioOutput::TPortAudioOutput() : TPortAudioOutput(std::make_shared<TPortAudioDriver>()) {}

TPortAudioOutput::TPortAudioOutput(std::shared_ptr<TStreamDriver> driver) : driver(std::move(driver)) {}

TPortAudioOutput::~TPortAudioOutput()
{
    devices.clear();
    ReleaseKept();
}

void TPortAudioOutput::ReleaseKept()
{
    if (kept)
        Release(kept);
    kept.reset();
}

void TPortAudioOutput::Release(const std::shared_ptr<TOpening>& opening)
{
    void* stream = nullptr;
    {
        std::lock_guard lock(opening->lock);
        if (opening->done)
            std::swap(stream, opening->stream);
        else
            opening->abandoned = true;
    }
    if (stream)
        driver->CloseStream(stream);
}

std::shared_ptr<TPortAudioOutput::TOpening> TPortAudioOutput::StartOpening(int device, const TWaveFormat& format)
{
    auto opening = std::make_shared<TOpening>(device, format);
    ++*busy;
    TOpenersAtExit::Get().Enter();
    // Nobody waits for it: a hung sound server keeps only this thread, and
    // whatever it opens after everybody let go it closes itself.
    const auto open = [driver = driver, busy = busy, opening] {
        int chosen = 0;
        void* stream = nullptr;
        int result = driver->Start();
        if (result == WaveOut::NoError)
            result = driver->Choose(opening->device, chosen);
        if (result == WaveOut::NoError)
            result = driver->Open(chosen, opening->format, stream);
        bool unwanted;
        {
            std::lock_guard lock(opening->lock);
            unwanted = opening->abandoned;
            opening->done = true;
            opening->result = result;
            if (!unwanted)
                opening->stream = stream;
        }
        opening->changed.notify_all();
        if (unwanted && stream)
            driver->CloseStream(stream);
        --*busy;
        TOpenersAtExit::Get().Leave();
    };
    try {
        std::thread(open).detach();
    } catch (const std::system_error&) {
        std::lock_guard lock(opening->lock);
        opening->done = true;
        --*busy;
        TOpenersAtExit::Get().Leave();
    }
    return opening;
}

bool TPortAudioOutput::CanAsk()
{
    // Before the sound system is started, starting it here is the only wait,
    // and only while no opener may be starting it already.
    if (driver->IsStarted())
        return true;
    if (busy->load() > 0)
        return false;
    driver->Start();
    return true;
}

int TPortAudioOutput::OpenAhead(int device, const TWaveFormat& format)
{
    if (StreamFormat(format) == 0)
        return WaveOut::BadFormat;
    if (kept && kept->Matches(device, format))
        return WaveOut::NoError;
    // Another device or format: let it go, it may hold the same card.
    ReleaseKept();
    kept = StartOpening(device, format);
    return WaveOut::NoError;
}

bool TPortAudioOutput::IsStarted()
{
    return Started;
}

TPortAudioOutput::TDevice* TPortAudioOutput::Find(TWaveOutHandle handle) const
{
    const auto found = devices.find(handle);
    return found == devices.end() ? nullptr : found->second.get();
}

int TPortAudioOutput::DeviceCount()
{
    // While the sound system is being started a device is taken to be there;
    // a play finds out.
    if (!CanAsk())
        return 1;
    return driver->Count();
}

int TPortAudioOutput::DeviceName(int device, std::string& name)
{
    if (!CanAsk())
        return WaveOut::NotEnabled;
    int chosen = 0;
    if (const int result = driver->Choose(device, chosen); result != WaveOut::NoError)
        return result;
    return driver->Name(chosen, name);
}

int TPortAudioOutput::DeviceChannels(int device)
{
    int chosen = 0;
    if (!CanAsk() || driver->Choose(device, chosen) != WaveOut::NoError)
        return 2;
    return driver->Channels(chosen);
}

int TPortAudioOutput::Open(TWaveOutHandle& handle, int device, const TWaveFormat& format, QObject* receiver)
{
    handle = 0;
    if (StreamFormat(format) == 0)
        return WaveOut::BadFormat;
    // A device that is not there is told at once when the devices are known;
    // otherwise the opener finds out, and the first buffers come back.
    if (driver->IsStarted()) {
        int chosen = 0;
        if (const int result = driver->Choose(device, chosen); result != WaveOut::NoError)
            return result;
    }
    TWaveOutHandle next = nextHandle++;
    while (next == 0 || devices.count(next))
        next = nextHandle++;
    std::shared_ptr<TOpening> opening;
    if (kept && kept->Matches(device, format))
        opening = std::move(kept);
    ReleaseKept();
    void* ready = nullptr;
    bool finished = false;
    int result = WaveOut::NoError;
    if (opening) {
        std::lock_guard lock(opening->lock);
        finished = opening->done;
        result = opening->result;
        std::swap(ready, opening->stream);
    }
    // A format the device refused ahead is refused now, so that the caller
    // can choose another at once.
    if (finished && result == WaveOut::BadFormat)
        return WaveOut::BadFormat;
    // Done with it, a stream or none: a failed one is opened anew.
    if (finished)
        opening.reset();
    auto opened = std::make_unique<TDevice>(next, device, format, receiver, driver);
    if (!ready || opened->Open(ready) != WaveOut::NoError) {
        // Not opened yet, or the kept stream no longer starts (the device
        // went away, perhaps): the device plays once a stream is there.
        opened = std::make_unique<TDevice>(next, device, format, receiver, driver);
        opened->OpenLater(opening ? opening : StartOpening(device, format));
    }
    devices.emplace(next, std::move(opened));
    handle = next;
    return WaveOut::NoError;
}

int TPortAudioOutput::Close(TWaveOutHandle handle)
{
    TDevice* device = Find(handle);
    if (!device)
        return WaveOut::InvalidHandle;
    if (!device->AllDone())
        return WaveOut::StillPlaying;
    const int asked = device->Asked();
    const TWaveFormat format = device->Format();
    void* stream = device->Shut(true, true);
    devices.erase(handle);
    if (stream) {
        ReleaseKept();
        kept = std::make_shared<TOpening>(asked, format);
        kept->done = true;
        kept->result = WaveOut::NoError;
        kept->stream = stream;
    }
    return WaveOut::NoError;
}

int TPortAudioOutput::PrepareHeader(TWaveOutHandle handle, TWaveHeader* header)
{
    return MarkPrepared(handle, header, true);
}

int TPortAudioOutput::UnprepareHeader(TWaveOutHandle handle, TWaveHeader* header)
{
    return MarkPrepared(handle, header, false);
}

int TPortAudioOutput::MarkPrepared(TWaveOutHandle handle, TWaveHeader* header, bool prepared)
{
    if (!Find(handle))
        return WaveOut::InvalidHandle;
    if (!header)
        return WaveOut::InvalidParam;
    if (header->flags & TWaveHeader::InQueue)
        return WaveOut::StillPlaying;
    header->flags = prepared ? header->flags | TWaveHeader::Prepared : header->flags & ~TWaveHeader::Prepared;
    return WaveOut::NoError;
}

int TPortAudioOutput::Write(TWaveOutHandle handle, TWaveHeader* header)
{
    TDevice* device = Find(handle);
    return device ? device->Write(header) : WaveOut::InvalidHandle;
}

int TPortAudioOutput::Pause(TWaveOutHandle handle)
{
    TDevice* device = Find(handle);
    return device ? device->Pause() : WaveOut::InvalidHandle;
}

int TPortAudioOutput::Restart(TWaveOutHandle handle)
{
    TDevice* device = Find(handle);
    return device ? device->Restart() : WaveOut::InvalidHandle;
}

int TPortAudioOutput::Reset(TWaveOutHandle handle)
{
    TDevice* device = Find(handle);
    return device ? device->Reset() : WaveOut::InvalidHandle;
}

int TPortAudioOutput::GetPosition(TWaveOutHandle handle, TWavePosition& position)
{
    TDevice* device = Find(handle);
    if (!device)
        return WaveOut::InvalidHandle;
    device->Position(position);
    // A device given up says so to whoever asks how far it got.
    return device->Failure();
}

int TPortAudioOutput::GetHeardPosition(TWaveOutHandle handle, std::uint64_t& frames)
{
    TDevice* device = Find(handle);
    if (!device)
        return WaveOut::InvalidHandle;
    frames = device->Heard();
    return WaveOut::NoError;
}

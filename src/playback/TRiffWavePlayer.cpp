#include "playback/TRiffWavePlayer.h"

#include <algorithm>
#include <new>

#include "foundation/Profile.h"
#include "foundation/PumpMessages.h"

namespace {

constexpr const char* UnexpectedMode = "TRiffWavePlayer::StartSampling() file in unexpected mode.";

TWaveOutService& Output()
{
    return WaveOutService();
}

TWaveFormat StereoOf(const TWaveFormat& format)
{
    TWaveFormat stereo = format;
    stereo.nChannels = 2;
    stereo.nBlockAlign = static_cast<std::uint16_t>(stereo.FrameSize());
    stereo.nAvgBytesPerSec = stereo.nSamplesPerSec * stereo.nBlockAlign;
    return stereo;
}

} // namespace

TRiffWavePlayer::TRiffWavePlayer(TRiffWave& document, TWindowBase* window) : TError(window), document(document)
{
    // Each bound uses the value read before it.
    const std::string section = SectionName();
    const std::int16_t bufferMax = ReadProfileInt(section, "DataBufferMax", 64, 1, 256);
    const std::int16_t bufferKb = ReadProfileInt(section, "DataBufferSize", 64, 1, bufferMax);
    bufferSize = static_cast<std::uint32_t>(bufferKb) * 1024 - 4;
    const std::int16_t chunkKb =
        ReadProfileInt(section, "ChunkSize", 32, 1, static_cast<std::int16_t>(bufferSize / 1024));
    chunkSize = static_cast<std::uint32_t>(chunkKb) * 1024 - 4;
    priority = ReadProfileInt(section, "Priority", 0, 0, 32767);
}

TRiffWavePlayer::~TRiffWavePlayer()
{
    Stop();
    // A reset hands every buffer back at once, so the device can be closed
    // now instead of staying open for notifications nobody will handle.
    if (deviceHandle != 0) {
        Output().UnprepareHeader(deviceHandle, &a.header);
        Output().UnprepareHeader(deviceHandle, &b.header);
        if (Output().Close(deviceHandle) != WaveOut::NoError) {
            // The device may still read them: better lost than freed under it.
            (void)a.data.release();
            (void)b.data.release();
        }
    }
    // A stream kept ready would hold the device for nobody once its window is gone.
    Output().ReleaseAhead();
}

void TRiffWavePlayer::Play(QObject* window, int id)
{
    document.NormalMode();
    Start(true, window, id);
}

void TRiffWavePlayer::FastForward(QObject* window, const TTime& interval, const TTime& width, int id)
{
    document.SetFastForward(interval, width);
    Start(false, window, id);
}

void TRiffWavePlayer::Start(bool normal, QObject* window, int id)
{
    if (starting)
        return;
    if (paused) {
        if (Output().Restart(deviceHandle) != WaveOut::NoError) {
            Error(71);
            return;
        }
        paused = false;
        playing = normal;
        fastForwarding = !normal;
        idle = stopping = false;
    } else if (idle) {
        StartSampling(window, id);
    } else if (!stopping) {
        // The buffers already queued play out as they were read.
        playing = normal;
        fastForwarding = !normal;
    }
}

void TRiffWavePlayer::StartSampling(QObject* window, int id)
{
    endReached = false;
    refillRefused = false;
    startSample = baseSample = document.CurrentSample();
    callbackWindow = window;
    deviceId = id;
    if (Output().DeviceCount() == 0) {
        Error(50);
        return;
    }
    if (const int result = OpenDevice(window, id); result != WaveOut::NoError) {
        deviceHandle = 0;
        Error(0, Output().ErrorText(result));
        return;
    }
    if (!allocated) {
        for (TBuffer* buffer : {&a, &b}) {
            if (!buffer->data)
                buffer->data.reset(new (std::nothrow) unsigned char[bufferSize]);
            if (!buffer->data) {
                Error(40);
                AbandonStart();
                return;
            }
        }
        allocated = true;
    }
    starting = true;
    a.done = b.done = false;
    // A short first buffer sounds before the second is read; the refills are whole.
    const bool queued = Queue(a, FirstBufferSize()) && Queue(b);
    starting = false;
    if (!queued) {
        AbandonStart();
        return;
    }
    if (a.done && b.done) {
        // Nothing to play.
        a.data.reset();
        b.data.reset();
        allocated = false;
        const int result = Output().Close(deviceHandle);
        deviceHandle = 0;
        if (result != WaveOut::NoError)
            Error(0, Output().ErrorText(result));
        return;
    }
    if (!TakeModeFromDocument()) {
        AbandonStart();
        return;
    }
    paused = idle = stopping = false;
}

bool TRiffWavePlayer::PlaysAllChannels(int id)
{
    return PlaysAllChannels(document.Format(), id);
}

bool TRiffWavePlayer::PlaysAllChannels(const TWaveFormat& format, int id)
{
    return format.nChannels <= 2 || Output().DeviceChannels(id) >= format.nChannels;
}

TWaveFormat TRiffWavePlayer::PlayFormat(int id)
{
    return PlaysAllChannels(id) ? document.Format() : StereoOf(document.Format());
}

int TRiffWavePlayer::OpenDevice(QObject* window, int id)
{
    const TWaveFormat format = document.Format();
    mixer.reset();
    deviceFormat = PlayFormat(id);
    int result = Output().Open(deviceHandle, id, deviceFormat, window);
    if (result == WaveOut::BadFormat && deviceFormat.nChannels > 2) {
        // A device that claims the channels and then refuses them gets the down-mix.
        deviceFormat = StereoOf(format);
        result = Output().Open(deviceHandle, id, deviceFormat, window);
    }
    if (result != WaveOut::NoError || deviceFormat.nChannels == format.nChannels)
        return result;
    try {
        unmixed.resize(std::size_t{bufferSize} / deviceFormat.FrameSize() * format.FrameSize());
        mixer = std::make_unique<TSampleConverter>(format, deviceFormat,
                                                   TChannelMix::StereoDownMix(format.nChannels, document.ChannelMask()));
    } catch (const std::bad_alloc&) {
        Output().Close(deviceHandle);
        deviceHandle = 0;
        return WaveOut::NoMemory;
    }
    return result;
}

std::uint32_t TRiffWavePlayer::PlayedFrameSize() const
{
    return std::max(mixer ? deviceFormat.FrameSize() : document.Format().FrameSize(), 1u);
}

std::uint32_t TRiffWavePlayer::FirstBufferSize() const
{
    // From the rate and the frame, not the header's byte rate, which a file may get wrong.
    const TWaveFormat format = document.Format();
    const std::uint64_t perSecond = std::uint64_t{format.nSamplesPerSec} * PlayedFrameSize();
    return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(perSecond / 20, 1, bufferSize));
}

bool TRiffWavePlayer::Queue(TBuffer& buffer, std::uint32_t limit)
{
    buffer.header = TWaveHeader{};
    buffer.header.data = buffer.data.get();
    if (Fill(buffer, limit) == 0) {
        buffer.done = true;
        return true;
    }
    buffer.header.user = document.CurrentSample();
    int result = Output().PrepareHeader(deviceHandle, &buffer.header);
    if (result == WaveOut::NoError)
        result = Output().Write(deviceHandle, &buffer.header);
    if (result != WaveOut::NoError) {
        Error(0, Output().ErrorText(result));
        return false;
    }
    buffer.done = false;
    return true;
}

std::uint32_t TRiffWavePlayer::Fill(TBuffer& buffer, std::uint32_t limit)
{
    PumpMessages(priority);
    // What ran during the pump may have stopped the play or taken the buffer.
    if (stopping || (idle && !starting) || !buffer.data)
        return 0;
    unsigned char* const start = buffer.data.get();
    // Whole frames only: the sizes of the settings need not divide into
    // frames of 3, 6 or 8 bytes, and a device drops the piece of a frame a
    // buffer ends with, so every later frame would start in the wrong place.
    const std::uint32_t frame = PlayedFrameSize();
    const std::uint32_t size = limit ? std::min(limit, bufferSize) : bufferSize;
    const std::uint32_t capacity = std::max(size - size % frame, frame);
    std::int32_t got = 0;
    std::uint32_t total = 0;
    if (!mixer) {
        total = ReadFrames(start, capacity, frame, got);
    } else {
        // The document's frames first, then their mix into the buffer.
        const std::uint32_t from = std::max(document.Format().FrameSize(), 1u);
        const std::uint32_t read = ReadFrames(unmixed.data(), capacity / frame * from, from, got);
        mixer->Convert(unmixed.data(), read / from, start);
        total = read / from * frame;
    }
    if (got < 0)
        Warning(19, document.FileName());
    if (total > 0) {
        buffer.header.data = start;
        buffer.header.length = total;
    }
    return total;
}

std::uint32_t TRiffWavePlayer::ReadFrames(unsigned char* at, std::uint32_t capacity, std::uint32_t frame,
                                          std::int32_t& got)
{
    const std::uint32_t chunk = std::max(chunkSize - chunkSize % frame, frame);
    std::uint32_t total = 0;
    std::int32_t request = static_cast<std::int32_t>(std::min(chunk, capacity));
    got = 0;
    while (total < capacity) {
        got = document.Read(at + total, request);
        if (got <= 0)
            break;
        total += std::min(static_cast<std::uint32_t>(got), capacity - total);
        request = static_cast<std::int32_t>(std::min(chunk, capacity - total));
    }
    return total;
}

bool TRiffWavePlayer::TakeModeFromDocument()
{
    switch (document.PlayMode()) {
    case TRiffWave::Normal:
        playing = true;
        fastForwarding = false;
        return true;
    case TRiffWave::FastForward:
        playing = false;
        fastForwarding = true;
        return true;
    default:
        Error(2, UnexpectedMode);
        return false;
    }
}

void TRiffWavePlayer::AbandonStart()
{
    // The device was opened for this start: hand back what it holds and close it.
    Output().Reset(deviceHandle);
    for (TBuffer* buffer : {&a, &b}) {
        Output().UnprepareHeader(deviceHandle, &buffer->header);
        buffer->data.reset();
        buffer->done = true;
    }
    allocated = false;
    Output().Close(deviceHandle);
    deviceHandle = 0;
}

void TRiffWavePlayer::Continue(const TWaveOutEvent& notification)
{
    // A device given up after a failed start may still hand buffers back.
    if (notification.Message() != MM_WOM_DONE || deviceHandle == 0 || notification.Handle() != deviceHandle ||
        (idle && !starting))
        return;
    TWaveHeader* header = notification.Header();
    if (stopping) {
        ReleaseMemory(header);
        if (a.done && b.done)
            FinishPlay(true);
        return;
    }
    TBuffer* buffer = Find(header);
    if (!buffer) {
        Warning(109, "TRiffWavePlayer::Continue()");
        return;
    }
    baseSample = static_cast<std::int32_t>(header->user);
    completedFrames += header->length / PlayedFrameSize();

    if (Fill(*buffer) > 0) {
        header->user = document.CurrentSample();
        int result = Output().PrepareHeader(deviceHandle, header);
        if (result == WaveOut::NoError)
            result = Output().Write(deviceHandle, header);
        if (result != WaveOut::NoError) {
            // Once a play: a device that failed refuses the other buffer too.
            if (!refillRefused)
                Error(0, Output().ErrorText(result));
            refillRefused = true;
            // Given up, so that the play can still come to its end.
            ReleaseMemory(header);
        }
    } else {
        ReleaseMemory(header);
    }
    if (stopping) {
        // A stop came in while the buffer was being filled.
        if (a.done && b.done)
            FinishPlay(true);
        return;
    }
    if (!(a.done && b.done)) {
        // A buffer that finished just before a pause leaves the player paused.
        if (!paused && !TakeModeFromDocument())
            return;
        idle = false;
        return;
    }
    FinishPlay(false);
}

void TRiffWavePlayer::FinishPlay(bool wasStopping)
{
    endReached = !wasStopping;
    if (!wasStopping)
        playing = fastForwarding = paused = false;
    allocated = false;
    idle = true;
    stopping = false;
    // Fast-forward reading belongs to its play: a save or a later read
    // outside it takes every sample.
    document.NormalMode();
    TWavePosition position;
    position.format = TWavePosition::Samples;
    const int queried = Output().GetPosition(deviceHandle, position);
    if (queried == WaveOut::InvalidHandle && wasStopping) {
        Error(0, Output().ErrorText(queried));
        return;
    }
    // A device that gave up (it never opened, perhaps) says why, once a play.
    if (queried != WaveOut::NoError && queried != WaveOut::InvalidHandle && !refillRefused)
        Error(0, Output().ErrorText(queried));
    // A stop has fixed the position already.
    if (queried == WaveOut::NoError && !wasStopping)
        offset = DevicePositionToSample(position) - static_cast<std::int32_t>(completedFrames);
    completedFrames = 0;
    const int result = Output().Close(deviceHandle);
    if (result == WaveOut::NoError)
        deviceHandle = 0;
    else
        Error(0, Output().ErrorText(result));
}

void TRiffWavePlayer::ReleaseMemory(TWaveHeader* header)
{
    TBuffer* buffer = Find(header);
    if (!buffer) {
        Warning(109, "TRiffWavePlayer::ReleaseMemory()");
        return;
    }
    if (buffer->data) {
        if (Output().UnprepareHeader(deviceHandle, &buffer->header) != WaveOut::NoError)
            Warning(73);
        buffer->data.reset();
    }
    buffer->done = true;
}

TRiffWavePlayer::TBuffer* TRiffWavePlayer::Find(const TWaveHeader* header)
{
    if (header == &a.header)
        return &a;
    if (header == &b.header)
        return &b;
    return nullptr;
}

void TRiffWavePlayer::Pause()
{
    if (stopping || idle)
        return;
    playing = fastForwarding = false;
    paused = true;
    Output().Pause(deviceHandle);
}

void TRiffWavePlayer::Stop()
{
    if (idle || stopping)
        return;
    // Where the sound stops is where the position stays.
    const std::int32_t stoppedAt = HeardPosition();
    stopping = true;
    playing = fastForwarding = paused = false;
    document.NormalMode();
    if (const int result = Output().Reset(deviceHandle); result != WaveOut::NoError) {
        Error(0, Output().ErrorText(result));
        return;
    }
    baseSample = stoppedAt;
    completedFrames = 0;
    offset = 0;
}

std::int32_t TRiffWavePlayer::Position()
{
    if (!idle)
        UpdateOffset();
    return baseSample + offset;
}

std::int32_t TRiffWavePlayer::HeardPosition()
{
    const std::int32_t counted = Position();
    std::uint64_t heard = 0;
    if (idle || deviceHandle == 0 || Output().GetHeardPosition(deviceHandle, heard) != WaveOut::NoError)
        return counted;
    // The buffers before the one playing lie just before baseSample in normal
    // reading; a fast-forward play jumps, and its marker may be a step off.
    const std::int64_t sample =
        std::int64_t{baseSample} + static_cast<std::int64_t>(heard) - std::int64_t{completedFrames};
    const std::int32_t read = std::max(counted, document.CurrentSample());
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(sample, std::min(startSample, counted), read));
}

void TRiffWavePlayer::OpenAhead(int id)
{
    if (idle)
        Output().OpenAhead(id, PlayFormat(id));
}

void TRiffWavePlayer::UpdateOffset()
{
    TWavePosition position;
    position.format = TWavePosition::Samples;
    if (Output().GetPosition(deviceHandle, position) == WaveOut::NoError)
        offset = DevicePositionToSample(position) - static_cast<std::int32_t>(completedFrames);
}

std::int32_t TRiffWavePlayer::DevicePositionToSample(const TWavePosition& position)
{
    switch (position.format) {
    case TWavePosition::Samples:
        return static_cast<std::int32_t>(position.value);
    case TWavePosition::Bytes:
        return static_cast<std::int32_t>(position.value / PlayedFrameSize());
    case TWavePosition::Smpte: {
        const TWavePosition::TSmpte& t = position.smpte;
        // 32-bit: a 16-bit count of seconds would run backwards after nine hours.
        const std::int32_t seconds = (std::int32_t{t.hour} * 60 + t.minute) * 60 + t.second;
        const std::int32_t microseconds = t.fps ? static_cast<std::int32_t>(std::int64_t{t.frame} * 1000000 / t.fps) : 0;
        return document.TimeToSample(TTime(seconds, microseconds));
    }
    case TWavePosition::Milliseconds: {
        const std::uint32_t ms = position.value;
        const std::uint32_t seconds = ms / 1000;
        return document.TimeToSample(
            TTime(static_cast<std::int32_t>(seconds), static_cast<std::int32_t>((ms - seconds * 1000) * 1000)));
    }
    default:
        if (!oddFormatReported) {
            oddFormatReported = true;
            Warning(117, static_cast<int>(position.format));
        }
        return 0;
    }
}

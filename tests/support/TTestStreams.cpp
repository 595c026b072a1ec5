/*
 * Plays the part of a sound device in memory, with its state kept under one mutex. Written bytes
 * queue up in a stream's pending buffer until the test takes them out with Sound, so time passes
 * only when the test says so. The stream handle given out is the address of an entry in streams;
 * entries are not removed on closing, so a handle stays valid as long as this object lives.
 */
#include "support/TTestStreams.h"

#include <algorithm>

#include "audio/TWaveOutput.h"

int TTestStreams::Start()
{
    return WaveOut::NoError;
}

int TTestStreams::Choose(int device, int& chosen)
{
    // Set even when the device is refused: any request other than the default or 0 gets an error,
    // with chosen at 0.
    chosen = 0;
    return device == WaveOut::DefaultDevice || device == 0 ? WaveOut::NoError : WaveOut::BadDeviceId;
}

int TTestStreams::Name(int, std::string& name)
{
    name = "Test streams";
    return WaveOut::NoError;
}

int TTestStreams::Channels(int)
{
    std::lock_guard guard(lock);
    return claimedChannels;
}

void TTestStreams::SetChannels(int claimed, int opens)
{
    std::lock_guard guard(lock);
    claimedChannels = claimed;
    openedChannels = opens;
}

std::size_t TTestStreams::Answered()
{
    std::lock_guard guard(lock);
    return answered;
}

int TTestStreams::Open(int, const TWaveFormat& format, void*& stream)
{
    std::unique_lock wait(lock);
    // Waiting gives up the mutex, so the other methods, Release among them, still work while an
    // open is held.
    gate.wait(wait, [this] { return !held; });
    // Counted before the format check, so a refused open counts as answered too.
    ++answered;
    if (format.nChannels > openedChannels)
        return WaveOut::BadFormat;
    // Each stream is allocated on its own, so growth of the vector does not move those already
    // handed out.
    streams.push_back(std::make_unique<TStream>());
    streams.back()->frame = format.FrameSize();
    stream = streams.back().get();
    return WaveOut::NoError;
}

bool TTestStreams::StartStream(void* stream)
{
    std::lock_guard guard(lock);
    static_cast<TStream*>(stream)->running = true;
    return true;
}

bool TTestStreams::AbortStream(void* stream)
{
    std::lock_guard guard(lock);
    auto* s = static_cast<TStream*>(stream);
    s->running = false;
    // The last write is kept, so a stream started again without new data repeats it.
    s->pending.clear();
    return true;
}

void TTestStreams::CloseStream(void* stream)
{
    std::lock_guard guard(lock);
    static_cast<TStream*>(stream)->running = false;
    static_cast<TStream*>(stream)->closed = true;
}

long TTestStreams::WriteAvailable(void* stream)
{
    std::lock_guard guard(lock);
    const auto* s = static_cast<TStream*>(stream);
    // With 300 frames pending, 724 are free. Write does not enforce the limit; callers keep to
    // this number.
    return Capacity - static_cast<long>(s->pending.size() / s->frame);
}

void TTestStreams::Write(void* stream, const void* frames, unsigned long count)
{
    std::lock_guard guard(lock);
    auto* s = static_cast<TStream*>(stream);
    const auto* bytes = static_cast<const unsigned char*>(frames);
    s->last.assign(bytes, bytes + count * s->frame);
    s->pending.insert(s->pending.end(), s->last.begin(), s->last.end());
}

std::chrono::milliseconds TTestStreams::Patience()
{
    std::lock_guard guard(lock);
    return patience;
}

void TTestStreams::Hold()
{
    std::lock_guard guard(lock);
    held = true;
}

void TTestStreams::Release()
{
    {
        std::lock_guard guard(lock);
        held = false;
    }
    // Several opens may be waiting, so all are woken, after the mutex is free for them to take.
    gate.notify_all();
}

void TTestStreams::SetPatience(std::chrono::milliseconds wait)
{
    std::lock_guard guard(lock);
    patience = wait;
}

TBytes TTestStreams::Sound(std::size_t frames)
{
    std::lock_guard guard(lock);
    if (streams.empty())
        return {};
    TStream& s = *streams.back();
    TBytes out(frames * s.frame, 0);
    // A stopped stream gives zeros and keeps its pending bytes.
    if (!s.running)
        return out;
    const std::size_t given = std::min(out.size(), s.pending.size());
    std::copy_n(s.pending.begin(), given, out.begin());
    s.pending.erase(s.pending.begin(), s.pending.begin() + static_cast<std::ptrdiff_t>(given));
    // If the only write was the bytes a b c d and 10 are asked for, the result is a b c d a b c d
    // a b. A later starved call begins again at a.
    for (std::size_t i = given; i < out.size() && !s.last.empty(); ++i)
        out[i] = s.last[(i - given) % s.last.size()];
    return out;
}

std::size_t TTestStreams::Pending()
{
    std::lock_guard guard(lock);
    return streams.empty() ? 0 : streams.back()->pending.size() / streams.back()->frame;
}

std::size_t TTestStreams::Opened()
{
    std::lock_guard guard(lock);
    return streams.size();
}

bool TTestStreams::AnyRunning()
{
    std::lock_guard guard(lock);
    return std::any_of(streams.begin(), streams.end(), [](const auto& s) { return s->running; });
}

bool TTestStreams::AllClosed()
{
    std::lock_guard guard(lock);
    // True as well when no stream was ever opened.
    return std::all_of(streams.begin(), streams.end(), [](const auto& s) { return s->closed; });
}

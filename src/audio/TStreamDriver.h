#pragma once

#include <chrono>
#include <string>

#include "platform/TWaveFormat.h"

// The sound system below the PortAudio output: its devices and its output
// streams in blocking mode. The output makes every call through one of
// these, so that a test can put a device of its own behind it. Open may run
// on a thread of its own and take as long as the sound system likes; the
// calls on one stream come from one thread at a time. Result codes are the
// WaveOut ones.
class TStreamDriver {
public:
    virtual ~TStreamDriver() = default;

    // Starts the sound system, once; the later calls answer the first one's result.
    virtual int Start() = 0;
    // Whether Start has finished, so that asking about devices waits for nothing.
    virtual bool IsStarted() = 0;
    virtual int Count() = 0;
    // The driver's number for device (or WaveOut::DefaultDevice).
    virtual int Choose(int device, int& chosen) = 0;
    virtual int Name(int chosen, std::string& name) = 0;
    // The most channels the device plays at once; 2 when it cannot tell.
    virtual int Channels(int chosen) = 0;

    // Opens a stopped stream.
    virtual int Open(int chosen, const TWaveFormat& format, void*& stream) = 0;
    virtual bool StartStream(void* stream) = 0;
    // Stops at once, dropping whatever the stream still holds.
    virtual bool AbortStream(void* stream) = 0;
    virtual void CloseStream(void* stream) = 0;
    // Frames the stream takes now without waiting, or negative when it cannot tell.
    virtual long WriteAvailable(void* stream) = 0;
    virtual void Write(void* stream, const void* frames, unsigned long count) = 0;
    // Seconds from a write to its sound; 0 when unknown.
    virtual double OutputLatency(void* stream) = 0;

    // How long a play waits for a device that is still opening before it
    // reports the device as failed. The play itself never waits.
    virtual std::chrono::milliseconds Patience() { return std::chrono::seconds(3); }
};

#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "audio/TStreamDriver.h"
#include "support/WaveFiles.h"

// A sound system below the PortAudio output that the test drives: one
// device, whose opens wait while the test holds them, and whose streams
// sound only when the test asks them to. Safe from every thread.
class TTestStreams final : public TStreamDriver {
public:
    int Start() override;
    bool IsStarted() override { return true; }
    int Count() override { return 1; }
    int Choose(int device, int& chosen) override;
    int Name(int chosen, std::string& name) override;
    int Channels(int) override;

    int Open(int chosen, const TWaveFormat& format, void*& stream) override;
    bool StartStream(void* stream) override;
    bool AbortStream(void* stream) override;
    void CloseStream(void* stream) override;
    long WriteAvailable(void* stream) override;
    void Write(void* stream, const void* frames, unsigned long count) override;
    double OutputLatency(void*) override { return 0; }
    std::chrono::milliseconds Patience() override;

    // Every open waits from now on until Release.
    void Hold();
    void Release();
    void SetPatience(std::chrono::milliseconds wait);
    // The device claims to play claimed channels, and opens at most opens.
    void SetChannels(int claimed, int opens);
    // Opens asked for and finished, whether they opened a stream or not.
    std::size_t Answered();

    // What the newest stream sounds over the next frames: what it was given,
    // and while it runs starved what it had last, over and over, as some
    // sound servers do. A stopped stream is silent.
    TBytes Sound(std::size_t frames);
    // Frames the newest stream was given and has not sounded yet.
    std::size_t Pending();
    // Streams opened so far.
    std::size_t Opened();
    bool AnyRunning();
    bool AllClosed();

private:
    static constexpr long Capacity = 1024; // frames a stream holds

    struct TStream {
        unsigned frame = 1;
        bool running = false;
        bool closed = false;
        TBytes pending; // given, not sounded yet
        TBytes last;    // the last write
    };

    std::mutex lock;
    std::condition_variable gate;
    bool held = false;
    std::chrono::milliseconds patience = std::chrono::hours(1);
    int claimedChannels = 2;
    int openedChannels = 32;
    std::size_t answered = 0;
    std::vector<std::unique_ptr<TStream>> streams;
};

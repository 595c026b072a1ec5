#pragma once

#include <cstdint>
#include <mutex>

// The frame a device is sounding now, for a marker that follows the ear.
// A device counts what it has played only in steps (a period at a time, and
// only when its feeder looks); between two looks the sound runs on at the
// sample rate, so the clock runs on with it, never further than one step
// and never past what the device was given. Whatever the sound system keeps
// after its count (a server, a converter) is taken off as latency.
// Observe comes from the feeding thread, Heard from any other.
class TPlayClock {
public:
    void SetRate(std::uint32_t framesPerSecond);
    // Frames still to be heard after the device counted them as played.
    void SetLatency(std::uint64_t frames);

    // Back to frame 0 and still, as after a reset.
    void Reset();
    // At now (nanoseconds of a steady clock) the device had played played
    // frames of the handed ones; running: it plays on.
    void Observe(std::uint64_t played, std::uint64_t handed, bool running, std::int64_t now);
    // The sound stopped at heard frame (a pause): Heard answers it until the
    // device has played on past it.
    void Hold(std::uint64_t frame);

    // The frame heard at now. It never runs backwards between two resets
    // or holds.
    std::uint64_t Heard(std::int64_t now) const;

private:
    mutable std::mutex lock;
    std::uint32_t rate = 0;
    std::uint64_t latency = 0;
    std::uint64_t played = 0;
    std::uint64_t handed = 0;
    std::int64_t at = 0;
    bool running = false;
    std::uint64_t step = 0;            // the largest advance seen between two looks
    mutable std::uint64_t answered = 0; // the last answer, before the latency
};

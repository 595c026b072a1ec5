/*
 * Estimates the frame being heard between two device reports. Observe stores the played count and
 * the time it last changed; Heard extrapolates from that pair, then subtracts the latency. One
 * mutex guards the state they share.
 */
#include "audio/TPlayClock.h"

#include <algorithm>

void TPlayClock::SetRate(std::uint32_t framesPerSecond)
{
    std::lock_guard guard(lock);
    rate = framesPerSecond;
}

void TPlayClock::SetLatency(std::uint64_t frames)
{
    std::lock_guard guard(lock);
    latency = frames;
}

void TPlayClock::Reset()
{
    std::lock_guard guard(lock);
    played = handed = answered = step = 0;
    at = 0;
    running = false;
}

void TPlayClock::Observe(std::uint64_t nowPlayed, std::uint64_t nowHanded, bool nowRunning, std::int64_t now)
{
    std::lock_guard guard(lock);
    // An unchanged count while running keeps its old time, so Heard measures from the last
    // advance.
    if (nowPlayed != played || !running) {
        if (running && nowPlayed > played)
            step = std::max(step, nowPlayed - played);
        played = nowPlayed;
        at = now;
    }
    // Keeps handed - played in Heard from wrapping below zero.
    handed = std::max(nowHanded, nowPlayed);
    running = nowRunning;
}

void TPlayClock::Hold(std::uint64_t frame)
{
    std::lock_guard guard(lock);
    // The sound system holds nothing now: what comes next is heard a latency later.
    played = handed = answered = frame + latency;
    running = false;
}

std::uint64_t TPlayClock::Heard(std::int64_t now) const
{
    std::lock_guard guard(lock);
    std::uint64_t frame = played;
    if (running && rate > 0 && now > at) {
        const std::uint64_t elapsed = static_cast<std::uint64_t>(now - at);
        // Dividing first keeps the product small: 10 ms at 44100 gives 10000 * 44100 / 1000000 =
        // 441 frames.
        const std::uint64_t ahead = elapsed / 1000 * rate / 1000000 + (elapsed % 1000) * rate / 1000000000;
        frame += std::min({ahead, step, handed - played});
    }
    frame = std::max(frame, answered);
    answered = frame;
    return frame > latency ? frame - latency : 0;
}

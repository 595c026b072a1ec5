#include <gtest/gtest.h>

#include "audio/TPlayClock.h"

namespace {

constexpr std::int64_t Ms = 1000000; // nanoseconds

// 1000 frames a second: one frame a millisecond.
class PlayClock : public ::testing::Test {
protected:
    PlayClock() { clock.SetRate(1000); }
    TPlayClock clock;
};

TEST_F(PlayClock, RunsOnBetweenTheDevicesStepsButNeverPastAStepOrWhatWasHanded)
{
    clock.Observe(0, 100, true, 0);
    EXPECT_EQ(clock.Heard(5 * Ms), 0u); // no step seen yet: nothing to go by
    clock.Observe(20, 100, true, 20 * Ms);
    EXPECT_EQ(clock.Heard(20 * Ms), 20u);
    EXPECT_EQ(clock.Heard(25 * Ms), 25u);
    EXPECT_EQ(clock.Heard(60 * Ms), 40u); // one step of 20 at most
    // A late step behind what was answered: the clock waits, it never runs back.
    clock.Observe(30, 100, true, 61 * Ms);
    EXPECT_EQ(clock.Heard(61 * Ms), 40u);
    EXPECT_EQ(clock.Heard(75 * Ms), 44u);
    clock.Observe(90, 100, true, 100 * Ms);
    EXPECT_EQ(clock.Heard(500 * Ms), 100u); // all that was handed
    // A device that stopped running stands still.
    clock.Observe(100, 100, false, 510 * Ms);
    EXPECT_EQ(clock.Heard(900 * Ms), 100u);
    clock.Reset();
    EXPECT_EQ(clock.Heard(900 * Ms), 0u);
}

TEST_F(PlayClock, TheLatencyBehindTheDevicesCountIsTakenOffAndAHoldStandsWhereTheSoundStopped)
{
    clock.SetLatency(30);
    clock.Observe(0, 200, true, 0);
    EXPECT_EQ(clock.Heard(0), 0u);
    clock.Observe(50, 200, true, 50 * Ms);
    EXPECT_EQ(clock.Heard(50 * Ms), 20u);
    EXPECT_EQ(clock.Heard(60 * Ms), 30u);
    // Paused where the ear was; restarted, the device's count starts there
    // and the sound system's latency passes before anything new is heard.
    clock.Hold(30);
    EXPECT_EQ(clock.Heard(1000 * Ms), 30u);
    clock.Observe(30, 130, true, 1000 * Ms);
    EXPECT_EQ(clock.Heard(1000 * Ms), 30u);
    clock.Observe(60, 130, true, 1030 * Ms);
    EXPECT_EQ(clock.Heard(1030 * Ms), 30u);
    clock.Observe(90, 130, true, 1060 * Ms);
    EXPECT_EQ(clock.Heard(1060 * Ms), 60u);
}

} // namespace

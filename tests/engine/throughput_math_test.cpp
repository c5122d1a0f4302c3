/*
 * Checks the arithmetic behind a throughput phase: rounding elapsed milliseconds to ticks,
 * clamping doubles into int32, turning bytes and time into a rate, speed and capped bonus, and
 * deciding when the measuring window is used up. Each test is a table of inputs traced to expected
 * outputs, so a change to any formula shows up as a failing row.
 */
#include "sdk/engine/throughput_math.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "sdk/engine/tick_rounding.h"

namespace com::quorvex::qvxsdk {
namespace {

// Halves go to the even tick: 150 ms is 1.5 ticks and gives 2, 250 ms is 2.5 and also gives 2, and
// 1550 ms is 15.5 and gives 16. Negative values mirror this, and the int64 maximum saturates at
// the int32 maximum.
TEST(ThroughputMath, TicksRoundHalfToEven) {
  struct Case {
    int64_t elapsedMs;
    int32_t tick;
  } cases[] = {
      {49, 0},
      {50, 0},
      {51, 1},
      {150, 2},
      {250, 2},
      {350, 4},
      {0, 0},
      {-50, 0},
      {-150, -2},
      {1500, 15},
      {1549, 15},
      {1550, 16},
      {std::numeric_limits<int64_t>::max(), std::numeric_limits<int32_t>::max()},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(roundedTicks(c.elapsedMs, SAMPLE_TICK_MS), c.tick) << c.elapsedMs << " ms";
  }
}

// Truncates toward zero, clamps out-of-range values and infinity to the int32 bounds, and maps NaN
// to 0.
TEST(ThroughputMath, SaturatingWholePart) {
  EXPECT_EQ(saturatingInt32(2.9), 2);
  EXPECT_EQ(saturatingInt32(-2.9), -2);
  EXPECT_EQ(saturatingInt32(3e9), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(saturatingInt32(-3e9), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(saturatingInt32(std::numeric_limits<double>::infinity()),
            std::numeric_limits<int32_t>::max());
  EXPECT_EQ(saturatingInt32(std::numeric_limits<double>::quiet_NaN()), 0);
}

// Speed and bonus grow linearly with the rate: 1.25 million bytes per second gives 10.6 and 80,
// and half that rate gives 5.3 and 40. bonusAddition truncates, so 0.064 adds 0, and it stops at
// 100.
TEST(ThroughputMath, OneTickGivesSpeedAndBonus) {
  struct Case {
    int64_t bytes;
    int64_t elapsedMs;
    double speed;
    double bonus;
    int32_t bonusAdded;
  } cases[] = {
      {2'500'000, 2000, 10.6, 80.0, 80},
      {1'250'000, 2000, 5.3, 40.0, 40},
      // The bonus reaches its cap at 1.5625 million bytes per second.
      {1'562'500, 1000, 13.25, 100.0, 100},
      {3'125'000, 1000, 26.5, 200.0, 100},
      {1'000, 1000, 0.01, 0.064, 0},
      // No time has passed since the restart: no rate at all.
      {4096, 0, 0.0, 0.0, 0},
  };
  for (const auto& c : cases) {
    const double rate = bytesPerSecond(c.bytes, c.elapsedMs);
    EXPECT_EQ(speedOf(rate), c.speed) << c.bytes << " bytes in " << c.elapsedMs << " ms";
    EXPECT_DOUBLE_EQ(bonusOf(rate), c.bonus) << c.bytes << " bytes in " << c.elapsedMs << " ms";
    EXPECT_EQ(bonusAddition(bonusOf(rate)), c.bonusAdded) << c.bytes;
  }
}

TEST(ThroughputMath, BonusAboveTheCapAddsTheCap) {
  EXPECT_EQ(bonusAddition(99.99), 99);
  EXPECT_EQ(bonusAddition(100.0), 100);
  EXPECT_EQ(bonusAddition(100.01), 100);
  EXPECT_EQ(bonusAddition(1e12), 100);
}

// The window is used up once elapsed plus bonus time reaches 16 000 ms: 15 899 + 100 stays under,
// while 15 900 + 100 is over.
TEST(ThroughputMath, WindowEndsAtSixteenSecondsNotFifteen) {
  struct Case {
    int64_t elapsedMs;
    int32_t bonusTime;
    bool over;
  } cases[] = {
      {15'000, 0, false},   {15'999, 0, false},  {16'000, 0, true},
      {15'899, 100, false}, {15'900, 100, true}, {8'000, 8'000, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(windowUsedUp(c.elapsedMs, c.bonusTime), c.over)
        << c.elapsedMs << " + " << c.bonusTime;
  }
}

}  // namespace
}  // namespace com::quorvex::qvxsdk

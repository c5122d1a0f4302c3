/*
 * Checks Jitter, a smoothed measure of how much successive probe times differ. A helper numbers
 * the probes the way the ping series does. A table of scripted series fixes the value after each
 * probe, failed probes included, and two more tests pin the rounding at each step and what step
 * returns.
 */
#include "sdk/engine/jitter.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace com::quorvex::qvxsdk {
namespace {

constexpr std::optional<int32_t> FAILED_PROBE = std::nullopt;

/// Feeds a series the way the ping series does: probe numbers count failed probes,
/// which take no step. Returns the jitter after every probe.
std::vector<double> jitterAfterEachProbe(const std::vector<std::optional<int32_t>>& samples) {
  Jitter jitter;
  std::vector<double> after;
  int32_t probe = 0;
  for (const auto& sample : samples) {
    // The probe is numbered before the check, so a failed probe still uses up its number: in {20,
    // FAILED_PROBE, 25, ...} the 25 is probe 3 and sets the jitter.
    ++probe;
    if (sample) jitter.step(probe, *sample);
    // The value is pushed after failures too, so a failed probe repeats the value before it.
    after.push_back(jitter.value());
  }
  return after;
}

TEST(JitterTest, FollowsTheRecurrenceProbeByProbe) {
  struct Case {
    const char* why;
    std::vector<std::optional<int32_t>> samples;
    std::vector<double> jitter;
  } cases[] = {
      {"probe 3 sets, larger differences pull hard", {20, 30, 25, 40, 10}, {0, 0, 5, 12, 24.6}},
      {"smaller differences smooth slowly", {20, 30, 25, 26, 27}, {0, 0, 5, 4.2, 3.56}},
      {"probe 2 failed: probe 3 compares with probe 1",
       {20, FAILED_PROBE, 25, 40, 10},
       {0, 0, 5, 12, 24.6}},
      {"probe 3 failed: probe 4 smooths from 0",
       {20, 30, FAILED_PROBE, 40, 10},
       {0, 0, 0, 7, 23.1}},
      {"probes 1 and 2 failed: probe 3 compares with 0",
       {FAILED_PROBE, FAILED_PROBE, 25, 40, 10},
       {0, 0, 25, 23, 27.9}},
      {"probe 1 failed", {FAILED_PROBE, 30, 25, 40, 10}, {0, 0, 5, 12, 24.6}},
      {"probe 4 failed keeps the jitter", {20, 30, 25, FAILED_PROBE, 10}, {0, 0, 5, 5, 12}},
      {"probe 5 failed keeps the jitter", {20, 30, 25, 40, FAILED_PROBE}, {0, 0, 5, 12, 12}},
      {"every probe failed",
       {FAILED_PROBE, FAILED_PROBE, FAILED_PROBE, FAILED_PROBE, FAILED_PROBE},
       {0, 0, 0, 0, 0}},
      {"0 seeds as 0, counts as 1 from probe 3", {0, 0, 0, 1}, {0, 0, 1, 0.8}},
      {"a sample of 1 counts as 1", {5, 5, 1}, {0, 0, 4}},
      {"equal difference takes the slow branch", {10, 20, 25, 30}, {0, 0, 5, 5}},
  };
  // Exact comparison. The expected values fit a move of 0.7 of the gap when the difference exceeds
  // the jitter and 0.2 otherwise: in the first case probe 4 gives 5 + 0.7 × (15 − 5) = 12.
  for (const auto& c : cases) EXPECT_EQ(jitterAfterEachProbe(c.samples), c.jitter) << c.why;
}

TEST(JitterTest, RoundsToTwoDecimalsAtEveryStep) {
  // Rounding only at the end would give 7.85 here (7.8544); each step starts from the
  // rounded value of the step before.
  const auto after = jitterAfterEachProbe({36, 28, 10, 7, 8, 2, 6, 5});
  EXPECT_EQ(after, (std::vector<double>{0, 0, 18, 15, 12.2, 10.96, 9.57, 7.86}));
}

TEST(JitterTest, StepReturnsTheNewValue) {
  Jitter jitter;
  EXPECT_EQ(jitter.step(1, 20), 0.0);
  EXPECT_EQ(jitter.step(2, 30), 0.0);
  EXPECT_EQ(jitter.step(3, 25), 5.0);
  EXPECT_EQ(jitter.value(), 5.0);
}

}  // namespace
}  // namespace com::quorvex::qvxsdk

#include "sdk/engine/phase_sampler.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace com::quorvex::qvxsdk {
namespace {

using Kind = TickOutcome::Kind;

constexpr int64_t START_MS = 50'000;  // an arbitrary origin of the monotonic clock
constexpr int64_t DOWNLOAD_WARM_UP_MS = 1500;
constexpr int64_t UPLOAD_WARM_UP_MS = 1000;

/// The tick, bonus and window rules on a warm-up that ends right after its minimum; when
/// the rate has settled is the warm-up's own business (its tests and the phase run's).
WarmUp fixedWarmUp(int64_t minimumMs) {
  return WarmUp(minimumMs, SettleRule{});
}

struct Step {
  int64_t total;
  int64_t atMs;  // since START_MS
  Kind kind;
  int32_t time;
  double speed = 0.0;
  double bonus = 0.0;
  int32_t bonusTime = 0;
};

void expectSteps(PhaseSampler& sampler, const std::vector<Step>& steps) {
  for (const auto& s : steps) {
    const TickOutcome out = sampler.handle(s.total, START_MS + s.atMs);
    SCOPED_TRACE(::testing::Message() << "value " << s.total << " at " << s.atMs << " ms");
    EXPECT_EQ(out.kind, s.kind);
    EXPECT_EQ(out.time, s.time);
    if (s.kind == Kind::sample || s.kind == Kind::end) {
      EXPECT_EQ(out.speed, s.speed);
      EXPECT_DOUBLE_EQ(out.bonus, s.bonus);
      EXPECT_EQ(out.bonusTime, s.bonusTime);
    }
  }
}

TEST(ThroughputSampler, WarmUpBoundaryIsInclusive) {
  struct Case {
    int64_t warmUp;
    int64_t atMs;
    int64_t total;
    Kind kind;
  } cases[] = {
      {DOWNLOAD_WARM_UP_MS, 1500, 4096, Kind::warmUp},
      {DOWNLOAD_WARM_UP_MS, 1501, 4096, Kind::restart},
      {DOWNLOAD_WARM_UP_MS, 1501, 0, Kind::measure},
      {UPLOAD_WARM_UP_MS, 1000, 4096, Kind::warmUp},
      {UPLOAD_WARM_UP_MS, 1001, 4096, Kind::restart},
  };
  for (const auto& c : cases) {
    PhaseSampler sampler(START_MS, fixedWarmUp(c.warmUp));
    const TickOutcome out = sampler.handle(c.total, START_MS + c.atMs);
    EXPECT_EQ(out.kind, c.kind) << "warm-up " << c.warmUp << ", value at " << c.atMs;
    EXPECT_EQ(sampler.measuring(), c.kind != Kind::warmUp);
  }
}

TEST(ThroughputSampler, DownloadRestartsThenSamplesOncePerTick) {
  PhaseSampler sampler(START_MS, fixedWarmUp(DOWNLOAD_WARM_UP_MS));
  expectSteps(sampler,
              {
                  // The first value comes after the six streams were started: it ends the warm-up.
                  {5000, 1800, Kind::restart, 18},
                  // The counter set back to 0, delivered in the same millisecond: the first sample.
                  {0, 1800, Kind::sample, 0, 0.0, 0.0, 0},
                  // 2 s after the restart, 2.5 million bytes: 10.6 Mbit/s and 80 ms of bonus.
                  {2'500'000, 3800, Kind::sample, 20, 10.6, 80.0, 80},
                  // Same tick (20.49 rounds to 20): nothing.
                  {2'600'000, 3849, Kind::ignore, 20},
                  // 20.5 is a tie that goes to the even 20: still the same tick.
                  {2'700'000, 3850, Kind::ignore, 20},
                  {2'700'000, 3851, Kind::sample, 21, 11.16, 84.25158459288151, 164},
              });
}

TEST(ThroughputSampler, MeasuringWithoutBytesDoesNotRestart) {
  PhaseSampler sampler(START_MS, fixedWarmUp(DOWNLOAD_WARM_UP_MS));
  expectSteps(sampler,
              {
                  {0, 1800, Kind::measure, 18},
                  // Elapsed keeps running from the phase's start: 1.25 million bytes over 2 s.
                  {2'500'000, 2000, Kind::sample, 20, 10.6, 80.0, 80},
              });
}

TEST(ThroughputSampler, UploadIgnoresItsFirstValueAtTickZero) {
  PhaseSampler sampler(START_MS, fixedWarmUp(UPLOAD_WARM_UP_MS));
  expectSteps(sampler, {
                           {0, 0, Kind::ignore, 0},
                           {100'000, 400, Kind::warmUp, 4},
                           {300'000, 1000, Kind::warmUp, 10},
                           {310'000, 1100, Kind::restart, 11},
                       });
}

TEST(ThroughputSampler, WindowEndsAtSixteenThousandMilliseconds) {
  struct Case {
    int64_t atMs;
    Kind kind;
  } cases[] = {{15'999, Kind::sample}, {16'000, Kind::end}};
  for (const auto& c : cases) {
    // Nothing counted: no restart and no bonus, so elapsed alone fills the window.
    PhaseSampler sampler(START_MS, fixedWarmUp(DOWNLOAD_WARM_UP_MS));
    ASSERT_EQ(sampler.handle(0, START_MS + 1800).kind, Kind::measure);
    EXPECT_EQ(sampler.handle(0, START_MS + c.atMs).kind, c.kind) << c.atMs;
  }
}

TEST(ThroughputSampler, CappedBonusEndsTheWindowAfterEightSeconds) {
  PhaseSampler sampler(START_MS, fixedWarmUp(DOWNLOAD_WARM_UP_MS));
  ASSERT_EQ(sampler.handle(1, START_MS + 1800).kind, Kind::restart);
  const int64_t restart = START_MS + 1800;
  // 20 MB/s: every tick adds the cap of 100 ms.
  for (int k = 1; k < 80; ++k) {
    const TickOutcome out = sampler.handle(20'000 * 100 * k, restart + 100 * k);
    ASSERT_EQ(out.kind, Kind::sample) << "tick " << k;
    ASSERT_EQ(out.bonusTime, 100 * k);
  }
  const TickOutcome last = sampler.handle(20'000 * 100 * 80, restart + 8000);
  EXPECT_EQ(last.kind, Kind::end);
  EXPECT_EQ(last.speed, 169.6);
  EXPECT_EQ(last.bonusTime, 8000);
  EXPECT_TRUE(sampler.ended());
  // A value that still arrives after the end does nothing.
  EXPECT_EQ(sampler.handle(20'000 * 100 * 90, restart + 9000).kind, Kind::ignore);
}

TEST(ThroughputSampler, WatchdogDeadlineFollowsTheWarmUpAndTheRestart) {
  PhaseSampler sampler(START_MS, fixedWarmUp(UPLOAD_WARM_UP_MS));
  EXPECT_EQ(sampler.watchdogDeadline(), START_MS + 1000 + 16'000);
  ASSERT_EQ(sampler.handle(1, START_MS + 1200).kind, Kind::restart);
  EXPECT_EQ(sampler.watchdogDeadline(), START_MS + 1200 + 16'000);
}

TEST(ThroughputSampler, ForcedTickEndsThePhaseOnce) {
  struct Case {
    bool warmedUp;
    int64_t total;
    int64_t atMs;
    double speed;
  } cases[] = {
      // The counter never moved: the warm-up never ended, elapsed runs from the start.
      {false, 0, 17'000, 0.0},
      // Measuring since a restart at 1,200 ms: 16 s later, 2 MB/s on average.
      {true, 32'000'000, 17'200, 16.96},
  };
  for (const auto& c : cases) {
    PhaseSampler sampler(START_MS, fixedWarmUp(UPLOAD_WARM_UP_MS));
    if (c.warmedUp) {
      ASSERT_EQ(sampler.handle(1, START_MS + 1200).kind, Kind::restart);
    }
    // The same tick as the last value is no reason to skip a forced end.
    const TickOutcome out = sampler.force(c.total, START_MS + c.atMs);
    EXPECT_EQ(out.kind, Kind::end);
    EXPECT_EQ(out.speed, c.speed);
    EXPECT_EQ(sampler.force(c.total, START_MS + c.atMs + 500).kind, Kind::ignore);
    EXPECT_EQ(sampler.handle(c.total, START_MS + c.atMs + 900).kind, Kind::ignore);
  }
}

}  // namespace
}  // namespace com::quorvex::qvxsdk

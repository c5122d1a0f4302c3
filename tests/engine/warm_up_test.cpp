#include "sdk/engine/warm_up.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace com::quorvex::qvxsdk {
namespace {

TEST(WarmUp, LastsTwelveRoundTripsOnLongLinksOnly) {
  struct Case {
    int64_t phaseWarmUpMs;
    double pingMs;
    int64_t warmUpMs;
  } cases[] = {
      // Short links and an unknown ping: the phase's own warm-up.
      {1500, 0.5, 1500},
      {1500, 40.0, 1500},
      {1000, 83.0, 1000},
      {1500, 0.0, 1500},
      {1500, -1.0, 1500},
      {1500, std::nan(""), 1500},
      // Long links: twelve round trips.
      {1000, 84.0, 1008},
      {1500, 100.0, 1500},
      {1000, 100.0, 1200},
      {1500, 300.0, 3600},
      {1000, 600.0, 7200},
      // However slow the server's ping answers, the warm-up has a bound.
      {1500, 2000.0, WARM_UP_MAX_MS},
      {1000, std::numeric_limits<double>::infinity(), WARM_UP_MAX_MS},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(warmUpFor(c.phaseWarmUpMs, c.pingMs), c.warmUpMs)
        << c.phaseWarmUpMs << " ms at a ping of " << c.pingMs;
  }
}

TEST(WarmUp, JudgesTheRateOverFourRoundTripsTwoRoundTripsBack) {
  struct Case {
    double pingMs;
    int64_t windowMs;
    int64_t skipMs;
  } cases[] = {
      // An unknown ping and short links: the shortest window, a tick back.
      {-1.0, 300, 100},
      {0.0, 300, 100},
      {std::nan(""), 300, 100},
      {1.0, 300, 100},
      {40.0, 300, 100},
      // Longer links: four round trips, two round trips back.
      {82.0, 328, 164},
      {101.0, 404, 202},
      {300.0, 1200, 600},
      {600.0, 2400, 1200},
      {std::numeric_limits<double>::infinity(), WARM_UP_MAX_MS, WARM_UP_MAX_MS},
  };
  for (const auto& c : cases) {
    const SettleRule rule = SettleRule::forPing(c.pingMs);
    EXPECT_EQ(rule.windowMs, c.windowMs) << "ping " << c.pingMs;
    EXPECT_EQ(rule.skipMs, c.skipMs) << "ping " << c.pingMs;
  }
}

/// The counter's bytes at a time (ms since the phase's start); none while it stands
/// still, since the counter delivers values only when it changes.
using CounterSeries = std::function<std::optional<int64_t>(int64_t)>;

/// Feeds a series to a warm-up one value per 100-ms tick, as the phase's subscriber
/// does, and gives the time of the first value that ends it (0: none by 15 s).
int64_t firstValueThatEnds(WarmUp warmUp, const CounterSeries& series) {
  for (int64_t at = 100; at <= 15'000; at += 100) {
    const std::optional<int64_t> total = series(at);
    if (!total) continue;
    warmUp.note(at, *total);
    if (warmUp.over(at)) return at;
  }
  return 0;
}

/// A steady rate of `perMs` bytes per millisecond from the phase's start.
CounterSeries steady(double perMs) {
  return [perMs](int64_t at) { return static_cast<int64_t>(perMs * static_cast<double>(at)); };
}

/// The rate doubles every `doublingMs` from `startPerMs` until `levelMs`, then stays.
CounterSeries rampThenLevel(double startPerMs, int64_t doublingMs, int64_t levelMs) {
  return [=](int64_t at) {
    // The integral of the exponential up to the level, then the level's rate on top.
    const double k = std::log(2.0) / static_cast<double>(doublingMs);
    const auto upTo = [&](int64_t t) {
      return startPerMs * (std::exp(k * static_cast<double>(t)) - 1.0) / k;
    };
    if (at <= levelMs) return static_cast<int64_t>(upTo(at));
    const double level = startPerMs * std::exp(k * static_cast<double>(levelMs));
    return static_cast<int64_t>(upTo(levelMs) + level * static_cast<double>(at - levelMs));
  };
}

TEST(WarmUp, EndsOnceTheRateHasSettled) {
  struct Case {
    const char* series;
    int64_t minimumMs;
    SettleRule rule;
    CounterSeries counter;
    int64_t endsAtMs;  // the first value that ends the warm-up
  } cases[] = {
      // A plateau from the start: over with the first value after the minimum.
      {"plateau", 1000, {300, 0}, steady(1000.0), 1100},
      {"plateau, no settle rule", 1000, {}, steady(1000.0), 1100},
      // Round trips of 101 ms: the readings, a tick apart, never fall on the bounds of the
      // windows (which end 202 ms back and reach 1,212 ms further): each bound takes the
      // reading before it, and the oldest of them must still be there. The first value
      // whose windows reach back no further than the first reading (at 100 ms) comes at
      // 1,700 ms: windows ending at the reading at 1,400 ms.
      {"plateau, round trips of 101 ms", 1212, SettleRule::forPing(101.0), steady(1000.0), 1700},
      // A ramp (slow start, chunks that double) levelling off at 2,000 ms: the oldest of
      // the three windows before the newest value must have (all but) left the ramp, or
      // the window after it still rises against it.
      {"ramp", 1000, {300, 0}, rampThenLevel(50.0, 200, 2000), 2800},
      // The same ramp on a link of 100-ms round trips: wider windows, which end two round
      // trips before the value judged, wait longer.
      {"ramp, 100-ms round trips", 1200, SettleRule::forPing(100.0), rampThenLevel(50.0, 200, 2000),
       3300},
      // A plateau whose rate swings up to 15% either way from tick to tick (as on a
      // lossy, jittery link): the swings average out over a window.
      {"noisy plateau",
       1000,
       {300, 0},
       [](int64_t at) {
         // Deterministic swings: a fixed pattern of rates, each for one tick.
         static const double swing[] = {1.15, 0.85, 1.05, 0.9, 1.1, 0.95, 0.88, 1.12};
         double total = 0;
         for (int64_t t = 100; t <= at; t += 100) total += 1000.0 * 100 * swing[(t / 100) % 8];
         return static_cast<int64_t>(total);
       },
       1100},
      // A plateau, then a rise at 1,500 ms, after the minimum of 1,600 ms has begun
      // (a late stream's connection opening up): the rise holds the warm-up until it has
      // passed through all three windows.
      {"late rise",
       1600,
       {300, 0},
       [](int64_t at) { return at <= 1500 ? 1000 * at : 1'500'000 + 2000 * (at - 1500); },
       2400},
      // A rate that keeps rising by a third every window: the longest warm-up ends it.
      {"never settles",
       1000,
       {300, 0},
       [](int64_t at) {
         return static_cast<int64_t>(1000.0 * std::pow(4.0 / 3.0, static_cast<double>(at) / 300));
       },
       WARM_UP_MAX_MS + 100},
      // A stall from 1,200 to 2,500 ms (no values at all), then the plateau again: the
      // windows around the stall fall and rise, so it ends only once three windows lie
      // behind the stall.
      {"stalled counter",
       2000,
       {300, 0},
       [](int64_t at) -> std::optional<int64_t> {
         if (at <= 1200) return 1000 * at;
         if (at < 2500) return std::nullopt;
         return 1'200'000 + 1000 * (at - 2400);
       },
       3400},
      // Nothing ever counted: nothing can rise, over after the minimum.
      {"nothing counted", 1000, {300, 0}, [](int64_t) { return int64_t{0}; }, 1100},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(firstValueThatEnds(WarmUp(c.minimumMs, c.rule), c.counter), c.endsAtMs) << c.series;
  }
}

TEST(WarmUp, OneDipDoesNotPassForTheEndOfARamp) {
  // A rate that doubles every 300 ms, and halves for one window at 1,200-1,500 ms (a loss):
  // the dip's window does not rise, but the windows next to it do.
  std::vector<CounterReading> readings;
  int64_t total = 0;
  double perMs = 100.0;
  for (int64_t at = 100; at <= 1800; at += 100) {
    if (at % 300 == 100 && at > 100) perMs *= 2;
    total += static_cast<int64_t>((at > 1200 && at <= 1500 ? perMs / 2 : perMs) * 100);
    readings.push_back({at, total});
    EXPECT_FALSE(rateSettled(readings, {300, 0})) << "at " << at;
  }
}

TEST(WarmUp, LeavesTheNewestRoundTripsOut) {
  // A plateau; a tick before the newest the bytes that waited behind a lost packet arrive
  // at once. Judged two ticks back, that burst (and the hole before it) plays no part.
  std::vector<CounterReading> readings;
  for (int64_t at = 0; at <= 1000; at += 100) readings.push_back({at, 1000 * at});
  readings.push_back({1100, 1000 * 1100 + 400'000});
  readings.push_back({1200, 1000 * 1200 + 400'000});
  EXPECT_FALSE(rateSettled(readings, {300, 0}));
  EXPECT_TRUE(rateSettled(readings, {300, 200}));
}

TEST(WarmUp, DoesNotEndOnAHoleOrABurstInTheCount) {
  struct Case {
    double newestTick;  // the newest tick's bytes, as a share of the plateau's
    bool settled;
  } cases[] = {
      {1.0, true},  {1.3, true}, {0.7, true}, {1.6, false},  // the burst that ends a hole
      {0.6, false},  // a hole: bytes that reached the server wait to be counted
      {0.0, false},
  };
  for (const auto& c : cases) {
    std::vector<CounterReading> readings;
    for (int64_t at = 0; at <= 1100; at += 100) readings.push_back({at, 1000 * at});
    readings.push_back({1200, 1000 * 1100 + static_cast<int64_t>(c.newestTick * 100'000)});
    EXPECT_EQ(rateSettled(readings, {300, 200}), c.settled) << c.newestTick;
  }
}

// The warm-up keeps only the readings that the rule can still look at: whatever the round
// trip and however unevenly the values come, it judges as the rule does on every reading.
TEST(WarmUp, ForgetsOnlyWhatTheRuleNoLongerLooksAt) {
  uint32_t seed = 12345;
  const auto next = [&seed](uint32_t below) {
    seed = seed * 1'103'515'245u + 12'345u;
    return (seed >> 16) % below;
  };
  for (const double pingMs : {0.0, 1.0, 41.0, 101.0, 163.0, 300.0, 607.0}) {
    const SettleRule rule = SettleRule::forPing(pingMs);
    WarmUp warmUp(0, rule);
    std::vector<CounterReading> all;
    int64_t at = 0;
    int64_t total = 0;
    for (int i = 0; i < 150; ++i) {
      at += 1 + next(200);                       // values from 1 to 200 ms apart
      total += next(4) == 0 ? 0 : next(20'000);  // a quarter of the time no bytes at all
      warmUp.note(at, total);
      all.push_back({at, total});
      const bool expected = at > WARM_UP_MAX_MS || rateSettled(all, rule);
      ASSERT_EQ(warmUp.over(at), expected) << "ping " << pingMs << ", value at " << at;
    }
  }
}

TEST(WarmUp, NeedsThreeWindowsOfReadings) {
  const std::vector<CounterReading> readings = {{0, 0}, {300, 3000}, {600, 6000}, {899, 8990}};
  EXPECT_FALSE(rateSettled(readings, {300, 0}));
  std::vector<CounterReading> longer = readings;
  longer.push_back({900, 9000});
  EXPECT_TRUE(rateSettled(longer, {300, 0}));
}

}  // namespace
}  // namespace com::quorvex::qvxsdk

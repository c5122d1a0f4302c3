#include "sdk/engine/warm_up.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "sdk/engine/throughput_math.h"

namespace com::quorvex::qvxsdk {

namespace {

/// `pingMs` round trips, or none when the ping is unknown (0 or less, NaN); at most the
/// longest warm-up, so that an infinite ping cannot overflow.
int64_t roundTripsOf(double pingMs, int64_t roundTrips) {
  if (!(pingMs > 0.0)) return 0;
  return static_cast<int64_t>(
      std::ceil(std::min(pingMs * static_cast<double>(roundTrips), double{WARM_UP_MAX_MS})));
}

/// The newest reading at or before `atMs`, or end() when there is none.
std::vector<CounterReading>::const_iterator newestAtOrBefore(
    const std::vector<CounterReading>& readings, int64_t atMs) {
  auto after = std::upper_bound(readings.begin(), readings.end(), atMs,
                                [](int64_t at, const CounterReading& r) { return at < r.atMs; });
  return after == readings.begin() ? readings.end() : std::prev(after);
}

/// Bytes per millisecond from one reading to a later one; 0 when they are the same
/// reading (no value came in between, so the counter did not move).
double rateBetween(const CounterReading& from, const CounterReading& to) {
  if (to.atMs <= from.atMs) return 0.0;
  return static_cast<double>(to.total - from.total) / static_cast<double>(to.atMs - from.atMs);
}

}  // namespace

int64_t warmUpFor(int64_t phaseWarmUpMs, double pingMs) {
  return std::max(phaseWarmUpMs, roundTripsOf(pingMs, WARM_UP_ROUND_TRIPS));
}

SettleRule SettleRule::forPing(double pingMs) {
  return {std::max(SETTLE_WINDOW_MIN_MS, roundTripsOf(pingMs, SETTLE_WINDOW_ROUND_TRIPS)),
          std::max(SETTLE_SKIP_MIN_MS, roundTripsOf(pingMs, SETTLE_SKIP_ROUND_TRIPS))};
}

bool rateSettled(const std::vector<CounterReading>& readings, const SettleRule& rule) {
  if (readings.empty() || rule.windowMs <= 0) return false;
  const auto end = newestAtOrBefore(readings, readings.back().atMs - rule.skipMs);
  if (end == readings.end()) return false;
  const auto first = newestAtOrBefore(readings, end->atMs - 3 * rule.windowMs);
  if (first == readings.end()) return false;
  const auto second = newestAtOrBefore(readings, end->atMs - 2 * rule.windowMs);
  const auto third = newestAtOrBefore(readings, end->atMs - rule.windowMs);
  const double before = rateBetween(*first, *second);
  const double middle = rateBetween(*second, *third);
  const double last = rateBetween(*third, *end);
  if (middle > SETTLE_RISE_LIMIT * before || last > SETTLE_RISE_LIMIT * middle) return false;
  const CounterReading& newest = readings.back();
  const auto tickStart = newestAtOrBefore(readings, newest.atMs - SAMPLE_TICK_MS);
  const double tick = rateBetween(*tickStart, newest);
  return tick <= SETTLE_TICK_BAND * last && last <= SETTLE_TICK_BAND * tick;
}

WarmUp::WarmUp(int64_t minimumMs, SettleRule rule) : minimumMs_(minimumMs), rule_(rule) {}

WarmUp WarmUp::forPhase(int64_t phaseWarmUpMs, double pingMs) {
  return WarmUp(warmUpFor(phaseWarmUpMs, pingMs), SettleRule::forPing(pingMs));
}

void WarmUp::note(int64_t elapsedMs, int64_t total) {
  if (rule_.windowMs <= 0) return;
  readings_.push_back({elapsedMs, total});
  // Keep the reading that rateSettled takes for the oldest bound, and all after it. The
  // bounds hang from the windows' end, the reading at or before skipMs back, which only
  // moves on: what lies before the oldest bound now is never looked at again.
  const auto end = newestAtOrBefore(readings_, elapsedMs - rule_.skipMs);
  if (end == readings_.end()) return;
  const int64_t oldest = end->atMs - 3 * rule_.windowMs;
  const auto first = newestAtOrBefore(readings_, oldest);
  if (first != readings_.end()) readings_.erase(readings_.begin(), first);
}

bool WarmUp::over(int64_t elapsedMs) const {
  if (elapsedMs <= minimumMs_) return false;
  if (rule_.windowMs <= 0 || elapsedMs > std::max(minimumMs_, WARM_UP_MAX_MS)) return true;
  return rateSettled(readings_, rule_);
}

}  // namespace com::quorvex::qvxsdk

#include "sdk/engine/warm_up.h"

#include <algorithm>
#include <cmath>
#include <iterator>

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

int64_t settleWindowFor(double pingMs) {
  return std::max(SETTLE_WINDOW_MIN_MS, roundTripsOf(pingMs, SETTLE_WINDOW_ROUND_TRIPS));
}

bool rateSettled(const std::vector<CounterReading>& readings, int64_t windowMs) {
  if (readings.empty() || windowMs <= 0) return false;
  const CounterReading& newest = readings.back();
  const auto first = newestAtOrBefore(readings, newest.atMs - 3 * windowMs);
  if (first == readings.end()) return false;
  const auto second = newestAtOrBefore(readings, newest.atMs - 2 * windowMs);
  const auto third = newestAtOrBefore(readings, newest.atMs - windowMs);
  const double before = rateBetween(*first, *second);
  const double middle = rateBetween(*second, *third);
  const double last = rateBetween(*third, newest);
  return middle <= SETTLE_RISE_LIMIT * before && last <= SETTLE_RISE_LIMIT * middle;
}

WarmUp::WarmUp(int64_t minimumMs, int64_t windowMs) : minimumMs_(minimumMs), windowMs_(windowMs) {}

WarmUp WarmUp::forPhase(int64_t phaseWarmUpMs, double pingMs) {
  return WarmUp(warmUpFor(phaseWarmUpMs, pingMs), settleWindowFor(pingMs));
}

void WarmUp::note(int64_t elapsedMs, int64_t total) {
  if (windowMs_ <= 0) return;
  readings_.push_back({elapsedMs, total});
  // Keep one reading at or before the oldest bound that rateSettled looks at.
  while (readings_.size() > 1 && readings_[1].atMs <= elapsedMs - 3 * windowMs_) {
    readings_.erase(readings_.begin());
  }
}

bool WarmUp::over(int64_t elapsedMs) const {
  if (elapsedMs <= minimumMs_) return false;
  if (windowMs_ <= 0 || elapsedMs > std::max(minimumMs_, WARM_UP_MAX_MS)) return true;
  return rateSettled(readings_, windowMs_);
}

}  // namespace com::quorvex::qvxsdk

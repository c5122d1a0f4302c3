// The two clocks the engine reads: a monotonic one for phase timing and the wall clock
// for probe stamps, chunk durations and the test's start time.
#pragma once

#include <cstdint>
#include <string>

namespace com::quorvex::qvxsdk {

/// An instant of the wall clock: whole seconds since the Unix epoch and nanoseconds of
/// that second (0 to 999,999,999).
struct WallTime {
  int64_t seconds = 0;
  int32_t nanos = 0;
};

/// seconds × 1000 + nanos ÷ 1,000,000 (integer division).
int64_t epochMillis(WallTime t);

/// ISO 8601 text in UTC, ending in "Z", with a fraction of the second only when it is
/// not zero (shortest digits, no trailing zeros): "2026-12-14T06:29:18Z",
/// "2026-12-14T06:29:18.5Z".
std::string isoUtc(WallTime t);

class Clock {
 public:
  virtual ~Clock() = default;
  /// Monotonic time in whole milliseconds from an arbitrary origin.
  virtual int64_t monotonicMs() = 0;
  virtual WallTime wallNow() = 0;
};

/// The system's clocks (CLOCK_MONOTONIC and CLOCK_REALTIME).
Clock& systemClock();

}  // namespace com::quorvex::qvxsdk

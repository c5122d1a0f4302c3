/*
 * Turns wall-clock instants into epoch milliseconds and ISO 8601 UTC text, and supplies one
 * process-wide clock that reads CLOCK_MONOTONIC and CLOCK_REALTIME.
 */
#include "sdk/platform/clock.h"

#include <cstdio>
#include <ctime>

namespace com::quorvex::qvxsdk {

int64_t epochMillis(WallTime t) {
  return t.seconds * 1000 + t.nanos / 1'000'000;
}

std::string isoUtc(WallTime t) {
  const time_t seconds = static_cast<time_t>(t.seconds);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
  std::string result = text;
  if (t.nanos != 0) {
    char fraction[16];
    // Nine digits with leading zeros, then trailing zeros dropped: 500,000,000 ns gives
    // ".500000000", then ".5". The loop always stops at a digit, since nanos is not zero.
    std::snprintf(fraction, sizeof fraction, ".%09d", t.nanos);
    std::string digits = fraction;
    while (digits.back() == '0') digits.pop_back();
    result += digits;
  }
  return result + "Z";
}

namespace {

class SystemClock final : public Clock {
 public:
  int64_t monotonicMs() override {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Nanoseconds are cut to whole milliseconds: 2 s and 999,999,999 ns give 2999.
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
  }
  WallTime wallNow() override {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return WallTime{static_cast<int64_t>(ts.tv_sec), static_cast<int32_t>(ts.tv_nsec)};
  }
};

}  // namespace

Clock& systemClock() {
  static SystemClock clock;
  return clock;
}

}  // namespace com::quorvex::qvxsdk

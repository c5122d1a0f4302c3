/*
 * Checks that isoUtc writes a WallTime of seconds and nanoseconds as UTC text, and that
 * epochMillis turns it into milliseconds.
 */
#include "sdk/platform/clock.h"

#include <gtest/gtest.h>

namespace com::quorvex::qvxsdk {
namespace {

// Trailing zeros of the fraction are dropped: 500,000,000 ns shows as ".5", while 1 ns keeps all
// nine digits.
TEST(ClockTest, IsoTextShowsTheFractionOnlyWhenItIsNotZero) {
  struct Case {
    WallTime time;
    const char* text;
  } cases[] = {
      {{0, 0}, "1970-01-01T00:00:00Z"},
      {{1797230958, 0}, "2026-12-14T06:49:18Z"},
      {{1797230958, 500'000'000}, "2026-12-14T06:49:18.5Z"},
      {{1797230958, 1}, "2026-12-14T06:49:18.000000001Z"},
      {{1797230958, 123'000'000}, "2026-12-14T06:49:18.123Z"},
  };
  for (const auto& c : cases) EXPECT_EQ(isoUtc(c.time), c.text);
}

TEST(ClockTest, EpochMillisTruncatesTheNanoseconds) {
  // 12 s plus 999,999,999 ns gives 12,999 ms rather than 13,000, because the part below a
  // millisecond is cut off, not rounded.
  EXPECT_EQ(epochMillis({12, 999'999'999}), 12'999);
  EXPECT_EQ(epochMillis({0, 1'000'000}), 1);
}

}  // namespace
}  // namespace com::quorvex::qvxsdk

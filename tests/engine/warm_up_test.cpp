#include "sdk/engine/warm_up.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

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

}  // namespace
}  // namespace com::quorvex::qvxsdk

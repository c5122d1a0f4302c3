/*
 * Checks that lossPercentage gives the share of samples equal to -1, as a percentage rounded to
 * two decimals, and 0 for an empty list.
 */
#include "sdk/engine/loss_percentage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace com::quorvex::qvxsdk {
namespace {

TEST(LossesPercentage, ShareOfFailedProbes) {
  struct Case {
    std::vector<int32_t> samples;
    double percentage;
  } cases[] = {
      {{0}, 0.0},
      {{0, 23, -1, 25}, 25.0},
      {{0, 23}, 0.0},
      {{0, -1}, 50.0},
      {{0, -1, 5}, 33.33},
      {{-1, -1, 5}, 66.67},
      {{0, 1, 2, 3, 4, -1}, 16.67},
      {{0, 23, -1, 25, -1, 24}, 33.33},
      {{-1}, 100.0},
      {{}, 0.0},
  };
  // For example, {0, 1, 2, 3, 4, -1} has one failure in six samples, which gives 16.67.
  for (const auto& c : cases) {
    EXPECT_EQ(lossPercentage(c.samples), c.percentage) << ::testing::PrintToString(c.samples);
  }
}

}  // namespace
}  // namespace com::quorvex::qvxsdk

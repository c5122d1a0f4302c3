#include "sdk/engine/filtered_mean.h"

#include <gtest/gtest.h>

#include <vector>

namespace com::quorvex::qvxsdk {
namespace {

TEST(FilteredMean, KeepsTheSamplesWithinOneStandardDeviation) {
  struct Case {
    std::vector<double> samples;
    double mean;
  } cases[] = {
      // mean 40.4, sd about 20.22: the 0.0 falls out.
      {{0.0, 50.0, 52.0, 49.0, 51.0}, 50.5},
      // Both bounds are inclusive: mean 5, sd 5 keeps 0 and 10.
      {{0.0, 10.0}, 5.0},
      {{7.25}, 7.25},
      {{3.0, 3.0, 3.0}, 3.0},
      // Population sd (n, not n - 1): mean 2, sd about 0.816 keeps only 2.
      {{1.0, 2.0, 3.0}, 2.0},
      // The mean is rounded to two decimals, ties to even: 10.125 -> 10.12.
      {{10.125}, 10.12},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(filteredMean(c.samples, -1.0), c.mean) << ::testing::PrintToString(c.samples);
  }
}

TEST(FilteredMean, EmptyListGivesTheFallback) {
  EXPECT_EQ(filteredMean({}, 12.34), 12.34);
}

}  // namespace
}  // namespace com::quorvex::qvxsdk

/*
 * Computes a trimmed average: first the mean and population standard deviation of all samples,
 * then the mean of only those inside that band.
 */
#include "sdk/engine/filtered_mean.h"

#include <cmath>
#include <cstdint>

#include "sdk/records/number_text.h"

namespace com::quorvex::qvxsdk {

namespace {

double meanOf(const std::vector<double>& samples) {
  double sum = 0.0;
  for (double x : samples) sum += x;
  return sum / static_cast<double>(samples.size());
}

double populationSd(const std::vector<double>& samples, double mean) {
  double squares = 0.0;
  for (double x : samples) squares += (x - mean) * (x - mean);
  return std::sqrt(squares / static_cast<double>(samples.size()));
}

}  // namespace

double filteredMean(const std::vector<double>& samples, double fallback) {
  if (samples.empty()) return fallback;
  const double mean = meanOf(samples);
  const double sd = populationSd(samples, mean);
  double sum = 0.0;
  int64_t count = 0;
  for (double x : samples) {
    // The bounds are inclusive. With 0, 50, 52, 49, 51 the band is about 20.2 to 60.6, so 0 drops
    // out.
    if (x >= mean - sd && x <= mean + sd) {
      sum += x;
      ++count;
    }
  }
  // Reached when no comparison holds, for instance when a NaN or infinite sample turns the mean
  // and sd into NaN.
  if (count == 0) return fallback;
  return roundTwoDecimals(sum / static_cast<double>(count));
}

}  // namespace com::quorvex::qvxsdk

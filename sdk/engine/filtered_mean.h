// The final value of a transfer phase: the mean of the samples that lie within one
// population standard deviation of the mean of all samples.
#pragma once

#include <vector>

namespace com::quorvex::qvxsdk {

/// The mean of the samples x with mean - sd <= x <= mean + sd (sd: the population
/// standard deviation, sums taken in list order), rounded to two decimals half to even.
/// `fallback` (the last tick's speed) when the list is empty or nothing is selected.
/// Example: 0, 50, 52, 49, 51 gives 50.5.
double filteredMean(const std::vector<double>& samples, double fallback);

}  // namespace com::quorvex::qvxsdk

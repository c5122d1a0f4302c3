// The packet-loss share of the loss probe's samples.
#pragma once

#include <cstdint>
#include <vector>

namespace com::quorvex::qvxsdk {

/// The share of failed probes (-1) among `samples` in percent, two decimals half to
/// even: [23, -1, 25, 24] gives 25.0, one -1 in three 33.33. 0.0 for an empty list.
double lossPercentage(const std::vector<int32_t>& samples);

}  // namespace com::quorvex::qvxsdk

#include "sdk/engine/loss_percentage.h"

#include <algorithm>

#include "sdk/records/number_text.h"

namespace com::quorvex::qvxsdk {

double lossPercentage(const std::vector<int32_t>& samples) {
  if (samples.empty()) return 0.0;
  const auto lost = std::count(samples.begin(), samples.end(), -1);
  // The division comes first: it fixes the last bit before the two-decimal rounding.
  return roundTwoDecimals(static_cast<double>(lost) / static_cast<double>(samples.size()) * 100.0);
}

}  // namespace com::quorvex::qvxsdk

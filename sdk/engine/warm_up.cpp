#include "sdk/engine/warm_up.h"

#include <algorithm>
#include <cmath>

namespace com::quorvex::qvxsdk {

int64_t warmUpFor(int64_t phaseWarmUpMs, double pingMs) {
  // NaN and infinities fail the first test or are capped by the second.
  if (!(pingMs > 0.0)) return phaseWarmUpMs;
  const double roundTrips = std::min(pingMs * WARM_UP_ROUND_TRIPS, double{WARM_UP_MAX_MS});
  return std::max(phaseWarmUpMs, static_cast<int64_t>(std::ceil(roundTrips)));
}

}  // namespace com::quorvex::qvxsdk

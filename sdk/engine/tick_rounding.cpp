#include "sdk/engine/tick_rounding.h"

#include <cmath>
#include <limits>

namespace com::quorvex::qvxsdk {

double roundHalfEven(double x) {
  // std::round sends ties away from zero; a tie instead goes to the even neighbour,
  // which is twice the rounded half.
  if (std::fabs(x - std::trunc(x)) == 0.5) return 2.0 * std::round(x / 2.0);
  return std::round(x);
}

int32_t saturatingInt32(double x) {
  if (std::isnan(x)) return 0;
  constexpr double kMax = std::numeric_limits<int32_t>::max();
  constexpr double kMin = std::numeric_limits<int32_t>::min();
  if (x >= kMax) return std::numeric_limits<int32_t>::max();
  if (x <= kMin) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(x);  // truncates toward zero
}

int32_t roundedTicks(int64_t ms, int64_t tickMs) {
  return saturatingInt32(roundHalfEven(static_cast<double>(ms) / static_cast<double>(tickMs)));
}

}  // namespace com::quorvex::qvxsdk

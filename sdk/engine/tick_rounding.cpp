/*
 * Converts doubles to 32-bit integers without overflow and rounds millisecond spans to whole
 * ticks.
 */
#include "sdk/engine/tick_rounding.h"

#include <cmath>
#include <limits>

#include "sdk/records/number_text.h"

namespace com::quorvex::qvxsdk {

int32_t saturatingInt32(double x) {
  if (std::isnan(x)) return 0;
  constexpr double HIGHEST = std::numeric_limits<int32_t>::max();
  constexpr double LOWEST = std::numeric_limits<int32_t>::min();
  // Comparing as doubles first avoids casting an out-of-range value, which is undefined behaviour;
  // for example, 3e9 gives INT32_MAX.
  if (x >= HIGHEST) return std::numeric_limits<int32_t>::max();
  if (x <= LOWEST) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(x);  // truncates toward zero
}

int32_t roundedTicks(int64_t ms, int64_t tickMs) {
  return saturatingInt32(roundHalfEven(static_cast<double>(ms) / static_cast<double>(tickMs)));
}

}  // namespace com::quorvex::qvxsdk

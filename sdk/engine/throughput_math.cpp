#include "sdk/engine/throughput_math.h"

#include "sdk/engine/tick_rounding.h"
#include "sdk/records/number_text.h"

namespace com::quorvex::qvxsdk {

double bytesPerSecond(int64_t totalLoaded, int64_t elapsedMs) {
  if (elapsedMs <= 0) return 0.0;
  return static_cast<double>(totalLoaded) / (static_cast<double>(elapsedMs) / 1000.0);
}

double speedOf(double bytesPerSecond) {
  // The order of the operations is part of the result: it fixes the last bit before
  // the two-decimal rounding.
  return roundTwoDecimals(bytesPerSecond * 8.0 * OVERHEAD_FACTOR / 1000000.0);
}

double bonusOf(double bytesPerSecond) {
  return bytesPerSecond * 6.4 / 100000.0;
}

int32_t bonusAddition(double bonus) {
  if (bonus > BONUS_CAP_MS) return BONUS_CAP_MS;
  return saturatingInt32(bonus);
}

bool windowUsedUp(int64_t elapsedMs, int32_t bonusTime) {
  return (elapsedMs + bonusTime) / 1000 > PHASE_WINDOW_S;
}

}  // namespace com::quorvex::qvxsdk

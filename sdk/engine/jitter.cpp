/*
 * Keeps the previous sample and the smoothed jitter between calls, so one object must be fed a
 * series' probes in order.
 */
#include "sdk/engine/jitter.h"

#include <cmath>
#include <cstdlib>

#include "sdk/records/number_text.h"

namespace com::quorvex::qvxsdk {

double Jitter::step(int32_t probe, int32_t sample) {
  if (probe <= 2) {
    previous_ = sample;
  } else {
    // A sample of 0 or 1 counts as 1. For example, previous 20 and sample 0 give a difference of
    // 19.
    const int32_t current = sample >= 2 ? sample : 1;
    const double difference = static_cast<double>(std::abs(int64_t{current} - previous_));
    if (probe == 3) {
      jitter_ = difference;
    } else if (difference > jitter_) {
      // With jitter 5 and difference 10: 5 × 0.3 + 10 × 0.7 = 8.5.
      jitter_ = jitter_ * 0.3 + difference * 0.7;
    } else {
      jitter_ = jitter_ * 0.8 + difference * 0.2;
    }
    previous_ = current;
  }
  // Rounded at every step: the next step starts from the rounded value.
  jitter_ = roundTwoDecimals(jitter_);
  return jitter_;
}

}  // namespace com::quorvex::qvxsdk

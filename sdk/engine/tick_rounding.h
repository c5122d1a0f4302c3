// Whole-number conversions shared by the timing rules of the transfer phases and
// streams: ticks of 100 ms rounded half to even (roundHalfEven, number_text.h), and
// saturating 32-bit whole parts.
#pragma once

#include <cstdint>

namespace com::quorvex::qvxsdk {

/// The whole part of `x` (truncated toward zero) as a 32-bit integer, saturating at the
/// type's bounds; NaN gives 0.
int32_t saturatingInt32(double x);

/// `ms` / `tickMs` rounded half to even, saturating. With ticks of 100 ms: 49 -> 0,
/// 50 -> 0, 150 -> 2, 250 -> 2, 650 -> 6, 651 -> 7.
int32_t roundedTicks(int64_t ms, int64_t tickMs);

}  // namespace com::quorvex::qvxsdk

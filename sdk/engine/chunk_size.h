// How a transfer stream sizes its chunk requests: the chunk grows after a fast request
// and shrinks after a slow one, judged in ticks of 100 ms.
#pragma once

#include <cstdint>

namespace com::quorvex::qvxsdk {

/// The unit in which a request's duration is judged.
inline constexpr int64_t CHUNK_TICK_MS = 100;
/// A request of at most this many units counts as fast.
inline constexpr int32_t FAST_CHUNK_MAX_TICKS = 6;
inline constexpr double CHUNK_GROW_FACTOR = 2.0;
inline constexpr double CHUNK_SHRINK_DIVISOR = 1.5;
/// Bytes of upload body per unit of chunk size.
inline constexpr double UPLOAD_CHUNK_UNIT_BYTES = 1024.0 * 1024.0;

/// A request's duration in units, rounded half to even: 650 ms -> 6, 651 ms -> 7,
/// 550 ms -> 6, 750 ms -> 8. Negative when the wall clock went back.
int32_t chunkTimeRounded(int64_t elapsedMs);

/// The next request's chunk size: doubled after a fast request; otherwise divided by 1.5,
/// or kept when the quotient is not above 0. Never reaches zero; has no upper bound.
double nextChunkSize(double chunkSize, int32_t timeRounded);

/// The download's "ckSize" value: the whole part of the chunk size, saturating
/// (2.0 -> 2, 1.3333333333333333 -> 1, 0.8888888888888888 -> 0).
int32_t ckSizeOf(double chunkSize);

/// The upload body's length: the whole part of chunkSize × 1024.0 × 1024.0, saturating
/// (0.1 -> 104,857; 0.2 -> 209,715).
int32_t uploadBodyBytes(double chunkSize);

}  // namespace com::quorvex::qvxsdk

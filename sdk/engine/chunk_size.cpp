#include "sdk/engine/chunk_size.h"

#include <algorithm>
#include <limits>

#include "sdk/engine/tick_rounding.h"

namespace com::quorvex::qvxsdk {

ChunkRule ChunkRule::forRoundTrip(int64_t roundTripMs) {
  // More than a minute is no round trip of a working link; it only caps the arithmetic.
  const int64_t ticks = std::clamp<int64_t>(roundTripMs / CHUNK_TICK_MS, 0, 600);
  return ChunkRule{static_cast<int32_t>(ticks)};
}

int32_t ChunkRule::fastMaxTicks() const {
  return std::max(FAST_CHUNK_MAX_TICKS, FAST_CHUNK_ROUND_TRIPS * roundTripTicks);
}

int32_t chunkTimeRounded(int64_t elapsedMs) {
  return roundedTicks(elapsedMs, CHUNK_TICK_MS);
}

int32_t chunkTimeRounded(int64_t elapsedMs, const ChunkRule& rule) {
  const int64_t roundTripMs = int64_t{rule.roundTripTicks} * CHUNK_TICK_MS;
  // A wall clock set far back must not wrap the difference.
  if (elapsedMs < std::numeric_limits<int64_t>::min() + roundTripMs) {
    return chunkTimeRounded(std::numeric_limits<int64_t>::min());
  }
  return chunkTimeRounded(elapsedMs - roundTripMs);
}

double nextChunkSize(double chunkSize, int32_t timeRounded, const ChunkRule& rule) {
  if (timeRounded <= rule.fastMaxTicks()) return chunkSize * CHUNK_GROW_FACTOR;
  const double shrunk = chunkSize / CHUNK_SHRINK_DIVISOR;
  if (rule.longLink() && shrunk < LONG_LINK_CHUNK_FLOOR) {
    return std::min(chunkSize, LONG_LINK_CHUNK_FLOOR);
  }
  return shrunk > 0.0 ? shrunk : chunkSize;
}

int32_t ckSizeOf(double chunkSize) {
  return saturatingInt32(chunkSize);
}

int32_t uploadBodyBytes(double chunkSize) {
  return saturatingInt32(chunkSize * UPLOAD_CHUNK_UNIT_BYTES);
}

}  // namespace com::quorvex::qvxsdk

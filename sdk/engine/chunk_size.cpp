#include "sdk/engine/chunk_size.h"

#include "sdk/engine/tick_rounding.h"

namespace com::quorvex::qvxsdk {

int32_t chunkTimeRounded(int64_t elapsedMs) {
  return roundedTicks(elapsedMs, CHUNK_TICK_MS);
}

double nextChunkSize(double chunkSize, int32_t timeRounded) {
  if (timeRounded <= FAST_CHUNK_MAX_TICKS) return chunkSize * CHUNK_GROW_FACTOR;
  const double shrunk = chunkSize / CHUNK_SHRINK_DIVISOR;
  return shrunk > 0.0 ? shrunk : chunkSize;
}

int32_t ckSizeOf(double chunkSize) {
  return saturatingInt32(chunkSize);
}

int32_t uploadBodyBytes(double chunkSize) {
  return saturatingInt32(chunkSize * UPLOAD_CHUNK_UNIT_BYTES);
}

}  // namespace com::quorvex::qvxsdk

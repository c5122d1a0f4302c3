#include "sdk/engine/chunk_size.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace com::quorvex::qvxsdk {
namespace {

TEST(ChunkSize, DurationRoundsHalfToEven) {
  struct Case {
    int64_t elapsedMs;
    int32_t timeRounded;
  } cases[] = {
      {650, 6}, {651, 7}, {550, 6}, {750, 8}, {649, 6}, {0, 0}, {-40, 0}, {-700, -7},
  };
  for (const auto& c : cases)
    EXPECT_EQ(chunkTimeRounded(c.elapsedMs), c.timeRounded) << c.elapsedMs;
}

TEST(ChunkSize, FastDoublesSlowShrinks) {
  struct Case {
    double chunk;
    int64_t elapsedMs;
    double next;
  } cases[] = {
      {2.0, 650, 4.0},
      {2.0, 651, 1.3333333333333333},
      {1.3333333333333333, 900, 0.8888888888888888},
      {2.0, 550, 4.0},
      {2.0, 750, 1.3333333333333333},
      // The wall clock went back during the request.
      {2.0, -5000, 4.0},
      // A quotient that is not above 0 keeps the chunk.
      {0.0, 900, 0.0},
      // No upper bound.
      {std::numeric_limits<double>::max(), 10, std::numeric_limits<double>::infinity()},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(nextChunkSize(c.chunk, chunkTimeRounded(c.elapsedMs)), c.next)
        << c.chunk << " after " << c.elapsedMs << " ms";
  }
}

TEST(ChunkSize, DownloadSizeIsTheSaturatedWholePart) {
  struct Case {
    double chunk;
    int32_t ckSize;
  } cases[] = {
      {2.0, 2},
      {4.0, 4},
      {1.3333333333333333, 1},
      {0.8888888888888888, 0},
      {0.5925925925925926, 0},
      {4294967296.0, std::numeric_limits<int32_t>::max()},
      {std::numeric_limits<double>::infinity(), std::numeric_limits<int32_t>::max()},
  };
  for (const auto& c : cases) EXPECT_EQ(ckSizeOf(c.chunk), c.ckSize) << c.chunk;
}

TEST(ChunkSize, UploadBodyIsTheSaturatedWholePartOfMebibytes) {
  struct Case {
    double chunk;
    int32_t bytes;
  } cases[] = {
      {0.1, 104'857},
      {0.2, 209'715},
      {0.06666666666666667, 69'905},
      {1.0, 1'048'576},
      {2048.0, std::numeric_limits<int32_t>::max()},
      {std::numeric_limits<double>::infinity(), std::numeric_limits<int32_t>::max()},
  };
  for (const auto& c : cases) EXPECT_EQ(uploadBodyBytes(c.chunk), c.bytes) << c.chunk;
}

}  // namespace
}  // namespace com::quorvex::qvxsdk

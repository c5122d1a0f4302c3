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

// A request is judged net of its connection's round trip in whole ticks, and is fast up
// to the longer of 650 ms and eight round trips; under one tick nothing changes.
TEST(ChunkSize, LongRoundTripsAreLeftOutOfTheJudgedTime) {
  struct Case {
    int64_t roundTripMs;
    int64_t elapsedMs;
    double chunk;
    int32_t timeRounded;
    double next;
  } cases[] = {
      // Short links: today's rule, the round trip counted as part of the request.
      {0, 650, 2.0, 6, 4.0},
      {0, 651, 2.0, 7, 1.3333333333333333},
      {40, 651, 2.0, 7, 1.3333333333333333},
      {99, 700, 1.3333333333333333, 7, 0.8888888888888888},
      // 100 ms: one tick left out, fast up to 8 ticks (850 ms net).
      {100, 950, 2.0, 8, 4.0},
      {100, 951, 2.0, 9, 1.3333333333333333},
      {199, 951, 2.0, 9, 1.3333333333333333},
      // 300 ms: fast up to 24 ticks net (2,450 ms).
      {300, 2750, 2.0, 24, 4.0},
      {300, 2751, 2.0, 25, 1.3333333333333333},
      // 600 ms (geostationary): an empty download is no slow request, and a request of
      // 5.4 s is still fast; today's rule shrank both.
      {600, 600, 0.8888888888888888, 0, 1.7777777777777777},
      {600, 5450, 1.0, 48, 2.0},
      {600, 5451, 2.0, 49, 1.3333333333333333},
      // On a long link no chunk shrinks below one unit, or further once below it.
      {600, 9000, 1.3333333333333333, 84, 1.0},
      {600, 9000, 1.0, 84, 1.0},
      {300, 9000, 0.4, 87, 0.4},
      // The wall clock went back during the request.
      {300, -5000, 2.0, -53, 4.0},
  };
  for (const auto& c : cases) {
    const ChunkRule rule = ChunkRule::forRoundTrip(c.roundTripMs);
    const int32_t timeRounded = chunkTimeRounded(c.elapsedMs, rule);
    EXPECT_EQ(timeRounded, c.timeRounded) << c.elapsedMs << " ms at " << c.roundTripMs;
    EXPECT_EQ(nextChunkSize(c.chunk, timeRounded, rule), c.next)
        << c.chunk << " after " << c.elapsedMs << " ms at " << c.roundTripMs;
  }
}

TEST(ChunkSize, RoundTripsOutsideAWorkingRangeAreBounded) {
  EXPECT_EQ(ChunkRule::forRoundTrip(-5).roundTripTicks, 0);
  EXPECT_EQ(ChunkRule::forRoundTrip(std::numeric_limits<int64_t>::max()).roundTripTicks, 600);
  const ChunkRule longest = ChunkRule::forRoundTrip(std::numeric_limits<int64_t>::max());
  EXPECT_EQ(chunkTimeRounded(std::numeric_limits<int64_t>::min(), longest),
            std::numeric_limits<int32_t>::min());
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

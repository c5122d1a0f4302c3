// How a transfer stream sizes its chunk requests: the chunk grows after a fast request
// and shrinks after a slow one, judged in ticks of 100 ms.
//
// On a long link every request also costs a round trip before its answer starts, time in
// which the stream moves nothing: judged whole, every request there would look slow and
// the chunks would shrink until the round trips were most of each request. So the rule
// judges a request net of its connection's round trip, counted in whole ticks, and calls
// a request fast up to the longer of 650 ms and eight round trips; on such a link no chunk
// shrinks below one unit either, since an empty download costs a round trip and moves
// nothing. A round trip under one tick counts as none, so on short links (loopback, a few
// milliseconds) the rule and every figure it prints are what they always were.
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
/// On a long link a request still counts as fast while its net time stays within this
/// many round trips: the round trip between two requests is then at most about a ninth
/// of a stream's time.
inline constexpr int32_t FAST_CHUNK_ROUND_TRIPS = 8;
/// On a long link no chunk shrinks below this size (one MiB of download or upload).
inline constexpr double LONG_LINK_CHUNK_FLOOR = 1.0;

/// How a stream judges its requests on its connection.
struct ChunkRule {
  /// The connection's round trip in whole ticks (0 on links shorter than one tick).
  int32_t roundTripTicks = 0;

  /// The rule for a connection whose round-trip time is `roundTripMs` (none: unknown,
  /// taken as a short link).
  static ChunkRule forRoundTrip(int64_t roundTripMs);

  bool longLink() const { return roundTripTicks > 0; }
  /// The most units a fast request may take: 6, or eight round trips on a long link.
  int32_t fastMaxTicks() const;
};

/// A request's duration in units, rounded half to even: 650 ms -> 6, 651 ms -> 7,
/// 550 ms -> 6, 750 ms -> 8. Negative when the wall clock went back.
int32_t chunkTimeRounded(int64_t elapsedMs);

/// A request's duration net of the rule's round trip, in units (as chunkTimeRounded).
int32_t chunkTimeRounded(int64_t elapsedMs, const ChunkRule& rule);

/// The next request's chunk size: doubled after a fast request (up to rule.fastMaxTicks());
/// otherwise divided by 1.5, or kept when the quotient is not above 0. Never reaches zero;
/// has no upper bound. On a long link a shrink stops at LONG_LINK_CHUNK_FLOOR (a chunk
/// already below it shrinks no further); the default rule is that of a short link.
double nextChunkSize(double chunkSize, int32_t timeRounded, const ChunkRule& rule = {});

/// The download's "ckSize" value: the whole part of the chunk size, saturating
/// (2.0 -> 2, 1.3333333333333333 -> 1, 0.8888888888888888 -> 0).
int32_t ckSizeOf(double chunkSize);

/// The upload body's length: the whole part of chunkSize × 1024.0 × 1024.0, saturating
/// (0.1 -> 104,857; 0.2 -> 209,715).
int32_t uploadBodyBytes(double chunkSize);

}  // namespace com::quorvex::qvxsdk

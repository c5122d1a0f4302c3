// How long a transfer phase warms up before it measures. On a long link TCP and the
// streams' chunk sizes ramp up for many round trips after the streams start (slow start
// doubles the window once per round trip, a chunk grows once per request), and samples
// taken meanwhile would drag the phase's figure down. So the warm-up lasts a number of
// the link's round trips (the ping phase's best ping), and never less than the phase's
// own warm-up: on links of less than about 80 ms nothing changes.
#pragma once

#include <cstdint>

namespace com::quorvex::qvxsdk {

/// Round trips that the warm-up lasts at least.
inline constexpr int64_t WARM_UP_ROUND_TRIPS = 12;
/// The longest warm-up whatever the ping: a server's slow ping answers cannot stretch a
/// phase beyond this.
inline constexpr int64_t WARM_UP_MAX_MS = 10'000;

/// The warm-up of a phase whose own warm-up is `phaseWarmUpMs`, on a link whose best ping
/// was `pingMs` (0 or less: unknown).
int64_t warmUpFor(int64_t phaseWarmUpMs, double pingMs);

}  // namespace com::quorvex::qvxsdk

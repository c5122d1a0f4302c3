// How long a transfer phase warms up before it measures.
//
// The phase's figure is the filtered mean of running averages taken from the end of the
// warm-up on, so every sample taken while the transfer still ramps up drags it down. And
// the ramp can be long: TCP's slow start doubles a connection's window once per round
// trip, and a stream's chunks double once per request, each request costing a round trip
// at least (against a server that reads a whole upload before it answers, the round trip
// comes on top of the whole transfer). Under loss every request is slower still.
//
// So the warm-up ends once the transfer has settled: from its minimum on (the phase's
// own warm-up, and at least 12 round trips of the ping phase's best ping), it ends at the
// first counter value at which the counter's rate over each of two windows of W rose by
// at most a tenth over the window before; at the latest it ends at WARM_UP_MAX_MS. W is
// four round trips, and never under 300 ms: long enough to smooth the round trips'
// bursts, short enough that a short link pays little. Judging two windows rather than one
// keeps a single dip (a loss, a stalled request) from passing for the end of a ramp: a
// dip in the newer window leaves the one before it rising, and a dip in that one makes
// the newer rise against it.
//
// The restart sets the counter to 0, and the samples after it are averages since then:
// bytes that reached the other side before the restart but are counted after it lift
// the first samples, by much (the first is taken a tick after the restart), and the
// filtered mean of them all with them. The count does lag what arrived, and by a varying
// amount: behind a lost packet until its retransmission comes a round trip or so later,
// and behind an answer that came before the server had read the whole body until the
// connection's next request. So the restart must not land where that lag is unusually
// large, nor be drawn to such places:
// - The windows end two round trips (and a tick at least) before the value being
//   judged. A dip in the newest window often is such a lag, which a rule judging the
//   newest window would prefer to restart on (seen to lift the figure by 2-5% on a 200-ms
//   link with 0.2% loss); that far back it has no bearing on the moment of the restart.
// - The newest tick must have moved about as much as the newest window did (within a
//   factor of 1.5 either way): not a hole in the count, nor the burst that ends one.
#pragma once

#include <cstdint>
#include <vector>

namespace com::quorvex::qvxsdk {

/// Round trips that the warm-up lasts at least.
inline constexpr int64_t WARM_UP_ROUND_TRIPS = 12;
/// The longest warm-up whatever the ping or the rate: a server's slow ping answers or a
/// rate that never settles cannot stretch a phase beyond this.
inline constexpr int64_t WARM_UP_MAX_MS = 10'000;
/// The shortest window over which the rate is judged.
inline constexpr int64_t SETTLE_WINDOW_MIN_MS = 300;
/// The window in round trips of the best ping.
inline constexpr int64_t SETTLE_WINDOW_ROUND_TRIPS = 4;
/// Round trips between the end of the windows judged and the value being judged.
inline constexpr int64_t SETTLE_SKIP_ROUND_TRIPS = 2;
/// The least time between the end of the windows judged and the value being judged: a
/// tick, as the counter is read once a tick, so that the newest tick is judged apart.
inline constexpr int64_t SETTLE_SKIP_MIN_MS = 100;
/// The newest tick's rate lies within this factor of the newest window's either way.
inline constexpr double SETTLE_TICK_BAND = 1.5;
/// A window's rate counts as risen when it exceeds the window before by more than this.
inline constexpr double SETTLE_RISE_LIMIT = 1.1;

/// The minimum warm-up of a phase whose own warm-up is `phaseWarmUpMs`, on a link whose
/// best ping was `pingMs` (0 or less: unknown).
int64_t warmUpFor(int64_t phaseWarmUpMs, double pingMs);

/// How the rate is judged: over three windows of `windowMs` that end `skipMs` before the
/// value being judged.
struct SettleRule {
  int64_t windowMs = 0;  ///< 0: no rule, the warm-up ends with its minimum
  int64_t skipMs = 0;

  /// The rule on a link whose best ping was `pingMs` (0 or less: unknown).
  static SettleRule forPing(double pingMs);
};

/// One reading of a phase's byte counter.
struct CounterReading {
  int64_t atMs;   ///< elapsed since the phase's start
  int64_t total;  ///< the counter's bytes
};

/// True when the readings (in time order, the newest last) show a rate that has settled
/// under `rule`: each of the two newer windows moved at most SETTLE_RISE_LIMIT times the
/// bytes per millisecond of the window before it, and the newest tick (back to the
/// newest reading one tick or more before the newest) within SETTLE_TICK_BAND of the
/// newest window either way. Each window runs between the newest readings at or before
/// its two bounds, so its rate is exact whatever the readings' spacing; a window in which
/// no reading fell moved nothing (the counter delivers a value on every change). False
/// while the readings do not reach back over all three windows.
bool rateSettled(const std::vector<CounterReading>& readings, const SettleRule& rule);

/// The warm-up of one phase: it takes the counter's readings and tells when it is over.
class WarmUp {
 public:
  /// A warm-up of at least `minimumMs` that ends once the rate has settled under `rule`,
  /// and at WARM_UP_MAX_MS at the latest. Without a rule it ends right after its minimum.
  WarmUp(int64_t minimumMs, SettleRule rule);

  /// The warm-up of a phase whose own warm-up is `phaseWarmUpMs`, after a best ping of
  /// `pingMs`.
  static WarmUp forPhase(int64_t phaseWarmUpMs, double pingMs);

  /// Notes the counter's `total` at `elapsedMs` since the phase's start (in time order).
  void note(int64_t elapsedMs, int64_t total);

  /// True when a value at `elapsedMs`, noted first, ends the warm-up.
  bool over(int64_t elapsedMs) const;

  int64_t minimumMs() const { return minimumMs_; }

 private:
  int64_t minimumMs_;
  SettleRule rule_;
  std::vector<CounterReading> readings_;
};

}  // namespace com::quorvex::qvxsdk

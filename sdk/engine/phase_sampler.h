// The memory of one transfer phase and the rule that turns each value of its byte
// counter into what the phase does next: ignore it, go on warming up, restart the clock
// and the counter, take a speed sample, or end the phase. No I/O: the caller passes the
// monotonic clock reading and carries out the outcome.
#pragma once

#include <cstdint>

#include "sdk/engine/throughput_math.h"
#include "sdk/engine/warm_up.h"

namespace com::quorvex::qvxsdk {

/// The measuring window without bonus: the first elapsed time whose whole seconds exceed
/// PHASE_WINDOW_S. Also the watchdog's bound.
inline constexpr int64_t PHASE_WINDOW_END_MS = (PHASE_WINDOW_S + 1) * 1000;

struct TickOutcome {
  enum class Kind {
    ignore,   ///< same tick as the last handled value (or the phase has ended)
    warmUp,   ///< still warming up
    measure,  ///< warm-up over, nothing counted yet: measuring starts without a restart
    restart,  ///< warm-up over: clock and bonus restarted, the counter must be set to 0
    sample,   ///< a measured tick: publish `speed`
    end,      ///< the window is used up: run the end steps with `speed`
  };
  Kind kind = Kind::ignore;
  int32_t time = 0;       ///< this value's tick number
  int32_t prevTime = 0;   ///< the tick of the value handled before it
  double speed = 0.0;     ///< measured ticks: Mbit/s with two decimals
  double bonus = 0.0;     ///< measured ticks: this tick's bonus in ms, not rounded
  int32_t bonusTime = 0;  ///< measured ticks: the bonus time including this tick's share
};

class PhaseSampler {
 public:
  /// `startMark`: the monotonic reading at the phase's start; `warmUp`: when the values
  /// stop only warming up.
  PhaseSampler(int64_t startMark, WarmUp warmUp);

  /// Handles one value of the counter read at monotonic time `now`.
  TickOutcome handle(int64_t totalLoaded, int64_t now);

  /// Hands the warm-up a reading of the counter taken outside the subscriber (before it
  /// subscribes); nothing else. Ignored once measuring.
  void note(int64_t totalLoaded, int64_t now);

  /// Ends the phase on the current count whatever the tick and window say (the watchdog
  /// calls it when the counter has stopped changing). Measures from the phase's start
  /// when the warm-up never ended. Ignored once the phase has ended.
  TickOutcome force(int64_t totalLoaded, int64_t now);

  /// The monotonic time from which force() is due: 16,000 ms after measuring began, or
  /// the minimum warm-up + 16,000 ms after the phase's start while still warming up (the
  /// longest warm-up ends before that).
  int64_t watchdogDeadline() const;

  bool ended() const { return ended_; }
  bool measuring() const { return measuring_; }

 private:
  TickOutcome measure(int64_t totalLoaded, int64_t elapsed, TickOutcome outcome);

  int64_t startMark_;
  WarmUp warmUp_;
  int64_t phaseStart_;
  int32_t prevTime_ = 0;
  bool measuring_ = false;
  int32_t bonusTime_ = 0;
  bool ended_ = false;
};

}  // namespace com::quorvex::qvxsdk

/*
 * Turns each value of a phase's byte counter into a TickOutcome. handle() ignores a value whose
 * rounded tick equals the last handled one and feeds the warm-up until it is over. It then
 * switches to measuring, restarting the clock when bytes were already counted. Measured values go
 * through measure(), which adds to the bonus time and ends the phase once the window is used up.
 * force() ends the phase at once, and ended_ makes every later call return an ignore outcome.
 */
#include "sdk/engine/phase_sampler.h"

#include <utility>

#include "sdk/engine/throughput_math.h"
#include "sdk/engine/tick_rounding.h"

namespace com::quorvex::qvxsdk {

PhaseSampler::PhaseSampler(int64_t startMark, WarmUp warmUp)
    : startMark_(startMark), warmUp_(std::move(warmUp)), phaseStart_(startMark) {}

TickOutcome PhaseSampler::handle(int64_t totalLoaded, int64_t now) {
  TickOutcome outcome;
  if (ended_) return outcome;
  const int64_t elapsed = now - startMark_;
  outcome.time = roundedTicks(elapsed, SAMPLE_TICK_MS);
  outcome.prevTime = prevTime_;
  // Only the first value of each tick is handled; prevTime_ stays put, so later values in that
  // tick return ignore.
  if (outcome.time == prevTime_) return outcome;
  if (!measuring_) {
    warmUp_.note(elapsed, totalLoaded);
    if (!warmUp_.over(elapsed)) {
      outcome.kind = TickOutcome::Kind::warmUp;
    } else if (totalLoaded > 0) {
      outcome.kind = TickOutcome::Kind::restart;
      // Later elapsed times and ticks count from this value, and the bonus time starts over too.
      startMark_ = now;
      bonusTime_ = 0;
    } else {
      outcome.kind = TickOutcome::Kind::measure;
    }
    measuring_ = outcome.kind != TickOutcome::Kind::warmUp;
    prevTime_ = outcome.time;
    return outcome;
  }
  return measure(totalLoaded, elapsed, outcome);
}

void PhaseSampler::note(int64_t totalLoaded, int64_t now) {
  if (!measuring_) warmUp_.note(now - startMark_, totalLoaded);
}

TickOutcome PhaseSampler::force(int64_t totalLoaded, int64_t now) {
  if (ended_) return {};
  // A warm-up that never ended measures from the phase's start: nothing was restarted.
  measuring_ = true;
  TickOutcome outcome;
  const int64_t elapsed = now - startMark_;
  outcome.time = roundedTicks(elapsed, SAMPLE_TICK_MS);
  outcome.prevTime = prevTime_;
  outcome = measure(totalLoaded, elapsed, outcome);
  outcome.kind = TickOutcome::Kind::end;
  ended_ = true;
  return outcome;
}

int64_t PhaseSampler::watchdogDeadline() const {
  // While measuring, startMark_ may be the restart time, so the deadline moves with it.
  if (measuring_) return startMark_ + PHASE_WINDOW_END_MS;
  return phaseStart_ + warmUp_.minimumMs() + PHASE_WINDOW_END_MS;
}

TickOutcome PhaseSampler::measure(int64_t totalLoaded, int64_t elapsed, TickOutcome outcome) {
  const double rate = bytesPerSecond(totalLoaded, elapsed);
  outcome.speed = speedOf(rate);
  outcome.bonus = bonusOf(rate);
  bonusTime_ += bonusAddition(outcome.bonus);
  outcome.bonusTime = bonusTime_;
  prevTime_ = outcome.time;
  if (windowUsedUp(elapsed, bonusTime_)) {
    outcome.kind = TickOutcome::Kind::end;
    ended_ = true;
  } else {
    outcome.kind = TickOutcome::Kind::sample;
  }
  return outcome;
}

}  // namespace com::quorvex::qvxsdk

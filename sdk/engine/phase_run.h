// One run of a transfer phase: its sampler memory and the handling of each value of its
// byte counter, shared by the tasks that deliver values (the subscriber, and the
// watchdog that ends a phase whose counter has stopped changing).
#pragma once

#include <asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <vector>

#include "sdk/engine/phase_sampler.h"
#include "sdk/engine/phase_table.h"
#include "sdk/platform/runtime.h"

namespace com::quorvex::qvxsdk {

class PhaseRun {
 public:
  PhaseRun(Quorvex* engine, const PhaseTable* table, QuorvexServer server, int64_t startMark);

  /// Handles one counter value. `forced`: the watchdog ends the phase with it. The end
  /// steps call the next step from inside this handling.
  asio::awaitable<void> handle(int64_t totalLoaded, bool forced);

  /// Hands the warm-up the counter's value now. The download subscribes only after its
  /// last stream has started: its readings from the stream starts give the warm-up the
  /// rate's history from before.
  void noteCounter();

  const std::shared_ptr<ByteCounter>& counter() const { return counter_; }
  /// False once the test has left the phase's stage (its end, or another task's error).
  bool stageIsOwn() const { return engine_->state->projected() == table_->stage; }
  const PhaseSampler& sampler() const { return sampler_; }

  /// Tasks cancelled at the phase's end: the loss probe and the streams.
  std::vector<Job> transfers;
  /// The watchdog, cancelled at an end that it did not bring about itself.
  Job watchdog;

 private:
  void debugLine(const std::string& rest) const;
  void publishSample(const TickOutcome& tick);
  asio::awaitable<void> end(TickOutcome tick, bool forced);
  asio::awaitable<void> nextStep();

  Quorvex* engine_;
  const PhaseTable* table_;
  QuorvexServer server_;
  std::shared_ptr<ByteCounter> counter_;  // the holder current when the phase began
  PhaseSampler sampler_;
};

/// The subscriber handed to ByteCounter::subscribe: forwards every value to the run.
struct PhaseSubscriber {
  std::shared_ptr<PhaseRun> run;
  asio::awaitable<void> operator()(int64_t totalLoaded) const {
    return run->handle(totalLoaded, false);
  }
};

}  // namespace com::quorvex::qvxsdk

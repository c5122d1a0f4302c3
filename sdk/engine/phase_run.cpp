#include "sdk/engine/phase_run.h"

#include <string>
#include <utility>

#include "sdk/engine/filtered_mean.h"
#include "sdk/engine/quorvex_publish.h"
#include "sdk/engine/warm_up.h"
#include "sdk/platform/services.h"
#include "sdk/records/number_text.h"

namespace com::quorvex::qvxsdk {

PhaseRun::PhaseRun(Quorvex* engine, const PhaseTable* table, QuorvexServer server,
                   int64_t startMark)
    : engine_(engine),
      table_(table),
      server_(std::move(server)),
      counter_(engine->*(table->counter)),
      sampler_(startMark, WarmUp::forPhase(table->warmUpMs, engine->state->value().ping)) {
  sampler_.note(counter_->value(), startMark);
}

void PhaseRun::noteCounter() {
  sampler_.note(counter_->value(), services().clock->monotonicMs());
}

void PhaseRun::debugLine(const std::string& rest) const {
  if (engine_->debug) services().output->line("-- " + std::string(table_->name) + " || " + rest);
}

asio::awaitable<void> PhaseRun::handle(int64_t totalLoaded, bool forced) {
  const int64_t now = services().clock->monotonicMs();
  const TickOutcome tick =
      forced ? sampler_.force(totalLoaded, now) : sampler_.handle(totalLoaded, now);
  if (tick.kind == TickOutcome::Kind::ignore) co_return;
  if (table_->tickLine) {
    debugLine("time: " + numberText(tick.time) + ", prevTime: " + numberText(tick.prevTime) +
              ", totalLoaded: " + std::to_string(totalLoaded));
  }
  switch (tick.kind) {
    case TickOutcome::Kind::restart:
      // A change of its own: the holder hands it (or what was added since) to the
      // subscriber as soon as this handling returns, as the first measured tick.
      counter_->set(0);
      break;
    case TickOutcome::Kind::sample:
      publishSample(tick);
      break;
    case TickOutcome::Kind::end:
      co_await end(tick, forced);
      break;
    default:
      break;
  }
}

void PhaseRun::publishSample(const TickOutcome& tick) {
  debugLine("value: " + numberText(tick.speed) + ", bonus: " + numberText(tick.bonus) +
            ", bonusTime: " + numberText(tick.bonusTime));
  // The copies of the state share this list: the sample goes in once, outside the
  // compare-and-set loop, and changes no state's equality.
  const SampleList samples = engine_->state->value().*(table_->samples);
  samples->push_back(tick.speed);
  double SpeedtestState::*speed = table_->speed;
  const double value = tick.speed;
  publish(*engine_->state, [speed, value](SpeedtestState& next) { next.*speed = value; });
}

asio::awaitable<void> PhaseRun::end(TickOutcome tick, bool forced) {
  StateHolder<SpeedtestState>& state = *engine_->state;
  // A stream may have published an error in this very turn: that error stays final.
  const bool ownStage = stageIsOwn();
  if (ownStage) {
    const int32_t endStage = table_->endStage;
    publish(state, [endStage](SpeedtestState& next) { next.stage = endStage; });
  }
  // After the stage change, so that the interrupted streams end quietly.
  for (Job& transfer : transfers) transfer.cancel();
  if (!forced) watchdog.cancel();
  debugLine("end");

  const SampleList samples = state.value().*(table_->samples);
  const double finalValue = filteredMean(*samples, tick.speed);
  double SpeedtestState::*speed = table_->speed;
  publish(state, [speed, finalValue](SpeedtestState& next) { next.*speed = finalValue; });
  engine_->session.*(table_->recordSpeed) = finalValue;
  engine_->session.*(table_->recordSamples) = listText(*samples);
  if (ownStage) co_await nextStep();
}

asio::awaitable<void> PhaseRun::nextStep() {
  if (table_->uploadFollows && !engine_->noUpload) {
    co_await engine_->upload(server_);
    co_return;
  }
  QuorvexSession record = engine_->session;
  co_await engine_->saveResult(std::move(record));
}

}  // namespace com::quorvex::qvxsdk

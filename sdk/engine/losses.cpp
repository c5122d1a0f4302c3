// The loss measurement beside the download phase: a loss-mode ping series probes the
// test server one probe after another, each result passing through the loss counter; a
// subscriber takes every result that arrives while the stage is the download stage as
// one sample and publishes the share of failed probes. The counter queues each result
// for the subscriber, so no probe is lost or counted twice, and its initial value is no
// sample.
#include <asio/this_coro.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sdk/engine/loss_percentage.h"
#include "sdk/engine/quorvex.h"
#include "sdk/engine/quorvex_publish.h"
#include "sdk/engine/send_pings.h"
#include "sdk/platform/runtime.h"
#include "sdk/platform/services.h"
#include "sdk/records/number_text.h"

namespace com::quorvex::qvxsdk {

namespace {

/// The probe job: one loss-mode series, which repeats itself while the stage is 2.
asio::awaitable<void> probeSeries(QuorvexServer server,
                                  std::shared_ptr<StateHolder<SpeedtestState>> state,
                                  std::shared_ptr<QueuedHolder<int32_t>> lossCounter, bool debug) {
  co_await sendPings(std::move(server), 1, std::move(state), false, false, true,
                     std::move(lossCounter), debug);
}

/// The loss counter's subscriber: the probe results received while the stage is 2.
class LossSubscriber {
 public:
  LossSubscriber(Quorvex* engine, Job probe) : engine_(engine), probe_(std::move(probe)) {}

  /// Before any probe: no sample yet, a share of 0.0 over an empty list.
  void start() {
    if (engine_->state->projected() == STAGE_DOWNLOAD) publishShare();
  }

  asio::awaitable<void> operator()(int32_t value) {
    if (engine_->state->projected() == STAGE_DOWNLOAD) {
      take(value);
      co_return;
    }
    probe_.cancel();
    co_await probe_.join();
    if (engine_->debug) services().output->line("-- losses || end");
  }

 private:
  void take(int32_t value) {
    if (engine_->debug) {
      services().output->line("-- losses || value: " + numberText(value) + ", lossesDetails " +
                              listText(samples_));
    }
    samples_.push_back(value);
    publishShare();
  }

  void publishShare() {
    const double percentage = lossPercentage(samples_);
    publish(*engine_->state, [percentage](SpeedtestState& next) { next.losses = percentage; });
    engine_->session.losses = percentage;
    engine_->session.lossesDetails = listText(samples_);
  }

  Quorvex* engine_;
  Job probe_;
  std::vector<int32_t> samples_;
};

}  // namespace

asio::awaitable<void> Quorvex::losses(QuorvexServer server) {
  if (debug) services().output->line("-- losses || server: " + server.name);
  const Executor executor = co_await asio::this_coro::executor;
  Scope scope(executor);
  // The holder current now: a later reset does not move this run to a new one.
  const std::shared_ptr<QueuedHolder<int32_t>> counter = lossCounter;
  Job probe = scope.launch(probeSeries(server, state, counter, debug));
  LossSubscriber subscriber(this, probe);
  subscriber.start();
  // The probe job first runs when this task waits, inside the subscription: its first
  // result already finds the subscriber's queue.
  co_await counter->subscribe(subscriber);
}

}  // namespace com::quorvex::qvxsdk

// The two transfer phases of a test, download (stage 2) and upload (stage 3): streams
// started one every 300 ms on a shared byte counter, a speed sample per 100-ms tick after
// the warm-up, and the end once the measuring window is used up. The rows of
// PhaseTable hold everything that differs between the two.
#include <asio/this_coro.hpp>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>

#include "sdk/engine/client_factories.h"
#include "sdk/engine/debug_line.h"
#include "sdk/engine/phase_run.h"
#include "sdk/engine/phase_table.h"
#include "sdk/engine/quorvex_publish.h"
#include "sdk/engine/throughput_math.h"
#include "sdk/engine/transfer_stream.h"
#include "sdk/platform/services.h"

namespace com::quorvex::qvxsdk {

const PhaseTable DOWNLOAD_PHASE{
    .name = "download",
    .stage = STAGE_DOWNLOAD,
    .endStage = STAGE_UPLOAD,
    .streams = 6,
    .stream = &downloadStream,
    .chunkSize = 2.0,
    .warmUpMs = 1500,
    .withLosses = true,
    .subscribeLast = true,
    .tickLine = false,
    .uploadFollows = true,
    .counter = &Quorvex::downloadBytes,
    .samples = &SpeedtestState::downloadDetails,
    .speed = &SpeedtestState::download,
    .recordSpeed = &QuorvexSession::download,
    .recordSamples = &QuorvexSession::downloadDetails,
};

const PhaseTable UPLOAD_PHASE{
    .name = "upload",
    .stage = STAGE_UPLOAD,
    .endStage = STAGE_SAVING,
    .streams = 3,
    .stream = &uploadStream,
    .chunkSize = 0.1,
    .warmUpMs = 1000,
    .withLosses = false,
    .subscribeLast = false,
    .tickLine = true,
    .uploadFollows = false,
    .counter = &Quorvex::uploadBytes,
    .samples = &SpeedtestState::uploadDetails,
    .speed = &SpeedtestState::upload,
    .recordSpeed = &QuorvexSession::upload,
    .recordSamples = &QuorvexSession::uploadDetails,
};

namespace {

/// Digits of a stream's ID, which only names it in debug lines.
constexpr int STREAM_ID_DIGITS = 4;

/// The watchdog looks at the clock at least this often, rather than trusting one long
/// sleep to match the clock that the phase measures with.
constexpr int64_t WATCHDOG_RECHECK_MS = 1000;

/// Beyond a transfer's own time limit, so that a stalled request fails first.
constexpr int64_t WATCHDOG_GRACE_MS = 1000;

/// The phase notices its end only on a new counter value. When the counter stops
/// changing while requests keep succeeding (answers with empty bodies), this ends the
/// phase anyway by handing the current count over as a forced last tick. It waits for
/// the window's end (16,000 ms after measuring began, or warm-up + 16,000 ms after the
/// phase's start when the warm-up never ended) plus a transfer's time limit: a request
/// stalled on a silent server has failed by then, and its error ends the test instead
/// of a speed of 0. A phase whose stage was taken away is not ended.
asio::awaitable<void> watchdog(std::shared_ptr<PhaseRun> run) {
  const int64_t beyondWindow = clientTimeLimits().transfer + WATCHDOG_GRACE_MS;
  for (;;) {
    if (run->sampler().ended() || !run->stageIsOwn()) co_return;
    const int64_t left =
        run->sampler().watchdogDeadline() + beyondWindow - services().clock->monotonicMs();
    if (left <= 0) break;
    // The deadline moves when the warm-up ends: look again after the sleep.
    co_await sleepMs(std::min(left, WATCHDOG_RECHECK_MS));
  }
  co_await run->handle(run->counter()->value(), true);
}

/// The subscriber as a task of its own (the upload's monitor).
asio::awaitable<void> monitor(std::shared_ptr<PhaseRun> run) {
  PhaseSubscriber subscriber{run};
  co_await run->counter()->subscribe(subscriber);
}

}  // namespace

asio::awaitable<void> runThroughputPhase(Quorvex* engine, const PhaseTable* table,
                                         QuorvexServer server) {
  const std::string name = table->name;
  if (engine->debug) debugLine("-- " + name + " || server: " + server.name);
  const int32_t stage = table->stage;
  publish(*engine->state, [stage](SpeedtestState& next) { next.stage = stage; });
  auto run = std::make_shared<PhaseRun>(engine, table, server, services().clock->monotonicMs());

  const Executor executor = co_await asio::this_coro::executor;
  Scope children(executor);
  run->watchdog = children.launch(watchdog(run));
  if (table->withLosses) run->transfers.push_back(children.launch(engine->losses(server)));
  if (!table->subscribeLast) children.launch(monitor(run));
  for (int i = 0; i < table->streams; ++i) {
    co_await sleepMs(STREAM_SPACING_MS);
    run->noteCounter();
    std::string streamId = randomDigits(*services().random, STREAM_ID_DIGITS);
    run->transfers.push_back(
        children.launch(table->stream(std::move(streamId), server, table->chunkSize, engine->state,
                                      run->counter(), engine->debug)));
  }
  if (table->subscribeLast) {
    PhaseSubscriber subscriber{run};
    co_await run->counter()->subscribe(subscriber);
  }
  co_await children.join();
}

asio::awaitable<void> Quorvex::download(QuorvexServer server) {
  co_await runThroughputPhase(this, &DOWNLOAD_PHASE, std::move(server));
}

asio::awaitable<void> Quorvex::upload(QuorvexServer server) {
  co_await runThroughputPhase(this, &UPLOAD_PHASE, std::move(server));
}

}  // namespace com::quorvex::qvxsdk

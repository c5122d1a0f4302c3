// The ping phase (stage 1): a five-probe series that publishes the live ping and jitter,
// then the phase's values in the record and the hand-over to the first transfer phase.
#include "sdk/engine/debug_line.h"
#include "sdk/engine/quorvex.h"
#include "sdk/engine/quorvex_publish.h"
#include "sdk/engine/send_pings.h"
#include "sdk/records/number_text.h"
#include "sdk/records/quorvex_error.h"
#include "sdk/records/text_form.h"

namespace com::quorvex::qvxsdk {
namespace {

constexpr int32_t PHASE_PINGS = 5;

void writePings(QuorvexSession& record, const PingsResult& pings, bool debug) {
  if (pings.bestPing > 0) {
    record.jitter = roundTwoDecimals(pings.jitter);
    record.ping = pings.bestPing;
    record.pingDetails = listText(pings.pings);
    return;
  }
  if (debug) debugLine("-- ping || ping failed");
  record.jitter = 0.0;
  record.ping = -1;
  record.pingDetails = "";
}

void publishPhaseValues(StateHolder<SpeedtestState>& state, const QuorvexSession& record) {
  const int32_t ping = record.ping.value_or(-1);
  const double jitter = record.jitter.value_or(0.0);
  publish(state, [ping, jitter](SpeedtestState& next) {
    next.ping = ping;
    next.jitter = jitter;
  });
}

}  // namespace

asio::awaitable<void> Quorvex::ping(QuorvexServer server) {
  const bool debugging = debug;
  if (debugging) debugLine("-- ping || server: " + server.name);
  publish(*state, [](SpeedtestState& next) { next.stage = STAGE_PING; });
  const auto phaseState = state;
  const std::shared_ptr<QueuedHolder<int32_t>> noLossCounter;
  const PingsResult pings = co_await sendPings(server, PHASE_PINGS, phaseState, true, true, false,
                                               noLossCounter, debugging);
  if (debugging) debugLine("-- ping || serverPing: " + toText(pings));
  // Something else moved the stage while the series ran: stop quietly.
  if (state->value().stage != STAGE_PING) co_return;

  QuorvexSession& record = session;
  writePings(record, pings, debugging);
  publishPhaseValues(*state, record);
  if (record.ping.value_or(-1) <= 0) {
    publishError(*state, errorOf(ERROR_PING));
    co_return;
  }
  if (noDownload) {
    co_await upload(server);
  } else {
    co_await download(server);
  }
}

}  // namespace com::quorvex::qvxsdk

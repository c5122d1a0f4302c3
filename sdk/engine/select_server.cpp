// Server selection: the nearest servers from the service, each pinged with a short
// series; the lowest positive best ping wins, the first listed when none answered.
#include "sdk/engine/debug_line.h"
#include "sdk/engine/quorvex.h"
#include "sdk/engine/quorvex_publish.h"
#include "sdk/engine/send_pings.h"
#include "sdk/records/quorvex_error.h"
#include "sdk/records/text_form.h"

namespace com::quorvex::qvxsdk {
namespace {

constexpr int32_t SELECTION_PINGS = 5;

void publishServerSelection(StateHolder<SpeedtestState>& state, int32_t selecting) {
  publish(state, [selecting](SpeedtestState& next) { next.serverSelection = selecting; });
}

void writeRequestedPlace(QuorvexSession& record, const std::optional<std::string>& deviceId,
                         const std::optional<GeoPosition>& geo) {
  if (deviceId) record.deviceID = *deviceId;
  if (geo) {
    record.locationGPS = 1;
    record.locationLatitude = geo->latitude;
    record.locationLongitude = geo->longitude;
  }
}

}  // namespace

asio::awaitable<std::optional<QuorvexServer>> Quorvex::selectServer(
    std::optional<std::string> deviceId, std::optional<GeoPosition> geo,
    std::optional<std::string> nodeId, std::optional<std::string> nodeHost) {
  const bool debugging = debug;
  writeRequestedPlace(session, deviceId, geo);
  const auto servers = co_await getServers(geo, false, nodeId, nodeHost);
  if (!servers) co_return std::nullopt;  // getServers has published its error
  if (debugging) debugLine("-- selectServer || servers: " + toText(*servers));
  co_await reset();
  publishServerSelection(*state, 1);

  QuorvexServer bestServer = servers->front();
  int32_t bestPing = -1;
  bool stopped = false;
  const std::shared_ptr<StateHolder<SpeedtestState>> noState;
  const std::shared_ptr<QueuedHolder<int32_t>> noLossCounter;
  for (const QuorvexServer& server : *servers) {
    // serverSelection back at 0 means someone stopped the selection.
    if (state->value().serverSelection == 0) {
      stopped = true;
      continue;
    }
    const PingsResult pings = co_await sendPings(server, SELECTION_PINGS, noState, false, false,
                                                 false, noLossCounter, debugging);
    if (debugging) debugLine("-- selectServer || serverPing: " + toText(pings));
    // Strictly smaller: on a tie the server listed first stays chosen.
    if (pings.bestPing > 0 && (bestPing == -1 || pings.bestPing < bestPing)) {
      bestServer = server;
      bestPing = pings.bestPing;
    }
  }
  if (stopped) {
    publishError(*state, errorOf(ERROR_STOPPED));
    co_return std::nullopt;
  }
  if (debugging) {
    debugLine("-- selectServer || bestPing: " + std::to_string(bestPing) + ", bestServer " +
              toText(bestServer));
  }
  publishServerSelection(*state, 0);
  co_return bestServer;
}

}  // namespace com::quorvex::qvxsdk

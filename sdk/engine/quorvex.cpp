#include "sdk/engine/quorvex.h"

#include "sdk/engine/debug_line.h"

namespace com::quorvex::qvxsdk {
namespace {

// Lets the transfer callbacks on the client threads read the stage with one atomic load.
int32_t stageOf(const SpeedtestState& state) {
  return state.stage;
}

// The measured fields go back to their defaults; device, key and location stay.
void clearResultFields(QuorvexSession& record) {
  record.startTime = "";
  record.serverID = "";
  record.jitter = 0.0;
  record.ping = -1;
  record.pingDetails = "";
  record.losses = 0.0;
  record.lossesDetails = "";
  record.download = 0.0;
  record.downloadDetails = "";
  record.upload = 0.0;
  record.uploadDetails = "";
}

}  // namespace

SpeedtestState initialState() {
  SpeedtestState state;
  state.downloadDetails = std::make_shared<std::vector<double>>();
  state.uploadDetails = std::make_shared<std::vector<double>>();
  return state;
}

Quorvex::Quorvex()
    : state(std::make_shared<StateHolder<SpeedtestState>>(initialState(), &stageOf)),
      downloadBytes(std::make_shared<ByteCounter>(0)),
      uploadBytes(std::make_shared<ByteCounter>(0)),
      lossCounter(std::make_shared<QueuedHolder<int32_t>>(0)),
      connectionTypeUpdates(std::make_shared<StateHolder<std::string>>(std::string{})) {}

asio::awaitable<void> Quorvex::reset() {
  if (debug) debugLine("-- reset");
  // A plain set, not an update: the state starts over whatever it held.
  state->set(initialState());
  downloadBytes = std::make_shared<ByteCounter>(0);
  uploadBytes = std::make_shared<ByteCounter>(0);
  lossCounter = std::make_shared<QueuedHolder<int32_t>>(0);
  clearResultFields(session);
  co_return;
}

}  // namespace com::quorvex::qvxsdk

// The engine: the one object through which the console drives a test. It owns the API
// settings, the version, the measurement record, the published test state, the byte
// counters, the loss counter, the connection-type holder and three flags.
//
// Every operation is a task of the one event loop and never throws to its caller: a
// failure is published as stage -1 with a QuorvexError (a cancellation of the calling
// task ends an operation by the runtime's cancellation, as every wait does).
#pragma once

#include <asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/engine/geo_position.h"
#include "sdk/platform/state_holder.h"
#include "sdk/records/quorvex_server.h"
#include "sdk/records/quorvex_session.h"
#include "sdk/records/speedtest_state.h"

namespace com::quorvex::qvxsdk {

/// The API paths that requests use unless the command line names others.
inline constexpr std::string_view DEFAULT_SERVERS_PATH = "v1/servers";
inline constexpr std::string_view DEFAULT_RESULT_PATH = "v1/result";

class Quorvex {
 public:
  Quorvex();

  std::string version = "1.9";
  std::string apiKey;
  std::string hostName;
  std::string serversPath{DEFAULT_SERVERS_PATH};
  std::string resultPath{DEFAULT_RESULT_PATH};
  /// The measurement record of the run: every field at its default until the console
  /// sets a fresh one and the steps of a test write it. Never replaced by the engine.
  QuorvexSession session;
  /// The published test state; lives for the whole run (never replaced).
  std::shared_ptr<StateHolder<SpeedtestState>> state;
  std::shared_ptr<ByteCounter> downloadBytes;
  std::shared_ptr<ByteCounter> uploadBytes;
  /// The latest loss-probe result; every result set on it is one sample of the loss
  /// measurement, equal ones included.
  std::shared_ptr<QueuedHolder<int32_t>> lossCounter;
  std::shared_ptr<StateHolder<std::string>> connectionTypeUpdates;
  bool noDownload = false;
  bool noUpload = false;
  bool debug = false;

  /// The nearest servers in the service's order (never empty), or nothing after
  /// publishing error 3100 or 2100.
  asio::awaitable<std::optional<std::vector<QuorvexServer>>> getServers(
      std::optional<GeoPosition> geo, bool nodeAll, std::optional<std::string> nodeId,
      std::optional<std::string> nodeHost);

  /// The server with the lowest positive best ping (the first listed when none
  /// answered), or nothing after publishing an error.
  asio::awaitable<std::optional<QuorvexServer>> selectServer(std::optional<std::string> deviceId,
                                                             std::optional<GeoPosition> geo,
                                                             std::optional<std::string> nodeId,
                                                             std::optional<std::string> nodeHost);

  /// Publishes a fresh initial state, replaces the three counters and clears the
  /// record's result fields.
  asio::awaitable<void> reset();

  /// Runs a whole test; returns only through cancellation of the calling task.
  asio::awaitable<void> runSpeedtest(QuorvexServer server);
  /// Fills the device fields of the record, then follows connection-type changes.
  asio::awaitable<void> getDeviceInfo();
  /// The ping phase (stage 1); hands over to download (or upload with noDownload).
  asio::awaitable<void> ping(QuorvexServer server);
  /// The download phase (stage 2); hands over to upload (or saveResult with noUpload).
  asio::awaitable<void> download(QuorvexServer server);
  /// The upload phase (stage 3); hands over to saveResult.
  asio::awaitable<void> upload(QuorvexServer server);
  /// The loss measurement beside the download phase; ends only by cancellation.
  asio::awaitable<void> losses(QuorvexServer server);
  /// Posts the record and publishes stage 5 with the stored result, or stage -1.
  asio::awaitable<void> saveResult(QuorvexSession record);
};

/// The initial test state: stage 0, everything zero or absent, two new empty lists.
SpeedtestState initialState();

}  // namespace com::quorvex::qvxsdk

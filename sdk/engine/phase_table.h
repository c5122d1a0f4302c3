// What tells the two transfer phases apart. One routine (runThroughputPhase) runs both;
// everything that differs between download and upload is a row of this table.
#pragma once

#include <asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "sdk/engine/quorvex.h"

namespace com::quorvex::qvxsdk {

/// downloadStream or uploadStream.
using TransferStreamFn = asio::awaitable<void> (*)(std::string, QuorvexServer, double,
                                                   std::shared_ptr<StateHolder<SpeedtestState>>,
                                                   std::shared_ptr<ByteCounter>, bool);

struct PhaseTable {
  const char* name;  ///< "download" or "upload", as the debug lines name the phase
  int32_t stage;     ///< the phase's own stage
  int32_t endStage;  ///< published at the end while the stage is still the own one
  int streams;       ///< streams started, one every STREAM_SPACING_MS
  TransferStreamFn stream;
  double chunkSize;    ///< the first chunk of every stream
  int64_t warmUpMs;    ///< values up to this elapsed time only warm up
  bool withLosses;     ///< the loss probe runs beside the phase
  bool subscribeLast;  ///< subscribe in the phase's task after the last stream (else
                       ///< in a monitor child started before the first stream)
  bool tickLine;       ///< a debug line for every new tick
  bool uploadFollows;  ///< the next step is upload unless noUpload (else saveResult)
  std::shared_ptr<ByteCounter> Quorvex::*counter;
  SampleList SpeedtestState::*samples;
  double SpeedtestState::*speed;
  std::optional<double> QuorvexSession::*recordSpeed;
  std::optional<std::string> QuorvexSession::*recordSamples;
};

extern const PhaseTable DOWNLOAD_PHASE;
extern const PhaseTable UPLOAD_PHASE;

/// Runs a phase for `server` on `engine`; returns only through cancellation (the next
/// step runs inside it).
asio::awaitable<void> runThroughputPhase(Quorvex* engine, const PhaseTable* table,
                                         QuorvexServer server);

}  // namespace com::quorvex::qvxsdk

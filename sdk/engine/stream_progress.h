// The progress callback of one chunk request: it adds the body bytes that moved since
// its last call to the phase's byte counter while the test is still in the stream's own
// stage, and cancels its own request once it is not. Runs on the HTTP client's threads,
// once per piece of a few KiB: one stage read, one comparison, one atomic add, one
// assignment, and no allocation.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "sdk/platform/state_holder.h"
#include "sdk/records/speedtest_state.h"

namespace com::quorvex::qvxsdk {

class StreamProgress {
 public:
  StreamProgress(std::shared_ptr<const StateHolder<SpeedtestState>> state,
                 std::shared_ptr<ByteCounter> byteCounter, int32_t ownStage)
      : state_(std::move(state)), byteCounter_(std::move(byteCounter)), ownStage_(ownStage) {}

  /// `total`: the request's body bytes moved so far; `length` is not used. Returns false
  /// to cancel the request when the stage is no longer the stream's own.
  bool operator()(int64_t total, std::optional<int64_t> length) noexcept;

  /// What this request has added so far.
  int64_t lastTotal() const { return lastTotal_; }

 private:
  std::shared_ptr<const StateHolder<SpeedtestState>> state_;
  std::shared_ptr<ByteCounter> byteCounter_;
  int32_t ownStage_;
  int64_t lastTotal_ = 0;
};

}  // namespace com::quorvex::qvxsdk

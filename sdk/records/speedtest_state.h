// The published test state. Changed by copying the current value (a plain C++ copy, which
// hands on the very sample lists) and assigning the replaced fields. The sample lists are
// shared and grow in place; equality compares their contents, so a copy that differs only
// by an appended sample equals the state it was made from.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "sdk/records/quorvex_error.h"
#include "sdk/records/quorvex_result_session.h"
#include "sdk/records/record.h"

namespace com::quorvex::qvxsdk {

inline constexpr int32_t STAGE_ERROR = -1;
inline constexpr int32_t STAGE_IDLE = 0;
inline constexpr int32_t STAGE_PING = 1;
inline constexpr int32_t STAGE_DOWNLOAD = 2;
inline constexpr int32_t STAGE_UPLOAD = 3;
inline constexpr int32_t STAGE_SAVING = 4;
inline constexpr int32_t STAGE_DONE = 5;

/// A shared, growable list of speed samples.
using SampleList = std::shared_ptr<std::vector<double>>;

struct SpeedtestState {
  int32_t stage = 0;
  std::optional<QuorvexError> error;
  int32_t serverSelection = 0;
  int32_t ping = 0;
  double jitter = 0.0;
  double losses = 0.0;
  double download = 0.0;
  SampleList downloadDetails = std::make_shared<std::vector<double>>();
  double upload = 0.0;
  SampleList uploadDetails = std::make_shared<std::vector<double>>();
  std::optional<QuorvexResultSession> result;

  // No defaults: the JSON form always holds all eleven keys.
  static constexpr auto describe() {
    using S = SpeedtestState;
    return recordDescription(
        "SpeedtestState", field("stage", &S::stage), field("error", &S::error),
        field("serverSelection", &S::serverSelection), field("ping", &S::ping),
        field("jitter", &S::jitter), field("losses", &S::losses), field("download", &S::download),
        field("downloadDetails", &S::downloadDetails), field("upload", &S::upload),
        field("uploadDetails", &S::uploadDetails), field("result", &S::result));
  }
  friend bool operator==(const SpeedtestState& a, const SpeedtestState& b) {
    return recordEquals(a, b);
  }
};

}  // namespace com::quorvex::qvxsdk

// The outcome of one ping series. It has no JSON form.
#pragma once

#include <cstdint>
#include <vector>

#include "sdk/records/record.h"

namespace com::quorvex::qvxsdk {

struct PingsResult {
  int32_t bestPing = -1;       ///< smallest positive sample in ms, -1 when none
  std::vector<int32_t> pings;  ///< samples in ms, -1 for a failed probe
  double jitter = 0.0;

  static constexpr auto describe() {
    return recordDescription("PingsResult", field("bestPing", &PingsResult::bestPing),
                             field("pings", &PingsResult::pings),
                             field("jitter", &PingsResult::jitter));
  }
  friend bool operator==(const PingsResult& a, const PingsResult& b) { return recordEquals(a, b); }
};

}  // namespace com::quorvex::qvxsdk

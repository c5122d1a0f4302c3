// The service's answer to the servers request.
#pragma once

#include <string>
#include <vector>

#include "sdk/records/quorvex_server.h"
#include "sdk/records/record.h"

namespace com::quorvex::qvxsdk {

// servers uses field(), so the key is required when read. An empty JSON list gives an empty
// vector.
struct ServersResultData {
  std::vector<QuorvexServer> servers;

  static constexpr auto describe() {
    return recordDescription("ServersResultData", field("servers", &ServersResultData::servers));
  }
  friend bool operator==(const ServersResultData& a, const ServersResultData& b) {
    return recordEquals(a, b);
  }
};

struct ServersResult {
  // success is text, not a boolean, and is required when read.
  std::string success;  ///< successful only when exactly "true"
  ServersResultData data;

  static constexpr auto describe() {
    return recordDescription("ServersResult", field("success", &ServersResult::success),
                             field("data", &ServersResult::data));
  }
  // data compares its servers element by element in order. The same servers listed in another
  // order are unequal.
  friend bool operator==(const ServersResult& a, const ServersResult& b) {
    return recordEquals(a, b);
  }
};

}  // namespace com::quorvex::qvxsdk

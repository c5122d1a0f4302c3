// One test server of the service's list.
#pragma once

#include <string>

#include "sdk/records/record.h"

namespace com::quorvex::qvxsdk {

struct QuorvexServer {
  std::string _id;
  std::string name;
  std::string provider;
  std::string host;
  std::string garbage;  ///< download address
  std::string url;      ///< ping and upload address

  static constexpr auto describe() {
    using S = QuorvexServer;
    return recordDescription("QuorvexServer", field("_id", &S::_id), field("name", &S::name),
                             field("provider", &S::provider), field("host", &S::host),
                             field("garbage", &S::garbage), field("url", &S::url));
  }
  friend bool operator==(const QuorvexServer& a, const QuorvexServer& b) {
    return recordEquals(a, b);
  }
};

}  // namespace com::quorvex::qvxsdk

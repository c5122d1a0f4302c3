// An optional position for the server-list request; nothing in this program builds one.
#pragma once

#include <optional>

namespace com::quorvex::qvxsdk {

struct GeoPosition {
  std::optional<double> latitude;
  std::optional<double> longitude;
};

}  // namespace com::quorvex::qvxsdk

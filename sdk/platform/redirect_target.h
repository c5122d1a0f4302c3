// Where a redirect leads, as libcurl's own following reads it: the Location made absolute
// against the address that was asked, with raw spaces and bytes outside printable ASCII
// percent-encoded. A caller that follows redirects itself then sends what libcurl would.
#pragma once

#include <optional>
#include <string>

namespace com::quorvex::qvxsdk {

/// The address that a redirect from `base` to `location` (a Location value, absolute or
/// relative) leads to, encoded as libcurl 7.88 encodes it when it follows: a space becomes
/// "%20" before the query and "+" after its "?", other bytes outside printable ASCII
/// "%xx"; escapes already there stay. None when it does not parse even so (a space in the
/// host, for one).
std::optional<std::string> redirectTarget(const std::string& base, const std::string& location);

}  // namespace com::quorvex::qvxsdk

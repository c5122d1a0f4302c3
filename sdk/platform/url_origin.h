// The origin of an address (scheme, host and port) as the HTTP client reads it, for
// callers that decide where a request may go: two addresses with the same origin reach
// the same server.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace com::quorvex::qvxsdk {

struct UrlOrigin {
  std::string scheme;  ///< lower case
  std::string host;    ///< lower case; an IPv6 literal with its brackets
  std::string port;    ///< decimal, the scheme's default port when the address names none

  friend bool operator==(const UrlOrigin&, const UrlOrigin&) = default;
};

/// The origin of `url`, read the way the HTTP client reads the addresses it is given;
/// none when the text does not parse as an absolute address with a host.
std::optional<UrlOrigin> urlOrigin(std::string_view url);

}  // namespace com::quorvex::qvxsdk

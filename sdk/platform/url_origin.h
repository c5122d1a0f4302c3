// The origin of an address (scheme, host and port) as the HTTP client reads it, for
// callers that decide where a request may go: two addresses with the same origin reach
// the same server.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace com::quorvex::qvxsdk {

/// The longest address a request goes to. A redirect's Location grows when it is encoded
/// (a raw space or byte outside ASCII becomes three), and libcurl 7.88 over HTTPS stalls
/// on a request head past 128 KiB until the time limit ends the request: half of that
/// leaves the rest of the head ample room. Common servers refuse a request line long
/// before (nginx and Apache past about 8 KiB, Node.js past 16 KiB), so no address that a
/// server means to be reached is lost.
inline constexpr std::size_t MAX_URL_LENGTH = 64 * 1024;

struct UrlOrigin {
  std::string scheme;  ///< lower case
  std::string host;    ///< lower case; an IPv6 literal with its brackets
  std::string port;    ///< decimal, the scheme's default port when the address names none

  friend bool operator==(const UrlOrigin&, const UrlOrigin&) = default;
};

/// The origin of `url`, read the way the HTTP client reads the addresses it is given;
/// none when the text does not parse as an absolute address with a host, or is longer
/// than MAX_URL_LENGTH: no request goes there.
std::optional<UrlOrigin> urlOrigin(std::string_view url);

}  // namespace com::quorvex::qvxsdk

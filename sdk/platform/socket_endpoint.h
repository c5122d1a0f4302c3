// Whether a socket address is the IP address and port that libcurl names as one end of a
// connection (inet_ntop's text, as its prerequest callback gives it): how the connection
// pool finds the socket of a connection.
#pragma once

#include <sys/socket.h>

#include <string_view>

namespace com::quorvex::qvxsdk {

/// True when `address` is an IPv4 or IPv6 socket address whose address is `ip` and whose
/// port is `port`. The addresses are compared as values, not as texts (so "::1" and
/// "0:0:0:0:0:0:0:1" are the same), within one family: an IPv4 text never matches an
/// IPv6 address, not even a mapped one. The scope of an IPv6 address is not compared
/// (libcurl's text does not carry it).
bool isSocketEndpoint(const sockaddr_storage& address, std::string_view ip, int port);

}  // namespace com::quorvex::qvxsdk

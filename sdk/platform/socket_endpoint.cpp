/*
 * Parses libcurl's address text with inet_pton in the socket address's own family and compares the
 * binary values and ports.
 */
#include "sdk/platform/socket_endpoint.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>
#include <string>

namespace com::quorvex::qvxsdk {

bool isSocketEndpoint(const sockaddr_storage& address, std::string_view ip, int port) {
  const std::string text(ip);  // inet_pton wants a terminated string
  if (address.ss_family == AF_INET) {
    const auto& ip4 = reinterpret_cast<const sockaddr_in&>(address);
    in_addr wanted{};
    // A text of the other family makes inet_pton return 0, so it never matches; both addresses are
    // in network order, and only the port is converted.
    return ::inet_pton(AF_INET, text.c_str(), &wanted) == 1 &&
           wanted.s_addr == ip4.sin_addr.s_addr && ntohs(ip4.sin_port) == port;
  }
  if (address.ss_family == AF_INET6) {
    const auto& ip6 = reinterpret_cast<const sockaddr_in6&>(address);
    in6_addr wanted{};
    return ::inet_pton(AF_INET6, text.c_str(), &wanted) == 1 &&
           std::memcmp(&wanted, &ip6.sin6_addr, sizeof wanted) == 0 && ntohs(ip6.sin6_port) == port;
  }
  return false;
}

}  // namespace com::quorvex::qvxsdk

/*
 * Tests isSocketEndpoint, which tells whether a socket address holds a given IP text and port. The
 * helpers build sockaddr_storage values for IPv4, IPv6 and Unix-domain sockets. A table of cases
 * then checks that addresses are compared as values, so zero-padded or upper-case IPv6 text still
 * matches. It also checks mismatches by port or address, mapped addresses against plain IPv4 text,
 * scope suffixes, text that is no address or is empty, and non-IP sockets.
 */
#include "sdk/platform/socket_endpoint.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/un.h>

#include <cstring>
#include <string>

namespace com::quorvex::qvxsdk {
namespace {

sockaddr_storage ipv4(const char* text, int port) {
  sockaddr_storage storage{};
  auto& address = reinterpret_cast<sockaddr_in&>(storage);
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  // inet_pton returns 1 only when the text parsed. The text is streamed so that a bad literal
  // names itself in the failure.
  EXPECT_EQ(::inet_pton(AF_INET, text, &address.sin_addr), 1) << text;
  return storage;
}

sockaddr_storage ipv6(const char* text, int port, uint32_t scope = 0) {
  sockaddr_storage storage{};
  auto& address = reinterpret_cast<sockaddr_in6&>(storage);
  address.sin6_family = AF_INET6;
  address.sin6_port = htons(static_cast<uint16_t>(port));
  // The scope stays 0 unless given. The link-local case sets 2 and still matches plain "fe80::1",
  // so the scope id takes no part in the comparison.
  address.sin6_scope_id = scope;
  EXPECT_EQ(::inet_pton(AF_INET6, text, &address.sin6_addr), 1) << text;
  return storage;
}

sockaddr_storage unixPath(const char* path) {
  sockaddr_storage storage{};
  auto& address = reinterpret_cast<sockaddr_un&>(storage);
  address.sun_family = AF_UNIX;
  // Copies at most sizeof sun_path - 1 bytes, so the zero-initialised storage keeps a terminating
  // null even for a long path.
  std::strncpy(address.sun_path, path, sizeof address.sun_path - 1);
  return storage;
}

TEST(SocketEndpoint, MatchesAddressAndPortAsValues) {
  // The local and the peer end of one connection each, as libcurl names them.
  struct Case {
    const char* what;
    sockaddr_storage address;
    std::string ip;
    int port;
    bool matches;
  };
  const Case cases[] = {
      {"IPv4 local end", ipv4("127.0.0.1", 40'001), "127.0.0.1", 40'001, true},
      {"IPv4 peer end", ipv4("192.0.2.7", 443), "192.0.2.7", 443, true},
      {"IPv4, another port", ipv4("127.0.0.1", 40'001), "127.0.0.1", 40'002, false},
      {"IPv4, another address", ipv4("127.0.0.1", 40'001), "127.0.0.2", 40'001, false},
      {"IPv6 local end", ipv6("::1", 40'001), "::1", 40'001, true},
      {"IPv6 peer end", ipv6("2001:db8::7", 443), "2001:db8::7", 443, true},
      {"IPv6, the same value written out", ipv6("2001:db8::7", 443), "2001:0db8:0:0:0:0:0:7", 443,
       true},
      {"IPv6, upper-case digits", ipv6("2001:db8::a", 443), "2001:DB8::A", 443, true},
      {"IPv6, another port", ipv6("::1", 40'001), "::1", 40'002, false},
      {"IPv6, another address", ipv6("2001:db8::7", 443), "2001:db8::8", 443, false},
      {"IPv6 link-local with a scope", ipv6("fe80::1", 443, 2), "fe80::1", 443, true},
      {"IPv6 mapped IPv4 address", ipv6("::ffff:127.0.0.1", 80), "::ffff:127.0.0.1", 80, true},
      {"IPv4 text for a mapped IPv6 address", ipv6("::ffff:127.0.0.1", 80), "127.0.0.1", 80, false},
      {"IPv6 text for an IPv4 address", ipv4("127.0.0.1", 80), "::ffff:127.0.0.1", 80, false},
      {"a text that is no address", ipv6("::1", 80), "localhost", 80, false},
      {"an empty text", ipv4("0.0.0.0", 80), "", 80, false},
      {"a text with a scope", ipv6("fe80::1", 80, 2), "fe80::1%2", 80, false},
      {"no IP socket", unixPath("/tmp/socket"), "127.0.0.1", 80, false},
  };
  for (const Case& c : cases) {
    // Labels any failure with the case's description, since one loop runs every case.
    SCOPED_TRACE(c.what);
    EXPECT_EQ(isSocketEndpoint(c.address, c.ip, c.port), c.matches);
  }
}

}  // namespace
}  // namespace com::quorvex::qvxsdk

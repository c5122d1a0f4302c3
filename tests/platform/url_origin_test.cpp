// The origin of an address: the part that decides which server a request reaches.
#include "sdk/platform/url_origin.h"

#include <gtest/gtest.h>

#include <string>

namespace com::quorvex::qvxsdk {
namespace {

// Each case pairs an address with what urlOrigin must return: scheme and host lowercased, and a
// port always filled in, the scheme's default when none is written (443 for https, 80 for http).
// An IPv6 host keeps its brackets. In the user-part case, the text before '@' is ignored and the
// host after it is kept.
TEST(UrlOriginTest, ReadsSchemeHostAndPortTheWayTheClientDoes) {
  const struct {
    const char* url;
    // nullopt marks an address with no origin: relative, unparseable or empty.
    std::optional<UrlOrigin> origin;
  } cases[] = {
      {"https://api.example.com/v1/servers", UrlOrigin{"https", "api.example.com", "443"}},
      {"HTTPS://API.Example.COM:443/x", UrlOrigin{"https", "api.example.com", "443"}},
      {"https://127.0.0.1:8443/x?y=1", UrlOrigin{"https", "127.0.0.1", "8443"}},
      {"http://api.example.com/", UrlOrigin{"http", "api.example.com", "80"}},
      {"https://[::1]:8443/", UrlOrigin{"https", "[::1]", "8443"}},
      // The user part does not make the host.
      {"https://api.example.com@evil.example/", UrlOrigin{"https", "evil.example", "443"}},
      {"/relative/path", std::nullopt},
      {"not a url at all", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(urlOrigin(c.url), c.origin) << c.url;
}

TEST(UrlOriginTest, AnAddressTooLongToSendHasNoOrigin) {
  const std::string head = "https://api.example.com/";
  // The head is 24 characters, so padding it with MAX_URL_LENGTH minus 24 letters gives an address
  // exactly at the limit.
  const std::string longest = head + std::string(MAX_URL_LENGTH - head.size(), 'a');
  EXPECT_EQ(urlOrigin(longest), (UrlOrigin{"https", "api.example.com", "443"}));
  // One character past the limit gives no origin, so the limit itself is allowed.
  EXPECT_EQ(urlOrigin(longest + "a"), std::nullopt);
}

}  // namespace
}  // namespace com::quorvex::qvxsdk

// Percent-encoding of paths, path segments and query components.
#include <gtest/gtest.h>

#include "sdk/platform/http_client.h"

namespace com::quorvex::qvxsdk {
namespace {

struct EncodingCase {
  const char* input;
  const char* path;     // encodePath
  const char* segment;  // encodePathSegment
  const char* query;    // encodeQueryComponent
};

TEST(HttpEncoding, EncodesEverythingOutsideTheUnreservedSet) {
  const EncodingCase cases[] = {
      // Slashes stay path separators in a path only.
      {"v1/servers", "v1/servers", "v1%2Fservers", "v1%2Fservers"},
      {"AZaz09-._~", "AZaz09-._~", "AZaz09-._~", "AZaz09-._~"},  // unreserved: untouched
      {"a b", "a%20b", "a%20b", "a%20b"},                        // a space is %20, never "+"
      {"a+b&c=d?e#f", "a%2Bb%26c%3Dd%3Fe%23f", "a%2Bb%26c%3Dd%3Fe%23f", "a%2Bb%26c%3Dd%3Fe%23f"},
      {"100%", "100%25", "100%25", "100%25"},
      // UTF-8 bytes one by one, upper-case hex.
      {"caf\xC3\xA9", "caf%C3%A9", "caf%C3%A9", "caf%C3%A9"},
      // A segment cannot climb out of its place or name another host.
      {"../../x", "../../x", "..%2F..%2Fx", "..%2F..%2Fx"},
      {"@evil.example", "%40evil.example", "%40evil.example", "%40evil.example"},
      {"\x1b]52;c;\x07", "%1B%5D52%3Bc%3B%07", "%1B%5D52%3Bc%3B%07", "%1B%5D52%3Bc%3B%07"},
      {"", "", "", ""},
  };
  for (const EncodingCase& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(encodePath(c.input), c.path);
    EXPECT_EQ(encodePathSegment(c.input), c.segment);
    EXPECT_EQ(encodeQueryComponent(c.input), c.query);
  }
}

}  // namespace
}  // namespace com::quorvex::qvxsdk

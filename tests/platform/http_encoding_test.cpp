// Percent-encoding of paths and query components.
#include <gtest/gtest.h>

#include "sdk/platform/http_client.h"

namespace com::quorvex::qvxsdk {
namespace {

struct EncodingCase {
  const char* input;
  const char* path;   // encodePath
  const char* query;  // encodeQueryComponent
};

TEST(HttpEncoding, EncodesEverythingOutsideTheUnreservedSet) {
  const EncodingCase cases[] = {
      {"v1/servers", "v1/servers", "v1%2Fservers"},  // slashes stay path separators
      {"AZaz09-._~", "AZaz09-._~", "AZaz09-._~"},    // unreserved: untouched
      {"a b", "a%20b", "a%20b"},                     // a space is %20, never "+"
      {"a+b&c=d?e#f", "a%2Bb%26c%3Dd%3Fe%23f", "a%2Bb%26c%3Dd%3Fe%23f"},
      {"100%", "100%25", "100%25"},
      {"caf\xC3\xA9", "caf%C3%A9", "caf%C3%A9"},  // UTF-8 bytes one by one, upper-case hex
      {"", "", ""},
  };
  for (const EncodingCase& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(encodePath(c.input), c.path);
    EXPECT_EQ(encodeQueryComponent(c.input), c.query);
  }
}

}  // namespace
}  // namespace com::quorvex::qvxsdk

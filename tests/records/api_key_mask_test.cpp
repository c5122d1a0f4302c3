#include "sdk/records/api_key_mask.h"

#include <gtest/gtest.h>

namespace com::quorvex::qvxsdk {
namespace {

TEST(ApiKeyMaskTest, RevealsAtMostTheLastFourCharactersOfLongKeys) {
  const struct {
    const char* key;
    const char* masked;
  } cases[] = {
      {"", ""},
      {"a", "****"},
      {"abcdefghijk", "****"},       // 11 characters: nothing shown
      {"abcdefghijkl", "****ijkl"},  // 12 characters: the last four
      {"0123456789abcdef", "****cdef"},
      // Characters, not bytes: 11 characters, 14 bytes, still hidden.
      {"\xC3\xA9\xC3\xA9\xC3\xA9"
       "abcdefgh",
       "****"},
      {"abcdefghij\xC3\xA9\xF0\x9F\x98\x80", "****ij\xC3\xA9\xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) EXPECT_EQ(maskApiKey(c.key), c.masked) << c.key;
}

}  // namespace
}  // namespace com::quorvex::qvxsdk

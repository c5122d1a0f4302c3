#include "sdk/records/utf8.h"

#include <gtest/gtest.h>

namespace com::quorvex::qvxsdk {
namespace {

TEST(RecordsUtf8Test, InvalidSequencesCountAsOneReplacementPerMaximalSubpart) {
  const struct {
    const char* bytes;
    const char* sanitized;
  } cases[] = {
      {"abc", "abc"},
      {"\xC3\xA9", "\xC3\xA9"},                                  // é stays
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},                  // U+1F600 stays
      {"\xFF", "\xEF\xBF\xBD"},                                  // never a lead byte
      {"a\x80z", "a\xEF\xBF\xBDz"},                              // stray continuation byte
      {"\xE2\x82", "\xEF\xBF\xBD"},                              // truncated: one subpart
      {"\xE2\x82z", "\xEF\xBF\xBDz"},                            // cut short by an ASCII byte
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong: two bad bytes
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // encoded surrogate
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // > U+10FFFF
  };
  for (const auto& c : cases) {
    std::string out;
    appendSanitizedUtf8(out, c.bytes);
    EXPECT_EQ(out, c.sanitized) << c.bytes;
    EXPECT_EQ(isValidUtf8(c.bytes), std::string_view(c.bytes) == c.sanitized) << c.bytes;
  }
}

TEST(RecordsUtf8Test, EqualityFollowsUtf16CodeUnits) {
  EXPECT_TRUE(textEquals("abc", "abc"));
  EXPECT_FALSE(textEquals("abc", "abd"));
  EXPECT_FALSE(textEquals("abc", "ABC"));
  EXPECT_FALSE(textEquals("a", "ab"));
  // Two different invalid bytes both read as U+FFFD, so they are the same text, and the
  // same as the replacement character itself.
  EXPECT_TRUE(textEquals("x\xFF", "x\xFE"));
  EXPECT_TRUE(textEquals("\xFF", "\xEF\xBF\xBD"));
  EXPECT_FALSE(textEquals("\xFF", "\xFF\xFF"));
  EXPECT_EQ(textHash("x\xFF"), textHash("x\xFE"));
}

TEST(RecordsUtf8Test, HashRunsOverUtf16CodeUnits) {
  // Hand computed: s[0]*31^(n-1) + ... + s[n-1].
  EXPECT_EQ(textHash(""), 0u);
  EXPECT_EQ(textHash("a"), 97u);
  EXPECT_EQ(textHash("ab"), 97u * 31 + 98);  // 3105
  EXPECT_EQ(textHash("\xC3\xA9"), 0xE9u);    // é is one unit, 233
  EXPECT_EQ(textHash("\xFF"), 0xFFFDu);      // invalid byte = U+FFFD
  // U+1F600 is the surrogate pair D83D DE00: 55357*31 + 56832.
  EXPECT_EQ(textHash("\xF0\x9F\x98\x80"), 1772899u);
}

TEST(RecordsUtf8Test, CountsCodePoints) {
  EXPECT_EQ(codePointCount(""), 0u);
  EXPECT_EQ(codePointCount("h\xC3\xA9llo"), 5u);
  EXPECT_EQ(codePointCount("\xF0\x9F\x98\x80"), 1u);
  EXPECT_EQ(codePointCount("\xE2\x82z"), 2u);
}

}  // namespace
}  // namespace com::quorvex::qvxsdk

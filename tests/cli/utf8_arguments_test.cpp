/*
 * Checks decodeUtf8Argument and decodeArguments. decodeUtf8Argument turns an argument's bytes into
 * UTF-8 text and replaces each invalid part with U+FFFD. decodeArguments applies that to each argv
 * entry after the program name, keeping the order.
 */
#include "cli/utf8_arguments.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string R = "\xef\xbf\xbd";  // U+FFFD

// Each maximal subpart of an ill-formed sequence gives exactly one R. A truncated sequence that
// was valid so far is a single R, even when a valid sequence or ASCII follows it. A byte that can
// never belong to the sequence begun before it gives its own R and is not swallowed by that
// sequence.
TEST(CommandLineUtf8Test, InvalidSequencesBecomeOneReplacementPerMaximalSubpart) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string text;
  } cases[] = {
      {"empty", "", ""},
      {"ASCII", "--server", "--server"},
      {"two-byte", "gr\xc3\xbc\xc3\x9f", "gr\xc3\xbc\xc3\x9f"},
      {"three-byte", "\xe2\x9c\x93", "\xe2\x9c\x93"},
      {"four-byte", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
      {"highest code point", "\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf"},
      {"lone continuation byte", "a\x80z", "a" + R + "z"},
      {"two continuation bytes", "\x80\xbf", R + R},
      {"bytes that start nothing", "\xc0\xc1\xf5\xff", R + R + R + R},
      {"overlong two-byte slash", "\xc0\xaf", R + R},
      {"overlong three-byte", "\xe0\x80\xaf", R + R + R},
      {"overlong four-byte", "\xf0\x80\x80\xaf", R + R + R + R},
      {"surrogate", "\xed\xa0\x80", R + R + R},
      {"above U+10FFFF", "\xf4\x90\x80\x80", R + R + R + R},
      {"truncated two-byte at the end", "ab\xc3", "ab" + R},
      {"truncated three-byte at the end", "\xe2\x9c", R},
      {"truncated four-byte then ASCII", "\xf0\x9f\x98z", R + "z"},
      {"truncated sequence before a valid one", "\xe2\x9c\xc3\xbc", R + "\xc3\xbc"},
      {"invalid second byte is not swallowed", "\xe2(", R + "("},
      {"mixed faults, as in the Unicode example", "\x61\xf1\x80\x80\xe1\x80\xc2\x62\x80\x63",
       "a" + R + R + R + "b" + R + "c"},
  };
  // The case's name labels each failure, so one run reports every mismatching case separately.
  for (const auto& c : cases) EXPECT_EQ(decodeUtf8Argument(c.bytes), c.text) << c.what;
}

TEST(CommandLineUtf8Test, SkipsTheProgramNameAndKeepsTheOrder) {
  const char* argv[] = {"quorvex-cli", "--host", "h\xff", "", nullptr};
  // An argument count of 4 stops before the nullptr. The empty argument stays an empty string in
  // its own place, and the invalid byte becomes R in place.
  EXPECT_EQ(decodeArguments(4, argv), (std::vector<std::string>{"--host", "h" + R, ""}));
  // With only the program name counted, no argument is decoded and the result is empty.
  EXPECT_TRUE(decodeArguments(1, argv).empty());
}

}  // namespace

#include "sdk/records/visible_text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "sdk/records/utf8.h"
#include "tests/support/hostile_texts.h"

namespace com::quorvex::qvxsdk {
namespace {

TEST(VisibleTextTest, HostileTextsShowTheirControlsAsEscapes) {
  const struct {
    std::string text;
    std::string shown;
  } cases[] = {
      {"\x1b[2J", R"(\x1b[2J)"},                                        // clears the screen
      {"\x1b]52;c;cm0gLXJmIH4=\x07", R"(\x1b]52;c;cm0gLXJmIH4=\x07)"},  // OSC 52: clipboard
      {"\x1b]0;owned\x07", R"(\x1b]0;owned\x07)"},                      // OSC 0: window title
      {"\xC2\x9B"
       "31m",
       R"(\u009b31m)"},  // C1 CSI, well-formed
      {"\xC2\x9D"
       "0;t\xC2\x9C",
       R"(\u009d0;t\u009c)"},                                 // C1 OSC ... ST
      {"\x1b[8mhidden", R"(\x1b[8mhidden)"},                  // hidden text
      {"safe\rfake", R"(safe\x0dfake)"},                      // bare CR overwrites
      {std::string("a\0b", 3), R"(a\x00b)"},                  // NUL
      {"del\x7f", R"(del\x7f)"},                              // DEL
      {"two\nlines\tand tab", R"(two\x0alines\x09and tab)"},  // forged line, tab
      {"\x9b"
       "2J",
       R"(\x9b2J)"},  // raw C1 byte, not UTF-8
      {"\xE2\x9B",
       "\xE2"
       R"(\x9b)"},  // truncated sequence
      {"\xC2\xC2\x9B",
       "\xC2"
       R"(\u009b)"},             // bad lead, then C1
      {"\xFF\xA0", "\xFF\xA0"},  // ill-formed, no control
  };
  for (const auto& c : cases) EXPECT_EQ(visibleText(c.text), c.shown) << c.shown;
}

TEST(VisibleTextTest, TextWithoutControlsIsUnchanged) {
  for (const std::string text :
       {"", "Local test server", "203.0.113.7", "[2001:db8::1]:8080", "Zürich / Net AG",
        "\u00A0no-break space", "\u2713 \u00FF\U0001F600", "back\\slash \\x1b stays",
        "\xC3\x28 broken but harmless"}) {
    EXPECT_EQ(visibleText(text), text) << text;
  }
}

TEST(VisibleTextTest, CharactersThatHideOrTurnTextShowAsEscapes) {
  const char32_t escaped[] = {0x061C, 0x200B, 0x200E, 0x200F, 0x202A, 0x202B, 0x202C,
                              0x202D, 0x202E, 0x2060, 0x2061, 0x2062, 0x2063, 0x2064,
                              0x2066, 0x2067, 0x2068, 0x2069, 0xFEFF, 0x2028, 0x2029};
  for (const char32_t c : escaped) {
    std::string text = "a";
    appendUtf8(text, c);
    text += "b";
    char expected[16];
    std::snprintf(expected, sizeof expected, "a\\u%04xb", static_cast<unsigned>(c));
    EXPECT_EQ(visibleText(text), expected) << expected;
  }
}

TEST(VisibleTextTest, NeighboursLettersMarksAndJoinersStay) {
  const char32_t kept[] = {
      0x061B, 0x061D,                  // around the Arabic letter mark
      0x200A, 0x2010,                  // around the zero width space and the marks
      0x200C, 0x200D,                  // the joiners: Persian and Indic words, emoji sequences
      0x2027, 0x202F,                  // around the separators, embeddings and overrides
      0x205F, 0x2065,                  // around the word joiner and invisible operators
      0x206A,                          // after the isolates
      0xFEFE, 0xFF01,                  // around U+FEFF
      0x0301, 0x05D0, 0x0627, 0x0645,  // a combining accent, Hebrew and Arabic letters
      0x00A0, 0x00AD,                  // no-break space, soft hyphen
  };
  for (const char32_t c : kept) {
    std::string text;
    appendUtf8(text, c);
    EXPECT_EQ(visibleText(text), text) << static_cast<unsigned>(c);
  }
}

TEST(VisibleTextTest, HostileTextsFromTheSharedTable) {
  for (const auto& hostile : hostileTexts()) {
    EXPECT_EQ(visibleText(hostile.text), hostile.shown) << hostile.what;
  }
}

}  // namespace
}  // namespace com::quorvex::qvxsdk

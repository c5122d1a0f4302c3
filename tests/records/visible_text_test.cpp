#include "sdk/records/visible_text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "sdk/records/hidden_code_points.h"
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

TEST(VisibleTextTest, CharactersThatShowNothingShowAsEscapes) {
  const struct {
    const char* what;
    std::string text;
    std::string shown;
  } cases[] = {
      {"soft hyphen", "pay\u00ADpal", R"(pay\u00adpal)"},
      {"combining grapheme joiner", "a\u034Fb", R"(a\u034fb)"},
      {"Mongolian vowel separator", "a\u180Eb", R"(a\u180eb)"},
      {"Hangul fillers", "\u115F\u1160\u3164\uFFA0", R"(\u115f\u1160\u3164\uffa0)"},
      {"not yet assigned, ignorable", "a\u2065b", R"(a\u2065b)"},
      {"deprecated format controls", "\u206A\u206B\u206C\u206D\u206E\u206F",
       R"(\u206a\u206b\u206c\u206d\u206e\u206f)"},
      {"interlinear annotation", "a\uFFF9b\uFFFAc\uFFFB", R"(a\ufff9b\ufffac\ufffb)"},
      // Tags spell a hidden "evil" after a visible name; a cancel tag ends them.
      {"tag characters", "name\U000E0001\U000E0065\U000E0076\U000E0069\U000E006C\U000E007F",
       R"(name\U000e0001\U000e0065\U000e0076\U000e0069\U000e006c\U000e007f)"},
      {"variation selectors from 17 on", "a\U000E0100b\U000E01EF", R"(a\U000e0100b\U000e01ef)"},
      {"ignorable, not yet assigned, past the plane's tags", "\U000E0FFF", R"(\U000e0fff)"},
  };
  for (const auto& c : cases) EXPECT_EQ(visibleText(c.text), c.shown) << c.what;
}

/// `c` alone as visibleText writes an escape: "\u" and four digits, "\U" and eight above.
std::string escapeOf(char32_t c) {
  char escape[16];
  if (c > 0xFFFF) {
    std::snprintf(escape, sizeof escape, "\\U%08x", static_cast<unsigned>(c));
  } else {
    std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
  }
  return escape;
}

bool inHiddenTable(char32_t c) {
  for (const CodePointRange& range : hiddenCodePointRanges()) {
    if (c >= range.first && c <= range.last) return true;
  }
  return false;
}

TEST(VisibleTextTest, EveryCodePointOfTheHiddenTableShowsAsAnEscape) {
  const auto ranges = hiddenCodePointRanges();
  ASSERT_FALSE(ranges.empty());
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    ASSERT_LE(ranges[i].first, ranges[i].last) << i;
    if (i > 0) {
      ASSERT_LT(ranges[i - 1].last, ranges[i].first) << i;  // ascending, disjoint
    }
    for (char32_t c = ranges[i].first; c <= ranges[i].last; ++c) {
      std::string text = "a";
      appendUtf8(text, c);
      text += "b";
      ASSERT_EQ(visibleText(text), "a" + escapeOf(c) + "b") << std::hex << static_cast<unsigned>(c);
    }
  }
}

TEST(VisibleTextTest, NeighboursOfTheHiddenTableStay) {
  int checked = 0;
  for (const CodePointRange& range : hiddenCodePointRanges()) {
    for (const char32_t c : {range.first - 1, range.last + 1}) {
      // An edge between two rows, or a separator that is escaped by name.
      if (inHiddenTable(c) || c == 0x2028 || c == 0x2029) continue;
      std::string text;
      appendUtf8(text, c);
      EXPECT_EQ(visibleText(text), text) << std::hex << static_cast<unsigned>(c);
      ++checked;
    }
  }
  EXPECT_GT(checked, 0);
}

TEST(VisibleTextTest, NeighboursLettersMarksAndJoinersStay) {
  const char32_t kept[] = {
      0x061B, 0x061D,                  // around the Arabic letter mark
      0x200A, 0x2010,                  // around the zero width space and the marks
      0x200C, 0x200D,                  // the joiners: Persian and Indic words, emoji sequences
      0xFE00, 0xFE0E, 0xFE0F,          // variation selectors 1-16: text or emoji form
      0x2027, 0x202F,                  // around the separators, embeddings and overrides
      0x205F, 0x2070,                  // around the word joiner, operators and format controls
      0xFEFE, 0xFF01,                  // around U+FEFF
      0x0301, 0x05D0, 0x0627, 0x0645,  // a combining accent, Hebrew and Arabic letters
      0x1100, 0x3131, 0xAC00,          // Hangul letters and a syllable, beside the fillers
      0x00A0,                          // no-break space
  };
  for (const char32_t c : kept) {
    std::string text;
    appendUtf8(text, c);
    EXPECT_EQ(visibleText(text), text) << static_cast<unsigned>(c);
  }
  // An emoji with its presentation selector, and a zero-width-joiner sequence.
  for (const std::string text : {"\u2764\uFE0F", "\U0001F469\u200D\U0001F4BB"}) {
    EXPECT_EQ(visibleText(text), text);
  }
}

TEST(VisibleTextTest, HostileTextsFromTheSharedTable) {
  for (const auto& hostile : hostileTexts()) {
    EXPECT_EQ(visibleText(hostile.text), hostile.shown) << hostile.what;
  }
}

}  // namespace
}  // namespace com::quorvex::qvxsdk

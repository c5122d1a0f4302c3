#include "sdk/records/visible_text.h"

#include <gtest/gtest.h>

#include <string>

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

}  // namespace
}  // namespace com::quorvex::qvxsdk

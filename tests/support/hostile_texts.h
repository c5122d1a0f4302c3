// Texts that a hostile service or test server can send (server names and hosts, the
// stored result's client IP and test ID, failure messages), with the way the console
// shows them and the JSON forms write them, and checks that console output carries no
// control character or character that hides or turns text but the program's own colours,
// redraws, newlines and tabs, and that JSON output carries no control character at all.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/records/hidden_code_points.h"
#include "sdk/records/utf8.h"

struct HostileText {
  const char* what;
  std::string text;
  std::string shown;  // in a text line
  std::string link;   // as the test ID in the result link
  std::string json;   // inside a JSON text's quotes, in every JSON form
};

inline const std::vector<HostileText>& hostileTexts() {
  static const std::vector<HostileText> texts = {
      {"clears the screen", "\x1b[2J", R"(\x1b[2J)", "%1B%5B2J", R"(\u001b[2J)"},
      {"OSC 52 writes the clipboard", "\x1b]52;c;cm0gLXJmIH4=\x07", R"(\x1b]52;c;cm0gLXJmIH4=\x07)",
       "%1B%5D52%3Bc%3Bcm0gLXJmIH4%3D%07", R"(\u001b]52;c;cm0gLXJmIH4=\u0007)"},
      {"OSC 0 sets the title", "\x1b]0;owned\x07", R"(\x1b]0;owned\x07)", "%1B%5D0%3Bowned%07",
       R"(\u001b]0;owned\u0007)"},
      {"C1 CSI",
       "\xC2\x9B"
       "2J",
       R"(\u009b2J)", "%C2%9B2J", R"(\u009b2J)"},
      {"hidden text", "\x1b[8mx", R"(\x1b[8mx)", "%1B%5B8mx", R"(\u001b[8mx)"},
      {"a bare CR", "1.2.3.4\rfake", R"(1.2.3.4\x0dfake)", "1.2.3.4%0Dfake", R"(1.2.3.4\rfake)"},
      {"NUL and DEL", std::string("a\0b\x7f", 4), R"(a\x00b\x7f)", "a%00b%7F", R"(a\u0000b\u007f)"},
      {"a forged line", "x\n- fake", R"(x\x0a- fake)", "x%0A-%20fake", R"(x\n- fake)"},
      {"C1 OSC retitles an 8-bit terminal",
       "\xC2\x9D"
       "2;OWNED\xC2\x9C",
       R"(\u009d2;OWNED\u009c)", "%C2%9D2%3BOWNED%C2%9C", R"(\u009d2;OWNED\u009c)"},
      {"a right-to-left override turns the name around", "evil\u202Etxt.exe",
       R"(evil\u202etxt.exe)", "evil%E2%80%AEtxt.exe", "evil\u202Etxt.exe"},
      {"embeddings, their pop and the isolates", "\u202A\u202B\u202C\u202D\u2066\u2067\u2068\u2069",
       R"(\u202a\u202b\u202c\u202d\u2066\u2067\u2068\u2069)",
       "%E2%80%AA%E2%80%AB%E2%80%AC%E2%80%AD%E2%81%A6%E2%81%A7%E2%81%A8%E2%81%A9",
       "\u202A\u202B\u202C\u202D\u2066\u2067\u2068\u2069"},
      {"direction marks", "\u200E1.2.3.4\u200F\u061C", R"(\u200e1.2.3.4\u200f\u061c)",
       "%E2%80%8E1.2.3.4%E2%80%8F%D8%9C", "\u200E1.2.3.4\u200F\u061C"},
      {"invisible characters", "ex\u200Bam\u2060\u2061\u2062\u2063\u2064ple\uFEFF",
       R"(ex\u200bam\u2060\u2061\u2062\u2063\u2064ple\ufeff)",
       "ex%E2%80%8Bam%E2%81%A0%E2%81%A1%E2%81%A2%E2%81%A3%E2%81%A4ple%EF%BB%BF",
       "ex\u200Bam\u2060\u2061\u2062\u2063\u2064ple\uFEFF"},
      {"line and paragraph separators", "a\u2028b\u2029c", R"(a\u2028b\u2029c)",
       "a%E2%80%A8b%E2%80%A9c", "a\u2028b\u2029c"},
      {"a soft hyphen and a vowel separator hide inside a name", "pay\u00ADpal\u180E.example",
       R"(pay\u00adpal\u180e.example)", "pay%C2%ADpal%E1%A0%8E.example",
       "pay\u00ADpal\u180E.example"},
      {"Hangul fillers print as blanks", "\u115F\u1160\u3164\uFFA0", R"(\u115f\u1160\u3164\uffa0)",
       "%E1%85%9F%E1%85%A0%E3%85%A4%EF%BE%A0", "\u115F\u1160\u3164\uFFA0"},
      {"tags spell a hidden word after a name",
       "name\U000E0001\U000E0065\U000E0076\U000E0069\U000E006C\U000E007F",
       R"(name\U000e0001\U000e0065\U000e0076\U000e0069\U000e006c\U000e007f)",
       "name%F3%A0%80%81%F3%A0%81%A5%F3%A0%81%B6%F3%A0%81%A9%F3%A0%81%AC%F3%A0%81%BF",
       "name\U000E0001\U000E0065\U000E0076\U000E0069\U000E006C\U000E007F"},
      {"a grapheme joiner, format controls, annotations and a late variation selector",
       "a\u034F\u2065\u206A\u206F\uFFF9b\uFFFB\U000E0100c",
       R"(a\u034f\u2065\u206a\u206f\ufff9b\ufffb\U000e0100c)",
       "a%CD%8F%E2%81%A5%E2%81%AA%E2%81%AF%EF%BF%B9b%EF%BF%BB%F3%A0%84%80c",
       "a\u034F\u2065\u206A\u206F\uFFF9b\uFFFB\U000E0100c"},
      // Hebrew and Arabic letters, a combining accent, a Persian word with its non-joiner
      // and an emoji sequence with its joiner: all of them print, and stay.
      {"right-to-left letters, marks and joiners",
       "\u05E9\u05DC\u05D5\u05DD \u0645\u0631\u062D\u0628\u0627 e\u0301 "
       "\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645 \U0001F469\u200D\U0001F4BB",
       "\u05E9\u05DC\u05D5\u05DD \u0645\u0631\u062D\u0628\u0627 e\u0301 "
       "\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645 \U0001F469\u200D\U0001F4BB",
       "%D7%A9%D7%9C%D7%95%D7%9D%20%D9%85%D8%B1%D8%AD%D8%A8%D8%A7%20e%CC%81%20%D9%85%DB%8C%E2%80%"
       "8C%D8%AE%D9%88%D8%A7%D9%87%D9%85%20%F0%9F%91%A9%E2%80%8D%F0%9F%92%BB",
       "\u05E9\u05DC\u05D5\u05DD \u0645\u0631\u062D\u0628\u0627 e\u0301 "
       "\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645 \U0001F469\u200D\U0001F4BB"},
      {"another address", "../../evil.example/x?y#z", "../../evil.example/x?y#z",
       "..%2F..%2Fevil.example%2Fx%3Fy%23z", "../../evil.example/x?y#z"},
      {"user info", "@evil.example", "@evil.example", "%40evil.example", "@evil.example"},
  };
  return texts;
}

/// Characters that print nothing or turn the direction of the text around them: Unicode's
/// default-ignorable and format characters but the joiners and the first variation
/// selectors (the generated table), and the line and paragraph separators.
inline bool hidesOrTurnsText(char32_t c) {
  if (c == 0x2028 || c == 0x2029) return true;
  for (const auto& range : com::quorvex::qvxsdk::hiddenCodePointRanges()) {
    if (c >= range.first && c <= range.last) return true;
  }
  return false;
}

/// The offsets of the characters of `output` that a terminal acts on (C0 controls, DEL,
/// and C1 controls in UTF-8 or as raw bytes outside it) and, with `hidingToo`, of those
/// that hide or turn text; the sequences in `own` are skipped. Empty when there are none.
inline std::string controlsIn(std::string_view output, std::span<const std::string_view> own,
                              bool hidingToo) {
  std::string found;
  for (std::size_t pos = 0; pos < output.size();) {
    bool skipped = false;
    for (const std::string_view sequence : own) {
      if (output.substr(pos, sequence.size()) == sequence) {
        pos += sequence.size();
        skipped = true;
        break;
      }
    }
    if (skipped) continue;
    const auto byte = static_cast<unsigned char>(output[pos]);
    const auto step = com::quorvex::qvxsdk::decodeUtf8(output, pos);
    bool control = byte < 0x20 || byte == 0x7F;
    if (step.valid) {
      control = control || (step.codePoint >= 0x80 && step.codePoint <= 0x9F) ||
                (hidingToo && hidesOrTurnsText(step.codePoint));
    } else {
      for (const char raw : output.substr(pos, step.length)) {
        control = control || (static_cast<unsigned char>(raw) >= 0x80 &&
                              static_cast<unsigned char>(raw) <= 0x9F);
      }
    }
    if (control) found += "control at " + std::to_string(pos) + "; ";
    pos += step.length;
  }
  return found;
}

/// Console output: the foreign control characters and characters that hide or turn text,
/// besides the program's own colour codes, the redraw "\r" ESC "[2K", newlines and tabs.
inline std::string foreignControls(std::string_view output) {
  static constexpr std::array<std::string_view, 7> own = {
      "\x1b[31m", "\x1b[32m", "\x1b[35m", "\x1b[0m", "\r\x1b[2K", "\n", "\t"};
  return controlsIn(output, own, true);
}

/// A JSON document: every control character but the line feeds of the pretty layout (a
/// line feed inside a text is written "\n"). Characters that hide or turn text are
/// written as they are in JSON and do not count.
inline std::string jsonControls(std::string_view json) {
  static constexpr std::array<std::string_view, 1> layout = {"\n"};
  return controlsIn(json, layout, false);
}

// Texts that a hostile service or test server can send (server names and hosts, the
// stored result's client IP and test ID, failure messages), with the way the console
// shows them, and a check that console output carries no control character but the
// program's own colours, redraws, newlines and tabs.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "sdk/records/utf8.h"

struct HostileText {
  const char* what;
  std::string text;
  std::string shown;  // in a text line
  std::string link;   // as the test ID in the result link
};

inline const std::vector<HostileText>& hostileTexts() {
  static const std::vector<HostileText> texts = {
      {"clears the screen", "\x1b[2J", R"(\x1b[2J)", "%1B%5B2J"},
      {"OSC 52 writes the clipboard", "\x1b]52;c;cm0gLXJmIH4=\x07", R"(\x1b]52;c;cm0gLXJmIH4=\x07)",
       "%1B%5D52%3Bc%3Bcm0gLXJmIH4%3D%07"},
      {"OSC 0 sets the title", "\x1b]0;owned\x07", R"(\x1b]0;owned\x07)", "%1B%5D0%3Bowned%07"},
      {"C1 CSI",
       "\xC2\x9B"
       "2J",
       R"(\u009b2J)", "%C2%9B2J"},
      {"hidden text", "\x1b[8mx", R"(\x1b[8mx)", "%1B%5B8mx"},
      {"a bare CR", "1.2.3.4\rfake", R"(1.2.3.4\x0dfake)", "1.2.3.4%0Dfake"},
      {"NUL and DEL", std::string("a\0b\x7f", 4), R"(a\x00b\x7f)", "a%00b%7F"},
      {"a forged line", "x\n- fake", R"(x\x0a- fake)", "x%0A-%20fake"},
      {"another address", "../../evil.example/x?y#z", "../../evil.example/x?y#z",
       "..%2F..%2Fevil.example%2Fx%3Fy%23z"},
      {"user info", "@evil.example", "@evil.example", "%40evil.example"},
  };
  return texts;
}

/// The control characters of `output` that are not part of the program's own texts (its
/// colour codes, the redraw "\r" ESC "[2K", newlines and tabs), by their offsets; empty
/// when there are none. C1 controls count in UTF-8 and as raw bytes outside it.
inline std::string foreignControls(std::string_view output) {
  static const std::string_view own[] = {"\x1b[31m",  "\x1b[32m", "\x1b[35m", "\x1b[0m",
                                         "\r\x1b[2K", "\n",       "\t"};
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
      control = control || (step.codePoint >= 0x80 && step.codePoint <= 0x9F);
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

#include "sdk/records/visible_text.h"

#include "sdk/records/hex_digits.h"
#include "sdk/records/utf8.h"

namespace com::quorvex::qvxsdk {
namespace {

bool isC0OrDel(unsigned char byte) {
  return byte < 0x20 || byte == 0x7F;
}

bool isC1(char32_t value) {
  return value >= 0x80 && value <= 0x9F;
}

// Characters that print nothing, or turn or break the text around them, so that a name
// or an address would read as something else. The joiners U+200C and U+200D stay: they
// shape Persian and Indic words and emoji sequences and move nothing.
bool hidesOrTurns(char32_t value) {
  return value == 0x061C                          // Arabic letter mark
         || value == 0x200B                       // zero width space
         || value == 0x200E || value == 0x200F    // left-to-right and right-to-left marks
         || (value >= 0x202A && value <= 0x202E)  // embeddings, overrides, pop
         || (value >= 0x2060 && value <= 0x2064)  // word joiner, invisible operators
         || (value >= 0x2066 && value <= 0x2069)  // isolates
         || value == 0xFEFF                       // zero width no-break space
         || value == 0x2028 || value == 0x2029;   // line and paragraph separators
}

void appendEscape(std::string& out, const char* prefix, int digits, char32_t value) {
  out += prefix;
  appendHexDigits(out, value, digits);
}

}  // namespace

std::string visibleText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const auto byte = static_cast<unsigned char>(text[pos]);
    if (byte < 0x80) {
      if (isC0OrDel(byte)) {
        appendEscape(out, "\\x", 2, byte);
      } else {
        out += text[pos];
      }
      ++pos;
      continue;
    }
    const Utf8Step step = decodeUtf8(text, pos);
    if (step.valid && (isC1(step.codePoint) || hidesOrTurns(step.codePoint))) {
      appendEscape(out, "\\u", 4, step.codePoint);
    } else if (step.valid) {
      out.append(text.substr(pos, step.length));
    } else {
      // An ill-formed subpart: its bytes 80..9F are C1 controls to an 8-bit terminal.
      for (const char raw : text.substr(pos, step.length)) {
        const auto part = static_cast<unsigned char>(raw);
        if (isC1(part)) {
          appendEscape(out, "\\x", 2, part);
        } else {
          out += raw;
        }
      }
    }
    pos += step.length;
  }
  return out;
}

}  // namespace com::quorvex::qvxsdk

#include "sdk/records/visible_text.h"

#include "sdk/records/utf8.h"

namespace com::quorvex::qvxsdk {
namespace {

bool isC0OrDel(unsigned char byte) {
  return byte < 0x20 || byte == 0x7F;
}

bool isC1(char32_t value) {
  return value >= 0x80 && value <= 0x9F;
}

void appendEscape(std::string& out, const char* prefix, int digits, char32_t value) {
  static constexpr char HEX_DIGITS[] = "0123456789abcdef";
  out += prefix;
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
    out += HEX_DIGITS[(value >> shift) & 0xF];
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
    if (step.valid && isC1(step.codePoint)) {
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

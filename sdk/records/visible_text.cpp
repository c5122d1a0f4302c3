#include "sdk/records/visible_text.h"

#include <algorithm>
#include <bitset>
#include <iterator>
#include <span>

#include "sdk/records/hex_digits.h"
#include "sdk/records/hidden_code_points.h"
#include "sdk/records/utf8.h"

namespace com::quorvex::qvxsdk {
namespace {

bool isC0OrDel(unsigned char byte) {
  return byte < 0x20 || byte == 0x7F;
}

bool isC1(char32_t value) {
  return value >= 0x80 && value <= 0x9F;
}

// The generated table, as one bit per code point for the basic plane (8 KiB, a bit test
// per character of most text) and searched above it.
class HiddenCodePoints {
 public:
  HiddenCodePoints() : ranges_(hiddenCodePointRanges()) {
    for (const CodePointRange& range : ranges_) {
      for (char32_t value = range.first; value <= range.last && value <= 0xFFFF; ++value) {
        basicPlane_.set(value);
      }
    }
  }

  bool contains(char32_t value) const {
    if (value <= 0xFFFF) return basicPlane_[value];
    const auto after = std::upper_bound(
        ranges_.begin(), ranges_.end(), value,
        [](char32_t wanted, const CodePointRange& range) { return wanted < range.first; });
    return after != ranges_.begin() && value <= std::prev(after)->last;
  }

 private:
  std::span<const CodePointRange> ranges_;
  std::bitset<0x10000> basicPlane_;
};

// Characters that print nothing, or turn or break the text around them, so that a name
// or an address would read as something else; the table leaves out what shapes letters
// and emoji and hides nothing (the joiners, the first variation selectors).
bool hidesOrTurns(const HiddenCodePoints& hidden, char32_t value) {
  return value == 0x2028 || value == 0x2029  // line and paragraph separators
         || hidden.contains(value);
}

void appendEscape(std::string& out, const char* prefix, int digits, char32_t value) {
  out += prefix;
  appendHexDigits(out, value, digits);
}

// "\u" and four digits as far as they reach, "\U" and eight beyond.
void appendCodePointEscape(std::string& out, char32_t value) {
  if (value > 0xFFFF) {
    appendEscape(out, "\\U", 8, value);
  } else {
    appendEscape(out, "\\u", 4, value);
  }
}

}  // namespace

std::string visibleText(std::string_view text) {
  static const HiddenCodePoints hidden;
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
    if (step.valid && (isC1(step.codePoint) || hidesOrTurns(hidden, step.codePoint))) {
      appendCodePointEscape(out, step.codePoint);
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

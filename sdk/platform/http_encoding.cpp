/*
 * Percent-encodes URL text byte by byte: ASCII letters, digits and -._~ pass through, every other
 * byte becomes % and two uppercase hex digits, and only encodePath also keeps '/'. So "a b/c"
 * gives "a%20b/c" as a path but "a%20b%2Fc" as a segment or query component.
 */
#include <string>
#include <string_view>

#include "sdk/platform/http_client.h"
#include "sdk/records/hex_digits.h"

namespace com::quorvex::qvxsdk {

namespace {

bool isUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

std::string percentEncoded(std::string_view text, bool keepSlash) {
  std::string out;
  out.reserve(text.size());
  for (const char raw : text) {
    const auto c = static_cast<unsigned char>(raw);
    if (isUnreserved(c) || (keepSlash && c == '/')) {
      out.push_back(raw);
    } else {
      out.push_back('%');
      appendHexDigits(out, c, 2, HexLetters::upper);
    }
  }
  return out;
}

}  // namespace

std::string encodePath(std::string_view path) {
  return percentEncoded(path, true);
}

std::string encodePathSegment(std::string_view segment) {
  return percentEncoded(segment, false);
}

std::string encodeQueryComponent(std::string_view text) {
  return percentEncoded(text, false);
}

}  // namespace com::quorvex::qvxsdk

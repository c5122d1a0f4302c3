#include <string>
#include <string_view>

#include "sdk/platform/http_client.h"

namespace com::quorvex::qvxsdk {

namespace {

bool isUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

std::string percentEncoded(std::string_view text, bool keepSlash) {
  static constexpr char UPPER_HEX_DIGITS[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char raw : text) {
    const auto c = static_cast<unsigned char>(raw);
    if (isUnreserved(c) || (keepSlash && c == '/')) {
      out.push_back(raw);
    } else {
      out.push_back('%');
      out.push_back(UPPER_HEX_DIGITS[c >> 4]);
      out.push_back(UPPER_HEX_DIGITS[c & 0x0F]);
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

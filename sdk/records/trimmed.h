// Trimming of texts read from files and protocol lines.
#pragma once

#include <string_view>

namespace com::quorvex::qvxsdk {

/// `text` without the spaces, tabs, carriage returns and line feeds at either end.
inline std::string_view trimmed(std::string_view text) {
  constexpr std::string_view WHITESPACE = " \t\r\n";
  const auto first = text.find_first_not_of(WHITESPACE);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(WHITESPACE);
  return text.substr(first, last - first + 1);
}

}  // namespace com::quorvex::qvxsdk

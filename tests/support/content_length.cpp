/*
 * Walks a raw request head's header lines for Content-Length, matching the name in any case and
 * parsing the number after leading blanks.
 */
#include "tests/support/content_length.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace com::quorvex::qvxsdk::test {

namespace {

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) ==
                  std::tolower(static_cast<unsigned char>(b));
         });
}

}  // namespace

std::optional<int64_t> contentLengthOf(std::string_view head) {
  constexpr std::string_view NAME = "content-length:";
  // Header lines only: each starts after a CRLF (the first one ends the request line).
  size_t start = head.find("\r\n");
  while (start != std::string_view::npos && start + 2 < head.size()) {
    const size_t end = head.find("\r\n", start + 2);
    // With no further CRLF, end is npos and substr clamps, so the last line runs to the end of the
    // head.
    const std::string_view line = head.substr(start + 2, end - start - 2);
    if (startsWithIgnoringCase(line, NAME)) {
      std::string_view value = line.substr(NAME.size());
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
        value.remove_prefix(1);
      }
      int64_t length = -1;
      // from_chars stops at the first non-digit, so "12 x" gives 12; an empty, overflowing or
      // negative value gives none.
      const auto [rest, error] = std::from_chars(value.data(), value.data() + value.size(), length);
      if (error != std::errc() || length < 0) return std::nullopt;
      // The first matching header decides; later duplicates are never read.
      return length;
    }
    start = end;
  }
  return 0;
}

}  // namespace com::quorvex::qvxsdk::test

/*
 * Counts a key's code points and keeps only the last four after a fixed "****", walking by decoded
 * steps so a multi-byte character is never split.
 */
#include "sdk/records/api_key_mask.h"

#include "sdk/records/utf8.h"

namespace com::quorvex::qvxsdk {
namespace {

constexpr std::size_t SHORTEST_REVEALING_KEY = 12;
constexpr std::size_t REVEALED_CHARACTERS = 4;

}  // namespace

std::string maskApiKey(std::string_view key) {
  if (key.empty()) return "";
  const std::size_t count = codePointCount(key);
  std::string masked = "****";
  if (count < SHORTEST_REVEALING_KEY) return masked;
  std::size_t pos = 0;
  // A key of 15 code points skips 11, each step advancing by the byte length of one decoded
  // character.
  for (std::size_t skipped = 0; skipped < count - REVEALED_CHARACTERS; ++skipped) {
    pos += decodeUtf8(key, pos).length;
  }
  appendSanitizedUtf8(masked, key.substr(pos));
  return masked;
}

}  // namespace com::quorvex::qvxsdk

// UTF-8 helpers. Texts are stored as UTF-8 bytes, but their identity (equality, hash,
// length) is that of their UTF-16 code units. A byte sequence that is not valid UTF-8
// counts, per maximal invalid subpart, as one U+FFFD, the way a decoder with replacement
// reads it; a valid text's bytes and code units therefore compare the same way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace com::quorvex::qvxsdk {

inline constexpr char32_t REPLACEMENT_CHARACTER = 0xFFFD;

/// One decoded step of a UTF-8 text.
struct Utf8Step {
  char32_t codePoint;  ///< REPLACEMENT_CHARACTER when the bytes are invalid
  std::size_t length;  ///< bytes consumed, at least 1
  bool valid;
};

/// Decodes the code point that starts at `pos` (which must be < text.size()). An invalid
/// sequence consumes its maximal subpart: the longest prefix of a well-formed sequence.
Utf8Step decodeUtf8(std::string_view text, std::size_t pos);

/// True when every byte sequence of `text` is well-formed UTF-8.
bool isValidUtf8(std::string_view text);

/// Appends `codePoint` encoded as UTF-8 (surrogates become U+FFFD).
void appendUtf8(std::string& out, char32_t codePoint);

/// Appends `text` with every invalid sequence replaced by U+FFFD.
void appendSanitizedUtf8(std::string& out, std::string_view text);

/// Equality by UTF-16 code units.
bool textEquals(std::string_view a, std::string_view b);

/// s[0]*31^(n-1) + ... + s[n-1] over the UTF-16 code units, wrapping in 32 bits.
std::uint32_t textHash(std::string_view text);

/// The number of code points (invalid subparts counting one each).
std::size_t codePointCount(std::string_view text);

}  // namespace com::quorvex::qvxsdk

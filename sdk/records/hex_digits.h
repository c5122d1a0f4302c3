// Hexadecimal digits for every text the program writes in hex: JSON and visible-text
// escapes, the byte in a reading failure's message, percent-encoding.
#pragma once

#include <cstdint>
#include <string>

namespace com::quorvex::qvxsdk {

enum class HexLetters { lower, upper };

/// Appends the lowest `digits` hexadecimal digits of `value`, most significant first
/// ("\u" escapes take four, a byte two).
inline void appendHexDigits(std::string& out, std::uint32_t value, int digits,
                            HexLetters letters = HexLetters::lower) {
  static constexpr char HEX_DIGITS[] = "0123456789abcdef";
  const char letterShift = letters == HexLetters::upper ? 'a' - 'A' : 0;
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) {
    const char digit = HEX_DIGITS[(value >> shift) & 0xF];
    out += digit >= 'a' ? static_cast<char>(digit - letterShift) : digit;
  }
}

}  // namespace com::quorvex::qvxsdk

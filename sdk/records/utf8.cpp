/*
 * Decodes UTF-8 one step at a time with decodeUtf8, and every other function builds on it.
 * isValidUtf8 and appendSanitizedUtf8 pass over ASCII bytes and decode only multibyte sequences.
 * textEquals compares decoded code points, and textHash splits code points above U+FFFF into
 * surrogate pairs so it hashes UTF-16 code units. codePointCount counts the steps. Each maximal
 * invalid subpart becomes a single U+FFFD, so sanitizing, equality, hashing and counting all treat
 * bad bytes the same way.
 */
#include "sdk/records/utf8.h"

namespace com::quorvex::qvxsdk {
namespace {

constexpr bool inRange(unsigned char byte, unsigned char low, unsigned char high) {
  return byte >= low && byte <= high;
}

// The allowed range of the second byte depends on the lead byte (this excludes overlong
// forms, surrogates and values above U+10FFFF); later bytes are always 80..BF.
struct LeadInfo {
  std::size_t length;
  unsigned char secondLow;
  unsigned char secondHigh;
  char32_t bits;
};

// E0 and ED are tested before the E1..EF range, and F0 and F4 before F1..F3. Otherwise they would
// get the wide 80..BF second-byte range. Leads 80..C1 and F5..FF fall through to length 0.
constexpr LeadInfo leadInfo(unsigned char lead) {
  if (inRange(lead, 0xC2, 0xDF)) return {2, 0x80, 0xBF, char32_t(lead & 0x1Fu)};
  if (lead == 0xE0) return {3, 0xA0, 0xBF, char32_t(lead & 0x0Fu)};
  if (lead == 0xED) return {3, 0x80, 0x9F, char32_t(lead & 0x0Fu)};
  if (inRange(lead, 0xE1, 0xEF)) return {3, 0x80, 0xBF, char32_t(lead & 0x0Fu)};
  if (lead == 0xF0) return {4, 0x90, 0xBF, char32_t(lead & 0x07u)};
  if (lead == 0xF4) return {4, 0x80, 0x8F, char32_t(lead & 0x07u)};
  if (inRange(lead, 0xF1, 0xF3)) return {4, 0x80, 0xBF, char32_t(lead & 0x07u)};
  return {0, 0, 0, 0};
}

// Calls `unit` with each UTF-16 code unit of `text`.
template <class F>
void forEachCodeUnit(std::string_view text, F&& unit) {
  for (std::size_t pos = 0; pos < text.size();) {
    const Utf8Step step = decodeUtf8(text, pos);
    pos += step.length;
    if (step.codePoint < 0x10000) {
      unit(step.codePoint);
    } else {
      // U+1F600 gives offset 0xF600, high unit 0xD800 + 0x3D = 0xD83D and low unit 0xDC00 + 0x200
      // = 0xDE00.
      const char32_t offset = step.codePoint - 0x10000;
      unit(0xD800 + (offset >> 10));
      unit(0xDC00 + (offset & 0x3FF));
    }
  }
}

}  // namespace

Utf8Step decodeUtf8(std::string_view text, std::size_t pos) {
  const auto lead = static_cast<unsigned char>(text[pos]);
  if (lead < 0x80) return {lead, 1, true};
  const LeadInfo info = leadInfo(lead);
  // An invalid lead byte consumes only itself, so the next byte is examined as a new lead.
  if (info.length == 0) return {REPLACEMENT_CHARACTER, 1, false};
  char32_t codePoint = info.bits;
  for (std::size_t i = 1; i < info.length; ++i) {
    // A sequence cut off by the end of the text consumes what is present. "\xE2\x82" at the end
    // gives one U+FFFD of length 2.
    if (pos + i >= text.size()) return {REPLACEMENT_CHARACTER, i, false};
    const auto byte = static_cast<unsigned char>(text[pos + i]);
    const bool ok =
        i == 1 ? inRange(byte, info.secondLow, info.secondHigh) : inRange(byte, 0x80, 0xBF);
    // The offending byte is not consumed, so it starts the next step. E2 41 gives U+FFFD of length
    // 1, then 'A'.
    if (!ok) return {REPLACEMENT_CHARACTER, i, false};
    // Each continuation byte adds its low 6 bits. For E2 82 AC this gives 2, then 0x82, then
    // 0x20AC.
    codePoint = (codePoint << 6) | (byte & 0x3Fu);
  }
  return {codePoint, info.length, true};
}

bool isValidUtf8(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    if (static_cast<unsigned char>(text[pos]) < 0x80) {
      ++pos;
      continue;
    }
    const Utf8Step step = decodeUtf8(text, pos);
    if (!step.valid) return false;
    pos += step.length;
  }
  return true;
}

void appendUtf8(std::string& out, char32_t codePoint) {
  // Surrogates and values above U+10FFFF have no valid UTF-8 form here, so they become U+FFFD.
  if ((codePoint >= 0xD800 && codePoint <= 0xDFFF) || codePoint > 0x10FFFF) {
    codePoint = REPLACEMENT_CHARACTER;
  }
  if (codePoint < 0x80) {
    out += static_cast<char>(codePoint);
  } else if (codePoint < 0x800) {
    out += static_cast<char>(0xC0 | (codePoint >> 6));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else if (codePoint < 0x10000) {
    out += static_cast<char>(0xE0 | (codePoint >> 12));
    out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (codePoint >> 18));
    out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  }
}

// Valid bytes, multibyte ones included, are copied in runs through runStart. Only an invalid
// subpart is replaced, after its preceding run is flushed.
void appendSanitizedUtf8(std::string& out, std::string_view text) {
  std::size_t runStart = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    if (static_cast<unsigned char>(text[pos]) < 0x80) {
      ++pos;
      continue;
    }
    const Utf8Step step = decodeUtf8(text, pos);
    if (!step.valid) {
      out.append(text.substr(runStart, pos - runStart));
      appendUtf8(out, REPLACEMENT_CHARACTER);
      runStart = pos + step.length;
    }
    pos += step.length;
  }
  out.append(text.substr(runStart));
}

bool textEquals(std::string_view a, std::string_view b) {
  if (a == b) return true;
  // Different bytes can only mean the same code units through invalid sequences.
  if (isValidUtf8(a) && isValidUtf8(b)) return false;
  std::size_t posA = 0;
  std::size_t posB = 0;
  // Both sides decode with replacement, so "\xFF" equals the encoded U+FFFD "\xEF\xBF\xBD". That
  // matches hashing, which sees the same code unit for both.
  while (posA < a.size() && posB < b.size()) {
    const Utf8Step stepA = decodeUtf8(a, posA);
    const Utf8Step stepB = decodeUtf8(b, posB);
    if (stepA.codePoint != stepB.codePoint) return false;
    posA += stepA.length;
    posB += stepB.length;
  }
  // A text that is a code-point prefix of the other is unequal.
  return posA == a.size() && posB == b.size();
}

std::uint32_t textHash(std::string_view text) {
  std::uint32_t hash = 0;
  // The hash wraps in 32 bits; "ab" gives 97*31 + 98 = 3105.
  forEachCodeUnit(text, [&hash](char32_t unit) { hash = 31 * hash + unit; });
  return hash;
}

std::size_t codePointCount(std::string_view text) {
  std::size_t count = 0;
  // Every step consumes at least one byte, so the loop ends. Each invalid subpart counts once.
  for (std::size_t pos = 0; pos < text.size(); ++count) pos += decodeUtf8(text, pos).length;
  return count;
}

}  // namespace com::quorvex::qvxsdk

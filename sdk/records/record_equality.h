// Equality derived from a record's description: texts by UTF-16 code units, doubles by
// their 64-bit pattern (every NaN one pattern, so 0.0 != -0.0), lists element by element
// (a shared list also equals itself), absent equal only to absent.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>

#include "sdk/records/record_description.h"
#include "sdk/records/utf8.h"
#include "sdk/records/value_kinds.h"

namespace com::quorvex::qvxsdk {

/// The 64-bit pattern of a double with every NaN mapped to 0x7ff8000000000000.
inline std::uint64_t canonicalBits(double value) {
  if (std::isnan(value)) return 0x7ff8000000000000ULL;
  return std::bit_cast<std::uint64_t>(value);
}

template <DescribedRecord T>
bool recordEquals(const T& a, const T& b);

template <class T>
bool valueEquals(const T& a, const T& b) {
  if constexpr (std::is_same_v<T, std::string>) {
    return textEquals(a, b);
  } else if constexpr (std::is_same_v<T, double>) {
    return canonicalBits(a) == canonicalBits(b);
  } else if constexpr (isOptionalValue<T>) {
    return a.has_value() == b.has_value() && (!a || valueEquals(*a, *b));
  } else if constexpr (isListValue<T>) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (!valueEquals(a[i], b[i])) return false;
    }
    return true;
  } else if constexpr (isSharedListValue<T>) {
    return a == b || valueEquals(sharedListItems(a), sharedListItems(b));
  } else if constexpr (DescribedRecord<T>) {
    return recordEquals(a, b);
  } else {
    static_assert(std::is_same_v<T, int32_t> || std::is_same_v<T, bool>, "unsupported field");
    return a == b;
  }
}

/// All fields equal, in declaration order.
template <DescribedRecord T>
bool recordEquals(const T& a, const T& b) {
  if (&a == &b) return true;
  bool equal = true;
  forEachField<T>(
      [&](const auto& field) { equal = equal && valueEquals(a.*field.member, b.*field.member); });
  return equal;
}

}  // namespace com::quorvex::qvxsdk

// Hash derived from a record's description, in wrapping 32-bit arithmetic: a text hashes
// its UTF-16 code units (s[0]*31^(n-1) + ...), an integer is itself, a double folds its
// canonical 64-bit pattern (bits ^ bits >> 32), a boolean is 1231 or 1237, a list starts
// at 1 and takes h = 31h + element, absent is 0, and a record takes h = hash(f1), then
// h = 31h + hash(fi) for the following fields.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>

#include "sdk/records/record_description.h"
#include "sdk/records/record_equality.h"
#include "sdk/records/utf8.h"
#include "sdk/records/value_kinds.h"

namespace com::quorvex::qvxsdk {

template <class T>
std::uint32_t hashValue(const T& value);

template <class T>
std::uint32_t hashList(const std::vector<T>& items) {
  std::uint32_t hash = 1;
  for (const T& item : items) hash = 31 * hash + hashValue(item);
  return hash;
}

template <class T>
std::uint32_t hashValue(const T& value) {
  if constexpr (std::is_same_v<T, std::string>) {
    return textHash(value);
  } else if constexpr (std::is_same_v<T, int32_t>) {
    return static_cast<std::uint32_t>(value);
  } else if constexpr (std::is_same_v<T, double>) {
    const std::uint64_t bits = canonicalBits(value);
    return static_cast<std::uint32_t>(bits ^ (bits >> 32));
  } else if constexpr (std::is_same_v<T, bool>) {
    return value ? 1231u : 1237u;
  } else if constexpr (isOptionalValue<T>) {
    return value ? hashValue(*value) : 0u;
  } else if constexpr (isListValue<T>) {
    return hashList(value);
  } else if constexpr (isSharedListValue<T>) {
    return hashList(sharedListItems(value));
  } else if constexpr (DescribedRecord<T>) {
    std::uint32_t hash = 0;
    bool first = true;
    forEachField<T>([&](const auto& field) {
      const std::uint32_t fieldHash = hashValue(value.*field.member);
      hash = first ? fieldHash : 31 * hash + fieldHash;
      first = false;
    });
    return hash;
  } else {
    static_assert(unsupportedValue<T>, "unsupported field type");
  }
}

/// The hash of a record (or of any field value), as a signed 32-bit number.
template <class T>
int32_t hashCode(const T& value) {
  return static_cast<int32_t>(hashValue(value));
}

}  // namespace com::quorvex::qvxsdk

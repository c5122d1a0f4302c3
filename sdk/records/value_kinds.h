// Compile-time classification of the value types that a record field may hold.
#pragma once

#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

namespace com::quorvex::qvxsdk {

template <class T>
inline constexpr bool isOptionalValue = false;
template <class T>
inline constexpr bool isOptionalValue<std::optional<T>> = true;

template <class T>
inline constexpr bool isListValue = false;
template <class T>
inline constexpr bool isListValue<std::vector<T>> = true;

/// A shared, growable list: copies of a record hand on the very list.
template <class T>
inline constexpr bool isSharedListValue = false;
template <class T>
inline constexpr bool isSharedListValue<std::shared_ptr<std::vector<T>>> = true;

template <class T>
inline constexpr bool unsupportedValue = false;

/// The elements of a shared list; a missing list reads as empty.
template <class T>
const std::vector<T>& sharedListItems(const std::shared_ptr<std::vector<T>>& list) {
  static const std::vector<T> empty;
  return list ? *list : empty;
}

}  // namespace com::quorvex::qvxsdk

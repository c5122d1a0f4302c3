// The two JSON settings of the system and the failure that reading or writing reports.
#pragma once

#include <stdexcept>
#include <string_view>

namespace com::quorvex::qvxsdk {

/// A failed JSON reading or writing; what() is the message. A failed call produces
/// nothing: no partial record, no partial output.
class JsonException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct JsonSettings {
  /// One entry per line with `indent` per level, ": " after keys; else no whitespace.
  bool prettyPrint = false;
  std::string_view indent = "    ";
  /// Reading accepts unquoted keys and unquoted text tokens (true reads as "true").
  bool isLenient = false;
  /// Reading skips keys that the record does not have, with their values.
  bool ignoreUnknownKeys = false;
  /// Writing includes fields that hold their default.
  bool encodeDefaults = false;
  /// Deepest nesting of objects and arrays that reading accepts, skipped values included.
  int maxDepth = 200;
};

/// The API client's bodies: pretty output, lenient reading, unknown keys skipped.
inline constexpr JsonSettings httpJson{
    .prettyPrint = true, .isLenient = true, .ignoreUnknownKeys = true};

/// Console and debug output: compact. Reading under it is strict JSON. It writes the
/// record's values as they are: a debug line masks the API key before writing.
inline constexpr JsonSettings consoleJson{.prettyPrint = false};

}  // namespace com::quorvex::qvxsdk

// The error that a failing operation publishes in the test state, with the table of
// codes and their fixed messages.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "sdk/records/record.h"

namespace com::quorvex::qvxsdk {

inline constexpr int32_t ERROR_STOPPED = 1100;
inline constexpr int32_t ERROR_NETWORK = 2100;
inline constexpr int32_t ERROR_HTTP_STATUS = 2200;
inline constexpr int32_t ERROR_GET_SERVERS = 3100;
inline constexpr int32_t ERROR_PING = 3200;
inline constexpr int32_t ERROR_SAVE_RESULT = 3300;

struct QuorvexError {
  int32_t code = 0;
  std::string message;
  std::optional<std::string> details;

  // No defaults: the JSON form always holds all three keys.
  static constexpr auto describe() {
    return recordDescription("QuorvexError", field("code", &QuorvexError::code),
                             field("message", &QuorvexError::message),
                             field("details", &QuorvexError::details));
  }
  friend bool operator==(const QuorvexError& a, const QuorvexError& b) {
    return recordEquals(a, b);
  }
};

/// The fixed message of an error code ("Stopped", "Network request error", ...); "" for a
/// code outside the table.
std::string_view errorMessage(int32_t code);

/// The error of `code` with its fixed message and the given details.
QuorvexError errorOf(int32_t code, std::optional<std::string> details = std::nullopt);

}  // namespace com::quorvex::qvxsdk

/*
 * Maps each error code in the table to its fixed message, and builds the published error from a
 * code, that message and optional details.
 */
#include "sdk/records/quorvex_error.h"

#include <utility>

namespace com::quorvex::qvxsdk {

std::string_view errorMessage(int32_t code) {
  switch (code) {
    case ERROR_STOPPED:
      return "Stopped";
    case ERROR_NETWORK:
      return "Network request error";
    case ERROR_HTTP_STATUS:
      return "Http status code incorrect";
    case ERROR_GET_SERVERS:
      return "Get servers failed";
    case ERROR_PING:
      return "Ping failed";
    case ERROR_SAVE_RESULT:
      return "Save result failed";
    // Any other code, 0 included, gets an empty message rather than a failure.
    default:
      return "";
  }
}

QuorvexError errorOf(int32_t code, std::optional<std::string> details) {
  return QuorvexError{code, std::string(errorMessage(code)), std::move(details)};
}

}  // namespace com::quorvex::qvxsdk

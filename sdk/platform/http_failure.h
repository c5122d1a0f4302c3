// The failures of the HTTP client: every libcurl result code and every failure of the
// client's own is turned into a Failure here, in one place, with a message that names
// the host and what failed.
#pragma once

#include <curl/curl.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "sdk/platform/failure.h"

namespace com::quorvex::qvxsdk {

/// What is known about a request when its failure is described.
struct HttpFailureContext {
  std::string url;   // the address as requested, query included
  std::string host;  // host, with ":port" when the address names one
  std::optional<int64_t> timeoutMs;
};

/// The failure of a transfer that libcurl ended with `code`; `detail` is libcurl's error
/// buffer (may be empty).
Failure transferFailure(CURLcode code, const std::string& detail, const HttpFailureContext& ctx);

/// "Request timeout has expired [url=<url>, request_timeout=<ms> ms]".
Failure timeoutFailure(const std::string& url, int64_t timeoutMs);

/// A progress callback returned false.
Failure progressCancelFailure();

/// The kept response body grew past the client's limit.
Failure bodyTooLargeFailure(const std::string& host, int64_t limit);

/// The address text does not parse or names a scheme other than http and https.
Failure invalidUrlFailure(const std::string& url, const std::string& detail);

/// A request on a closed client, or one still running when its client was closed.
Failure closedClientFailure();

/// The failure of a transfer that ran on a connection kept from an earlier request and
/// failed before any byte of the response body arrived (see
/// failedEarlyOnKeptConnection()).
class KeptConnectionFailure : public Failure {
 public:
  explicit KeptConnectionFailure(Failure failure) : Failure(std::move(failure)) {}
};

}  // namespace com::quorvex::qvxsdk

// The frame every request to the service's API follows: a fresh API client, the address
// "https://" + host + "/" + path, the header "X-Api-Key", the client closed as soon as
// the whole answer has arrived, and the body decoded with httpJson whatever the status.
#pragma once

#include <asio/awaitable.hpp>

#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sdk/platform/failure.h"
#include "sdk/platform/state_holder.h"
#include "sdk/records/json.h"
#include "sdk/records/speedtest_state.h"

namespace com::quorvex::qvxsdk {

using QueryParameters = std::vector<std::pair<std::string, std::string>>;

struct ApiRequest {
  std::string method = "GET";
  /// The path setting after the host's "/": slashes stay separators, anything else
  /// that a path does not allow is percent-encoded.
  std::string path;
  /// Names and values, percent-encoded in this order; no query when empty.
  QueryParameters query;
  /// A JSON body, sent as "application/json".
  std::optional<std::string> jsonBody;
};

/// "https://" + host + "/" + the encoded path, then "?" and the encoded query when there
/// is one. The host goes in as given (it may carry a port or be a bracketed IPv6 literal).
std::string apiUrl(std::string_view hostName, const ApiRequest& request);

/// Sends the request on a fresh API client and returns the whole answer body; the client
/// is closed before this returns, whichever way. Failures throw. A GET follows redirects
/// (at most 10, all within the API client's one time limit) to HTTPS addresses only and
/// sends "X-Api-Key" to the API's own origin (scheme, host, port) only; a redirect that
/// is not followed is the answer, like every 3xx answer of a POST.
asio::awaitable<std::string> exchangeWithApi(std::string hostName, std::string apiKey,
                                             ApiRequest request);

/// Fails with "Illegal input: " + the reader's message ("null" when it has none).
[[noreturn]] void failIllegalInput(const std::exception& readerFailure);

/// Decodes an answer body with httpJson; a body that does not decode fails as
/// failIllegalInput says.
template <class T>
T decodeApiAnswer(std::string_view body) {
  try {
    return decodeJson<T>(body, httpJson);
  } catch (const JsonException& failure) {
    failIllegalInput(failure);
  }
}

/// Publishes error 2100 with the failure's message as details.
void publishNetworkError(StateHolder<SpeedtestState>& state, const std::exception_ptr& failure);

}  // namespace com::quorvex::qvxsdk

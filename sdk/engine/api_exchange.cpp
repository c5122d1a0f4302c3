#include "sdk/engine/api_exchange.h"

#include <algorithm>
#include <memory>

#include "sdk/engine/client_factories.h"
#include "sdk/engine/quorvex_publish.h"
#include "sdk/platform/clock.h"
#include "sdk/platform/http_client.h"
#include "sdk/platform/services.h"
#include "sdk/platform/url_origin.h"
#include "sdk/records/quorvex_error.h"

namespace com::quorvex::qvxsdk {
namespace {

constexpr const char* API_KEY_HEADER = "X-Api-Key";

std::string queryText(const QueryParameters& query) {
  std::string text;
  for (const auto& [name, value] : query) {
    if (!text.empty()) text += '&';
    text += encodeQueryComponent(name);
    text += '=';
    text += encodeQueryComponent(value);
  }
  return text;
}

HttpRequest httpRequestOf(std::string_view hostName, const std::string& apiKey,
                          ApiRequest request) {
  HttpRequest http;
  http.method = request.method;
  http.url = apiUrl(hostName, request);
  http.headers.emplace_back(API_KEY_HEADER, apiKey);
  // Redirects are followed here, where the key can be kept from other servers.
  http.followRedirects = false;
  if (request.jsonBody) {
    const auto length = static_cast<int64_t>(request.jsonBody->size());
    http.headers.emplace_back("Content-Type", "application/json");
    http.body = HttpBody{std::make_shared<const std::string>(std::move(*request.jsonBody)), length};
  }
  return http;
}

/// The request of the next hop to `target`: the key goes to the API's own origin only.
HttpRequest redirected(const HttpRequest& sent, const std::string& target,
                       const std::optional<std::string>& key, int64_t timeLeftMs) {
  HttpRequest next = sent;
  next.url = target;
  std::erase_if(next.headers, [](const auto& header) { return header.first == API_KEY_HEADER; });
  if (key) next.headers.emplace_back(API_KEY_HEADER, *key);
  next.timeoutMs = timeLeftMs;
  return next;
}

}  // namespace

std::string apiUrl(std::string_view hostName, const ApiRequest& request) {
  std::string url = "https://";
  url += hostName;
  url += '/';
  url += encodePath(request.path);
  if (!request.query.empty()) {
    url += '?';
    url += queryText(request.query);
  }
  return url;
}

asio::awaitable<std::string> exchangeWithApi(std::string hostName, std::string apiKey,
                                             ApiRequest request) {
  std::unique_ptr<HttpClient> client = getHttpClient();
  HttpRequest http = httpRequestOf(hostName, apiKey, std::move(request));
  const std::optional<UrlOrigin> api = urlOrigin(http.url);
  const bool follows = http.method == "GET" || http.method == "HEAD";
  const int64_t startMs = services().clock->monotonicMs();
  HttpRequest first = http;
  HttpResponse response = co_await client->execute(std::move(first));
  // A redirect is followed over HTTPS only, and the key goes to the API's origin only; a
  // redirect that is not followed is the answer. Together the hops keep to one time
  // limit, as libcurl's own following does.
  for (int hops = 0; follows && response.redirectUrl; ++hops) {
    const std::optional<UrlOrigin> target = urlOrigin(*response.redirectUrl);
    if (!target || target->scheme != "https") break;
    if (hops == MAX_REDIRECTS) {
      throw Failure("HttpException", "Too many redirects from " + hostName + ": Maximum (" +
                                         std::to_string(MAX_REDIRECTS) + ") redirects followed");
    }
    const int64_t spentMs = services().clock->monotonicMs() - startMs;
    const int64_t timeLeftMs = std::max<int64_t>(clientTimeLimits().api - spentMs, 1);
    const std::optional<std::string> key =
        target == api ? std::optional<std::string>(apiKey) : std::nullopt;
    http = redirected(http, *response.redirectUrl, key, timeLeftMs);
    HttpRequest hop = http;
    response = co_await client->execute(std::move(hop));
  }
  // Closed as soon as the whole answer is in, before the caller decodes it; on a failure
  // the destructor closes it.
  client->close();
  co_return std::move(response.body);
}

void failIllegalInput(const std::exception& readerFailure) {
  const std::string_view message = readerFailure.what();
  throw Failure("JsonConvertException",
                "Illegal input: " + std::string(message.empty() ? "null" : message));
}

void publishNetworkError(StateHolder<SpeedtestState>& state, const std::exception_ptr& failure) {
  publishError(state, errorOf(ERROR_NETWORK, failureMessage(failure)));
}

}  // namespace com::quorvex::qvxsdk

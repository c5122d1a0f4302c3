#include "sdk/engine/api_exchange.h"

#include <memory>

#include "sdk/engine/client_factories.h"
#include "sdk/engine/quorvex_publish.h"
#include "sdk/platform/http_client.h"
#include "sdk/records/quorvex_error.h"

namespace com::quorvex::qvxsdk {
namespace {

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
  http.headers.emplace_back("X-Api-Key", apiKey);
  if (request.jsonBody) {
    const auto length = static_cast<int64_t>(request.jsonBody->size());
    http.headers.emplace_back("Content-Type", "application/json");
    http.body = HttpBody{std::make_shared<const std::string>(std::move(*request.jsonBody)), length};
  }
  return http;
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
  // Closed as soon as the whole answer is in, before the caller decodes it; on a failure
  // the destructor closes it.
  HttpResponse response = co_await client->execute(std::move(http));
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

// The server list: GET on the servers path, answered by a ServersResult.
#include <exception>
#include <utility>

#include "sdk/engine/api_exchange.h"
#include "sdk/engine/quorvex.h"
#include "sdk/engine/quorvex_publish.h"
#include "sdk/records/number_text.h"
#include "sdk/records/quorvex_error.h"
#include "sdk/records/servers_result.h"

namespace com::quorvex::qvxsdk {
namespace {

// An absent coordinate still sends its parameter, with the text null, so lat and lng always go as
// a pair.
std::string coordinateText(const std::optional<double>& coordinate) {
  return coordinate ? numberText(*coordinate) : "null";
}

// Each parameter only when it applies, in this order.
QueryParameters serversQuery(const std::optional<GeoPosition>& geo, bool nodeAll,
                             const std::optional<std::string>& nodeId,
                             const std::optional<std::string>& nodeHost) {
  QueryParameters query;
  if (geo) {
    query.emplace_back("lat", coordinateText(geo->latitude));
    query.emplace_back("lng", coordinateText(geo->longitude));
  }
  // False leaves node-all out rather than sending 0.
  if (nodeAll) query.emplace_back("node-all", "1");
  if (nodeId) query.emplace_back("node-id", *nodeId);
  if (nodeHost) query.emplace_back("node-host", *nodeHost);
  return query;
}

// An answer counts only when success is the exact string "true" and the list holds at least one
// server; an empty list fails like a refusal.
bool isSuccessful(const ServersResult& answer) {
  return answer.success == "true" && !answer.data.servers.empty();
}

}  // namespace

asio::awaitable<std::optional<std::vector<QuorvexServer>>> Quorvex::getServers(
    std::optional<GeoPosition> geo, bool nodeAll, std::optional<std::string> nodeId,
    std::optional<std::string> nodeHost) {
  ApiRequest request;
  request.path = serversPath;
  request.query = serversQuery(geo, nodeAll, nodeId, nodeHost);
  // The decoding happens inside the try, so a body that does not decode ends as a network error
  // carrying the reader's message, not as a servers error.
  std::optional<ServersResult> answer;
  std::exception_ptr failure;
  try {
    const std::string body = co_await exchangeWithApi(hostName, apiKey, std::move(request));
    answer = decodeApiAnswer<ServersResult>(body);
  } catch (...) {
    // Every kind of failure, a cancellation of the calling task included.
    failure = std::current_exception();
  }
  if (failure) {
    publishNetworkError(*state, failure);
    co_return std::nullopt;
  }
  // answer is set here, because every path that leaves it empty also sets failure.
  if (!isSuccessful(*answer)) {
    publishError(*state, errorOf(ERROR_GET_SERVERS));
    co_return std::nullopt;
  }
  // Moves the list out of the answer, which is not used again.
  co_return std::move(answer->data.servers);
}

}  // namespace com::quorvex::qvxsdk

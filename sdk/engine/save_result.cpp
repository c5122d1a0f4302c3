// The result upload: POST of the measurement record on the result path, answered by a
// ResultResult; ends the test at stage 5 with the stored result or at stage -1.
#include <exception>
#include <utility>

#include "sdk/engine/api_exchange.h"
#include "sdk/engine/debug_line.h"
#include "sdk/engine/quorvex.h"
#include "sdk/engine/quorvex_publish.h"
#include "sdk/records/api_key_mask.h"
#include "sdk/records/quorvex_error.h"
#include "sdk/records/result_result.h"
#include "sdk/records/text_form.h"

namespace com::quorvex::qvxsdk {
namespace {

// The record as the debug line shows it: compact JSON with the key masked.
std::string maskedConsoleJson(QuorvexSession record) {
  if (record.apiKey) record.apiKey = maskApiKey(*record.apiKey);
  return encodeJson(record, consoleJson);
}

std::string storedResultText(const std::optional<QuorvexResultSession>& session) {
  return session ? toText(*session) : "null";
}

void publishOutcome(StateHolder<SpeedtestState>& state, const ResultResult& answer, bool debug) {
  if (answer.success != "true") {
    publishError(state, errorOf(ERROR_SAVE_RESULT, answer.data.name));
    return;
  }
  if (debug) debugLine("-- saveResult, session: " + storedResultText(answer.data.session));
  publish(state, [&answer](SpeedtestState& next) {
    next.stage = STAGE_DONE;
    next.result = answer.data.session;
  });
}

}  // namespace

asio::awaitable<void> Quorvex::saveResult(QuorvexSession record) {
  if (debug) {
    debugLine("-- saveResult, session: " + toText(record));
    debugLine("-- saveResult, json: " + maskedConsoleJson(record));
  }
  publish(*state, [](SpeedtestState& next) { next.stage = STAGE_SAVING; });
  std::exception_ptr failure;
  try {
    ApiRequest request;
    request.method = "POST";
    request.path = resultPath;
    request.jsonBody = encodeJson(record, httpJson);
    const std::string body = co_await exchangeWithApi(hostName, apiKey, std::move(request));
    if (debug) debugLine("-- saveResult, bodyAsText: " + body);
    const auto answer = decodeApiAnswer<ResultResult>(body);
    publishOutcome(*state, answer, debug);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    if (debug) debugLine(failureText(failure));
    publishNetworkError(*state, failure);
  }
}

}  // namespace com::quorvex::qvxsdk

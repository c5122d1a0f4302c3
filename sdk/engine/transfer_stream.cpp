#include "sdk/engine/transfer_stream.h"

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <utility>

#include "sdk/engine/chunk_size.h"
#include "sdk/engine/client_factories.h"
#include "sdk/engine/quorvex_publish.h"
#include "sdk/engine/request_token.h"
#include "sdk/engine/status_text.h"
#include "sdk/engine/stream_progress.h"
#include "sdk/engine/stream_upload_block.h"
#include "sdk/platform/failure.h"
#include "sdk/platform/services.h"
#include "sdk/records/number_text.h"

namespace com::quorvex::qvxsdk {

namespace {

/// What tells the two streams apart; everything else is shared.
struct StreamFamily {
  int32_t ownStage;
  const char* debugName;
  bool upload;
  std::unique_ptr<HttpClient> (*makeClient)();
};

constexpr StreamFamily DOWNLOAD_FAMILY{STAGE_DOWNLOAD, "-- downloadStream ", false,
                                       &getDownloadClient};
constexpr StreamFamily UPLOAD_FAMILY{STAGE_UPLOAD, "-- uploadStream ", true, &getUploadClient};

/// The arguments of one stream, shared by its chunk requests.
struct Stream {
  const StreamFamily* family;
  std::string id;
  QuorvexServer server;
  std::shared_ptr<StateHolder<SpeedtestState>> state;
  std::shared_ptr<ByteCounter> byteCounter;
  bool debug;

  bool stageIsOwn() const { return state->projected() == family->ownStage; }
  void debugLine(const std::string& rest) const {
    if (debug) services().output->line(family->debugName + id + rest);
  }
};

/// How one chunk request ended: a response status, or a failure.
struct ChunkOutcome {
  int status = 0;
  std::exception_ptr failure;
  /// The connection's round-trip time by the response's end, when the client tells.
  std::optional<int64_t> roundTripUs;
};

int64_t wallMillis() {
  return epochMillis(services().clock->wallNow());
}

/// The token and (upload) the body are made here, before the start time is read.
HttpRequest chunkRequest(const Stream& stream, double chunk) {
  const std::string token = randomDigits(*services().random, CHUNK_TOKEN_DIGITS);
  StreamProgress progress(stream.state, stream.byteCounter, stream.family->ownStage);
  HttpRequest request;
  // The streams measure bytes moved; a body is never kept.
  request.discardBody = true;
  if (!stream.family->upload) {
    request.url = stream.server.garbage + "?cors=true&r=" + token +
                  "&ckSize=" + std::to_string(ckSizeOf(chunk));
    request.onDownloadProgress = std::move(progress);
    return request;
  }
  request.method = "POST";
  request.url = stream.server.url + "?cors=true&r=" + token;
  request.headers.emplace_back("Content-Encoding", "identity");
  request.body = HttpBody{uploadBlock(), uploadBodyBytes(chunk)};
  request.onUploadProgress = std::move(progress);
  return request;
}

/// Sends one chunk request on the stream's client (made at the stream's first request)
/// and waits for its whole response.
asio::awaitable<ChunkOutcome> sendOnce(std::unique_ptr<HttpClient> (*makeClient)(),
                                       std::unique_ptr<HttpClient>& client, HttpRequest request) {
  ChunkOutcome outcome;
  try {
    if (!client) client = makeClient();
    const HttpResponse response = co_await client->execute(std::move(request));
    outcome.status = response.status;
    outcome.roundTripUs = response.roundTripUs;
  } catch (...) {
    outcome.failure = std::current_exception();
  }
  co_return outcome;
}

/// A request that failed on the stream's kept connection before any byte of its answer's
/// body came (its head may have) is sent once more on a fresh client, which the stream
/// then keeps: a connection that a fresh one would have replaced must not fail the test.
/// The client drops a connection with bytes left after an answer, but bytes that arrive
/// after that check (a server that pads its answers, late) or a close that crosses the
/// next request are only seen by that request. Not retried: a second failure, a failure
/// on a fresh connection, a whole-request time-out (a silent server must end the test
/// within the same limit as ever), a cancellation, and anything once the stage has moved
/// on. What still slips through: leftovers that arrive after the checks and read as a
/// whole valid answer are taken as the next request's answer, and a failure after body
/// bytes came.
asio::awaitable<ChunkOutcome> sendChunk(const Stream& stream, std::unique_ptr<HttpClient>& client,
                                        HttpRequest request) {
  HttpRequest again = request;
  ChunkOutcome outcome = co_await sendOnce(stream.family->makeClient, client, std::move(request));
  const std::exception_ptr& failure = outcome.failure;
  if (!failure || !failedEarlyOnKeptConnection(failure) || isRequestTimeout(failure) ||
      isCancellation(failure) || !stream.stageIsOwn()) {
    co_return outcome;
  }
  client.reset();  // closes the kept connection
  co_return co_await sendOnce(stream.family->makeClient, client, std::move(again));
}

/// A failure ends the stream; it fails the test only while the stage is the stream's.
void onFailure(const Stream& stream, const std::exception_ptr& failure) {
  if (!stream.stageIsOwn()) return;
  const std::optional<std::string> message = failureMessage(failure);
  stream.debugLine(" || stream failed, status: " + message.value_or("null"));
  publishError(*stream.state, errorOf(ERROR_NETWORK, message));
}

/// Steps after the response: the next chunk size, or nothing when the stream ends. The
/// stream's chunk rule follows the round trip of its connection as TCP last measured it.
std::optional<double> afterChunk(const Stream& stream, double chunk, int64_t start,
                                 const ChunkOutcome& outcome, ChunkRule& rule) {
  if (outcome.failure) {
    onFailure(stream, outcome.failure);
    return std::nullopt;
  }
  if (!stream.stageIsOwn()) return std::nullopt;
  if (outcome.status != 200) {
    const std::string status = statusText(outcome.status);
    stream.debugLine(" || stream failed, status: " + status);
    publishError(*stream.state, errorOf(ERROR_HTTP_STATUS, status));
    return std::nullopt;
  }
  if (outcome.roundTripUs) rule = ChunkRule::forRoundTrip(*outcome.roundTripUs / 1000);
  const int32_t timeRounded = chunkTimeRounded(wallMillis() - start, rule);
  const double next = nextChunkSize(chunk, timeRounded, rule);
  if (stream.family->upload) {
    stream.debugLine(" || stream finished, timeRounded: " + numberText(timeRounded) +
                     ", nextChunkSize: " + numberText(next));
  } else {
    stream.debugLine(", next chunk: " + numberText(next) + " || stream finished");
  }
  return next;
}

/// The chunk requests of a stream share one client, so they run one after another on the
/// same kept-alive connection: a fresh connection per request would put a handshake and a
/// slow start into every timed request. The client is made with the first request and
/// closed (its connection with it) when the stream ends, however it ends.
asio::awaitable<void> runStream(Stream stream, double chunk) {
  std::unique_ptr<HttpClient> client;
  ChunkRule rule;
  while (stream.stageIsOwn()) {
    stream.debugLine("");
    HttpRequest request = chunkRequest(stream, chunk);
    const int64_t start = wallMillis();
    const ChunkOutcome outcome = co_await sendChunk(stream, client, std::move(request));
    const std::optional<double> next = afterChunk(stream, chunk, start, outcome, rule);
    if (!next) co_return;
    chunk = *next;
  }
}

}  // namespace

asio::awaitable<void> downloadStream(std::string streamId, QuorvexServer server, double chunkSize,
                                     std::shared_ptr<StateHolder<SpeedtestState>> state,
                                     std::shared_ptr<ByteCounter> byteCounter, bool debug) {
  Stream stream{&DOWNLOAD_FAMILY, std::move(streamId),    std::move(server),
                std::move(state), std::move(byteCounter), debug};
  co_await runStream(std::move(stream), chunkSize);
}

asio::awaitable<void> uploadStream(std::string streamId, QuorvexServer server, double chunkSize,
                                   std::shared_ptr<StateHolder<SpeedtestState>> state,
                                   std::shared_ptr<ByteCounter> byteCounter, bool debug) {
  Stream stream{&UPLOAD_FAMILY,   std::move(streamId),    std::move(server),
                std::move(state), std::move(byteCounter), debug};
  co_await runStream(std::move(stream), chunkSize);
}

}  // namespace com::quorvex::qvxsdk

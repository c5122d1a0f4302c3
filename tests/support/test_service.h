// The local test service: a real HTTPS (and plain HTTP) server on 127.0.0.1 that plays
// both the Quorvex API and a test server, for tests and for running the program by hand.
//
// - The API: GET "/" + serversPath answers a server list that points at this service
//   itself; POST "/" + resultPath answers a stored result. Every answer can be scripted
//   per test (status, body, delay, a connection dropped or stalled mid-body).
// - The test server: GET PING_UPLOAD_PATH answers after a small delay (ping); POST on it
//   reads and discards the body (upload); GET GARBAGE_PATH streams "ckSize" MiB
//   (download), never held in memory.
// - Any other method and path can be scripted too; unscripted ones answer 404.
// - Every request is logged (method, path, query in order, headers, body digest) for
//   assertions. Delays and stalls end at once when the service stops, so tests always
//   end.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "sdk/records/quorvex_server.h"
#include "tests/support/test_certificates.h"

namespace httplib {
class Server;
class SSLServer;
struct Request;
struct Response;
class DataSink;
}  // namespace httplib

namespace com::quorvex::qvxsdk::test {

using NameValues = std::vector<std::pair<std::string, std::string>>;

inline constexpr const char* PING_UPLOAD_PATH = "/speedtest/empty";
inline constexpr const char* GARBAGE_PATH = "/speedtest/garbage";

/// One scripted answer.
struct Answer {
  int status = 200;
  std::string body;
  std::string contentType = "application/json";
  NameValues headers;
  /// Waits this long before answering at all.
  int64_t delayMs = 0;
  /// Sends `body` repeated over and over up to this many bytes (a large body without a
  /// large string).
  std::optional<int64_t> repeatBodyTo;
  /// Sends the body without a length (chunked).
  bool chunked = false;
  /// Announces the whole body, sends only this many bytes of it and closes the
  /// connection.
  std::optional<int64_t> dropAfterBytes;
  /// Announces the whole body, sends this many bytes of it and then sends nothing more
  /// until the service stops.
  std::optional<int64_t> stallAfterBytes;

  // Builders, for one-line answers in tests.
  Answer& withStatus(int code) {
    status = code;
    return *this;
  }
  Answer& withBody(std::string text, std::string type = "application/json") {
    body = std::move(text);
    contentType = std::move(type);
    return *this;
  }
  Answer& withHeader(std::string name, std::string value) {
    headers.emplace_back(std::move(name), std::move(value));
    return *this;
  }
  Answer& withDelay(int64_t ms) {
    delayMs = ms;
    return *this;
  }
  Answer& repeatedTo(int64_t bytes) {
    repeatBodyTo = bytes;
    return *this;
  }
  Answer& asChunked() {
    chunked = true;
    return *this;
  }
  Answer& droppedAfter(int64_t bytes) {
    dropAfterBytes = bytes;
    return *this;
  }
  Answer& stalledAfter(int64_t bytes) {
    stallAfterBytes = bytes;
    return *this;
  }
};

/// One request as the service received it.
struct RecordedRequest {
  std::string scheme;  // "https" or "http"
  std::string method;
  std::string path;    // without the query
  std::string target;  // path and query as sent
  NameValues query;    // decoded, in the order sent
  NameValues headers;
  std::string body;  // the first LOGGED_BODY_LIMIT bytes
  int64_t bodyLength = 0;
  std::string bodySha256;  // hex digest of the whole body
  int remotePort = 0;

  static constexpr size_t LOGGED_BODY_LIMIT = 1 << 20;

  /// The first header of that name (any case), or none.
  std::optional<std::string> header(std::string_view name) const;
  /// The first query value of that name, or none.
  std::optional<std::string> queryValue(std::string_view name) const;
};

struct TestServiceOptions {
  std::string serversPath = "v1/servers";
  std::string resultPath = "v1/result";
  /// Delay of the ping answer, so that loopback pings are not 0 ms.
  int64_t pingDelayMs = 3;
  /// The default server list gives plain http:// addresses instead of https://.
  bool plainTestServer = false;
  /// The certificate of the HTTPS server.
  ServerCertificate certificate = ServerCertificate::valid;
};

class TestService {
 public:
  /// Creates the certificates and starts both servers. Throws std::runtime_error.
  explicit TestService(TestServiceOptions options = {});
  ~TestService();
  TestService(const TestService&) = delete;
  TestService& operator=(const TestService&) = delete;

  /// Ends every delay and stall and stops both servers (connections that clients still
  /// keep open end within about a second). Idempotent. The certificates' directory goes
  /// with the object.
  void stop();

  int httpsPort() const { return httpsPort_; }
  int httpPort() const { return httpPort_; }
  /// "127.0.0.1:<https port>": the engine's API host.
  std::string apiHost() const;
  /// "https://127.0.0.1:<port>" or "http://127.0.0.1:<port>".
  std::string baseUrl(bool https) const;
  /// The CA file that a client must trust.
  const std::string& caFile() const { return certificates_.caFile(); }
  const TestServiceOptions& options() const { return options_; }

  /// The one server of the default list: this service.
  QuorvexServer ownServer() const;
  /// The server list answered by default: one server, this service.
  std::string defaultServersBody() const;
  /// A successful server list answer with these servers.
  static std::string serversBody(const std::vector<QuorvexServer>& servers);
  /// The stored result answered by default.
  static std::string defaultResultBody();

  /// Answers every later request of that method and path with `answer`.
  void setAnswer(std::string method, std::string path, Answer answer);
  /// Answers the next request of that method and path with `answer` (before any
  /// standing answer); several queue up in order.
  void queueAnswer(std::string method, std::string path, Answer answer);
  void answerServers(Answer answer);
  void answerResult(Answer answer);
  /// Back to the default answers.
  void clearAnswers();

  std::vector<RecordedRequest> requests() const;
  /// How many requests have been logged, without copying the log.
  size_t requestCount() const;
  std::vector<RecordedRequest> requestsTo(std::string_view path) const;
  void clearRequests();
  /// Waits until at least `count` requests have been logged. False on time-out.
  bool waitForRequests(size_t count, std::chrono::milliseconds timeout) const;
  /// Connections accepted by both servers so far.
  int64_t acceptedConnections() const;

 private:
  class CountingPool;

  void configure(httplib::Server& server, const std::string& scheme);
  void handle(const std::string& scheme, const httplib::Request& request,
              httplib::Response& response, RecordedRequest record);
  std::optional<Answer> scriptedAnswer(const std::string& method, const std::string& path);
  void answerDefault(const RecordedRequest& record, httplib::Response& response);
  void respond(const Answer& answer, httplib::Response& response);
  void streamGarbage(int64_t length, httplib::Response& response);
  bool provide(std::shared_ptr<Answer> answer, size_t offset, size_t length,
               httplib::DataSink& sink);
  void log(RecordedRequest record);
  /// Sleeps up to `ms`, less when the service stops. False when it stopped.
  bool pause(int64_t ms);
  void waitUntilStopped();

  TestServiceOptions options_;
  TestCertificates certificates_;
  std::unique_ptr<httplib::SSLServer> https_;
  std::unique_ptr<httplib::Server> http_;
  int httpsPort_ = 0;
  int httpPort_ = 0;
  std::vector<std::thread> listeners_;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool stopping_ = false;
  std::map<std::pair<std::string, std::string>, Answer> standing_;
  std::map<std::pair<std::string, std::string>, std::deque<Answer>> queued_;
  std::vector<RecordedRequest> log_;
  std::shared_ptr<std::atomic<int64_t>> accepted_;
};

}  // namespace com::quorvex::qvxsdk::test

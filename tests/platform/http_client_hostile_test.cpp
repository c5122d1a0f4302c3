// The HTTP client against a server that misbehaves at the byte level: every hostile
// answer ends in a response or a failure that names what went wrong, bounded in time.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>

#include "sdk/platform/failure.h"
#include "sdk/platform/http_client.h"
#include "tests/support/raw_http_server.h"
#include "tests/support/run_awaitable.h"

namespace com::quorvex::qvxsdk::test {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int64_t MIB = 1024 * 1024;

struct HostileCase {
  const char* name;
  RawBehaviour behaviour;
  std::optional<int64_t> timeLimitMs = std::nullopt;
  int64_t maxBodyBytes = 64 * MIB;
  bool discardBody = false;
  /// A POST body of this many bytes; 0 sends a GET.
  int64_t uploadBytes = 0;
  /// Requests sent one after another on the same client, each expecting the same.
  int calls = 1;
  /// The expected response; 0 when a failure is expected instead.
  int status = 0;
  int64_t bodyBytes = 0;
  /// Connections the server accepted over all calls, when the case pins it.
  std::optional<int64_t> connections = std::nullopt;
  /// The expected failure; "{host}" and "{url}" stand for the server's host and the
  /// request's address.
  const char* failureType = "";
  const char* failureMessage = "";
};

void PrintTo(const HostileCase& c, std::ostream* out) {
  *out << c.name;
}

const HostileCase HOSTILE_CASES[] = {
    // A reset in the middle of a download stream breaks the call.
    {.name = "ResetMidBody",
     .behaviour = RawBehaviour::resetMidBody,
     .discardBody = true,
     .failureType = "HttpException",
     .failureMessage = "Connection to {host} broke off: Recv failure: Connection reset by peer"},
    // A body that never comes is ended by the time limit, not waited for.
    {.name = "StallAfterHeaders",
     .behaviour = RawBehaviour::stallAfterHeaders,
     .timeLimitMs = 300,
     .failureType = "HttpRequestTimeoutException",
     .failureMessage = "Request timeout has expired [url={url}, request_timeout=300 ms]"},
    // Bytes past the announced length are not body.
    {.name = "MoreThanContentLength",
     .behaviour = RawBehaviour::moreThanContentLength,
     .status = 200,
     .bodyBytes = 1000},
    // An endless kept body stops at the memory limit.
    {.name = "EndlessChunkedKept",
     .behaviour = RawBehaviour::endlessChunked,
     .maxBodyBytes = 100000,
     .failureType = "HttpException",
     .failureMessage = "Response body from {host} is larger than the limit of 100000 bytes"},
    // An endless discarded body (a download stream) stops at the time limit.
    {.name = "EndlessChunkedDiscarded",
     .behaviour = RawBehaviour::endlessChunked,
     .timeLimitMs = 300,
     .discardBody = true,
     .failureType = "HttpRequestTimeoutException",
     .failureMessage = "Request timeout has expired [url={url}, request_timeout=300 ms]"},
    // 1xx answers before the real one are skipped, and the connection stays usable.
    {.name = "InformationalFirst",
     .behaviour = RawBehaviour::informationalFirst,
     .calls = 2,
     .status = 200,
     .bodyBytes = MIB,
     .connections = 1},
    // The same after an upload whose body the server reads in full.
    {.name = "InformationalFirstAfterUpload",
     .behaviour = RawBehaviour::informationalFirst,
     .uploadBytes = 3 * MIB,
     .calls = 2,
     .status = 200,
     .bodyBytes = MIB,
     .connections = 1},
    // A connection closed without a word is a failure, not an empty response.
    {.name = "CloseAtOnce",
     .behaviour = RawBehaviour::closeAtOnce,
     .failureType = "HttpException",
     .failureMessage = "Connection to {host} broke off: Empty reply from server"},
    // Bytes left in the socket after a response (more than announced, behind a read that
    // ended exactly at the body's end) poison the connection: the next request goes out
    // on a fresh one instead of reading the leftovers as its answer.
    {.name = "ExcessLeftInTheSocket",
     .behaviour = RawBehaviour::excessAfterFullRead,
     .calls = 2,
     .status = 200,
     .bodyBytes = FULL_READ_BODY_BYTES,
     .connections = 2},
    // Another protocol on the port is a failed request, not a bad address.
    {.name = "NotHttp",
     .behaviour = RawBehaviour::notHttp,
     .failureType = "HttpException",
     .failureMessage = "Request to {host} failed: Received HTTP/0.9 when not allowed"},
};

std::string replaced(std::string text, std::string_view mark, std::string_view by) {
  for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at)) {
    text.replace(at, mark.size(), by);
    at += by.size();
  }
  return text;
}

HttpRequest requestFor(const HostileCase& c, std::string url) {
  HttpRequest request;
  request.url = std::move(url);
  request.discardBody = c.discardBody;
  if (c.uploadBytes > 0) {
    request.method = "POST";
    request.body = HttpBody{std::make_shared<const std::string>(64 * 1024, 'u'), c.uploadBytes};
  }
  return request;
}

class HttpClientHostileServer : public ::testing::TestWithParam<HostileCase> {
 protected:
  /// Sends one request and checks how it ended.
  void expectOutcome(HttpClient& client, const std::string& host, const std::string& url) {
    const HostileCase& c = GetParam();
    auto received = std::make_shared<std::atomic<int64_t>>(0);
    HttpRequest request = requestFor(c, url);
    request.onDownloadProgress = [received](int64_t total, std::optional<int64_t>) {
      received->store(total);
      return true;
    };
    const auto started = Clock::now();
    try {
      const HttpResponse response = runAwaitable(client.execute(std::move(request)));
      EXPECT_EQ(response.status, c.status);
      EXPECT_EQ(received->load(), c.bodyBytes);
      EXPECT_EQ(static_cast<int64_t>(response.body.size()), c.discardBody ? 0 : c.bodyBytes);
      for (const auto& [name, value] : response.headers) {
        EXPECT_NE(name, "Link") << "a header of an informational answer leaked";
      }
    } catch (const Failure& failure) {
      EXPECT_EQ(c.status, 0) << "unexpected failure: " << failure.what();
      EXPECT_EQ(failure.typeName(), c.failureType);
      EXPECT_EQ(failure.message(),
                replaced(replaced(c.failureMessage, "{host}", host), "{url}", url));
    }
    const auto elapsed = Clock::now() - started;
    if (c.timeLimitMs) {
      // libcurl's timer may fire a fraction of a millisecond early.
      EXPECT_GE(elapsed, std::chrono::milliseconds(*c.timeLimitMs * 9 / 10));
    }
    EXPECT_LT(elapsed, std::chrono::seconds(3));
  }
};

std::string caseName(const ::testing::TestParamInfo<HostileCase>& info) {
  return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(HttpClientHostile, HttpClientHostileServer,
                         ::testing::ValuesIn(HOSTILE_CASES), caseName);

TEST_P(HttpClientHostileServer, EndsInTheExpectedResponseOrFailure) {
  const HostileCase& c = GetParam();
  RawHttpServer server(c.behaviour);
  HttpClientConfig config;
  config.timeoutMs = c.timeLimitMs;
  config.maxBodyBytes = c.maxBodyBytes;
  HttpClient client(config);
  const std::string host = "127.0.0.1:" + std::to_string(server.port());
  const std::string url = server.baseUrl() + "/hostile?a=1&b=x%20y";
  for (int call = 0; call < c.calls; ++call) {
    SCOPED_TRACE("call " + std::to_string(call + 1));
    expectOutcome(client, host, url);
  }
  if (c.connections) {
    EXPECT_EQ(server.acceptedConnections(), *c.connections);
  }
}

/// A blocking client socket connected to 127.0.0.1:port, whose reads give up after 5 s.
int connectedSocket(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  const timeval limit{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  return fd;
}

/// Reads until the end of a response head; false when the connection ended first.
bool readResponseHead(int fd) {
  std::string got;
  char piece[4096];
  while (got.find("\r\n\r\n") == std::string::npos) {
    const ssize_t n = ::recv(fd, piece, sizeof piece, 0);
    if (n <= 0) return false;
    got.append(piece, static_cast<size_t>(n));
  }
  return true;
}

TEST(HttpClientHostileRawServer, StopEndsStallsAndHeldConnectionsAtOnce) {
  RawHttpServer server(RawBehaviour::stallAfterHeaders);
  // Accepted in order: once the second is answered, the first is held by the server too.
  const int idle = connectedSocket(server.port());
  const int stalled = connectedSocket(server.port());
  const std::string_view head = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  ASSERT_EQ(::send(stalled, head.data(), head.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(head.size()));
  ASSERT_TRUE(readResponseHead(stalled));

  const auto started = Clock::now();
  server.stop();
  EXPECT_LT(Clock::now() - started, std::chrono::seconds(1));
  EXPECT_EQ(server.acceptedConnections(), 2);
  char byte = 0;
  EXPECT_EQ(::recv(idle, &byte, 1, 0), 0);  // closed by the server
  EXPECT_EQ(::recv(stalled, &byte, 1, 0), 0);
  server.stop();
  ::close(idle);
  ::close(stalled);
}

}  // namespace
}  // namespace com::quorvex::qvxsdk::test

namespace com::quorvex::qvxsdk::test {
namespace {

/// What an upload's progress callback saw.
struct UploadProgressSeen {
  std::mutex mutex;
  std::condition_variable changed;
  int64_t last = 0;
  bool monotonic = true;
  /// The most that a report went beyond the body bytes that had reached the server.
  int64_t beyondArrived = std::numeric_limits<int64_t>::min();
  int reportsWhileHeld = 0;
};

TEST(HttpClientUploadProgress, CountsWhatTheServerTookNotWhatWasWritten) {
  RawHttpServer server(RawBehaviour::readBodyWhenReleased);
  constexpr int64_t BODY_BYTES = 16 * MIB;
  auto seen = std::make_shared<UploadProgressSeen>();
  HttpRequest request;
  request.method = "POST";
  request.url = server.baseUrl() + "/upload";
  request.body = HttpBody{std::make_shared<const std::string>(64 * 1024, 'u'), BODY_BYTES};
  request.onUploadProgress = [seen, &server](int64_t total, std::optional<int64_t>) {
    // Read after the total was taken: the server's count can only have grown since.
    const std::optional<int64_t> arrived = server.heldBodyBytes();
    const std::lock_guard lock(seen->mutex);
    seen->monotonic = seen->monotonic && total >= seen->last;
    seen->last = total;
    if (arrived) {
      ++seen->reportsWhileHeld;
      seen->beyondArrived = std::max(seen->beyondArrived, total - *arrived);
    }
    seen->changed.notify_all();
    return true;
  };
  // While the server holds the body, bytes written into the client's socket have not
  // arrived; a count of written bytes would run ahead of the server within moments.
  std::thread releaser([&server, seen] {
    if (server.waitHeld(std::chrono::seconds(5))) {
      std::unique_lock lock(seen->mutex);
      seen->changed.wait_for(lock, std::chrono::milliseconds(500),
                             [&] { return seen->beyondArrived > 0; });
    }
    server.release();
  });
  HttpClient client(HttpClientConfig{});
  const HttpResponse response = runAwaitable(client.execute(std::move(request)));
  releaser.join();

  EXPECT_EQ(response.status, 200);
  const std::lock_guard lock(seen->mutex);
  EXPECT_TRUE(seen->monotonic);
  EXPECT_LE(seen->beyondArrived, 0) << "counted bytes that had not reached the server";
  EXPECT_EQ(seen->last, BODY_BYTES) << "the whole body counts once the response is in";
}

}  // namespace
}  // namespace com::quorvex::qvxsdk::test

// The HTTP client's progress reports, cancellation, time limits, connection pooling and
// failures, against the local test service.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "sdk/platform/http_client.h"
#include "tests/support/http_test_fixture.h"
#include "tests/support/test_certificates.h"

namespace com::quorvex::qvxsdk::test {
namespace {

using ::testing::Optional;
using ::testing::StartsWith;
using Clock = std::chrono::steady_clock;

/// The progress reports of one request.
struct ProgressLog {
  // Totals and lengths hold one entry per report, in order. `thread` keeps the thread of the
  // latest report.
  std::vector<int64_t> totals;
  std::vector<std::optional<int64_t>> lengths;
  std::thread::id thread;

  // The callback captures `this`, so the log must outlive the request it is attached to. It always
  // returns true, so it never stops the transfer.
  ProgressCallback callback() {
    return [this](int64_t total, std::optional<int64_t> length) {
      totals.push_back(total);
      lengths.push_back(length);
      thread = std::this_thread::get_id();
      return true;
    };
  }

  /// Rising totals, in steps of at most 4,096 bytes, ending at `end`.
  void expectSteadySteps(int64_t end) const {
    ASSERT_FALSE(totals.empty());
    // Starting from zero means the first report must also be at most 4096. Equal totals fail the
    // strictly-rising check.
    int64_t before = 0;
    for (const int64_t total : totals) {
      ASSERT_GT(total, before);
      ASSERT_LE(total - before, 4096);
      before = total;
    }
    EXPECT_EQ(totals.back(), end);
  }
};

/// A TCP port on 127.0.0.1 that is bound but not listening, held for the object's life.
class BoundPort {
 public:
  // The address's port is zero, so bind lets the kernel choose a free port, and getsockname reads
  // it back. Failures are recorded with EXPECT, because a constructor cannot use ASSERT.
  BoundPort() : socket_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    EXPECT_EQ(::bind(socket_, reinterpret_cast<sockaddr*>(&address), size), 0);
    EXPECT_EQ(::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &size), 0);
    port_ = ntohs(address.sin_port);
  }
  // Closing the socket releases the port.
  ~BoundPort() { ::close(socket_); }
  BoundPort(const BoundPort&) = delete;
  BoundPort& operator=(const BoundPort&) = delete;
  int port() const { return port_; }

 private:
  int socket_;
  int port_ = 0;
};

using HttpClientProgressTest = HttpSchemeTest;
INSTANTIATE_TEST_SUITE_P(Schemes, HttpClientProgressTest, ::testing::Bool(), schemeName);

TEST_P(HttpClientProgressTest, DownloadReportsRunningTotalsWithTheLength) {
  ProgressLog progress;
  HttpClient client({});
  HttpRequest request = requestTo(url("/speedtest/garbage?ckSize=2"));
  request.discardBody = true;
  request.onDownloadProgress = progress.callback();
  fetch(client, request);

  // ckSize=2 yields 2 × 1024 × 1024 bytes, reported in steps of at most 4096.
  progress.expectSteadySteps(2 * 1024 * 1024);
  // The announced Content-Length arrives with the first report.
  EXPECT_EQ(progress.lengths.front(), 2 * 1024 * 1024);
  EXPECT_NE(progress.thread, std::this_thread::get_id());  // an I/O thread
}

TEST_P(HttpClientProgressTest, DownloadWithoutLengthReportsNone) {
  // A chunked answer announces no length, so every report carries nullopt.
  service.setAnswer("GET", "/chunked", Answer().withBody("z").repeatedTo(50000).asChunked());
  ProgressLog progress;
  HttpClient client({});
  HttpRequest request = requestTo(url("/chunked"));
  request.onDownloadProgress = progress.callback();
  const HttpResponse response = fetch(client, request);

  EXPECT_EQ(response.body, std::string(50000, 'z'));
  progress.expectSteadySteps(50000);
  EXPECT_EQ(progress.lengths.front(), std::nullopt);
}

TEST_P(HttpClientProgressTest, UploadReportsBytesSentWithTheLength) {
  // The block is 12,289 bytes, which does not divide 3 MiB + 5 = 3,145,733, so the upload ends
  // partway through a block.
  auto block = std::make_shared<const std::string>(4096 * 3 + 1, 'u');
  const int64_t length = 3 * 1024 * 1024 + 5;
  ProgressLog progress;
  HttpClient client({});
  HttpRequest request = requestTo(url("/speedtest/empty"), "POST");
  request.body = HttpBody{block, length};
  request.onUploadProgress = progress.callback();
  fetch(client, request);

  progress.expectSteadySteps(length);
  EXPECT_EQ(progress.lengths.front(), length);
}

TEST_P(HttpClientProgressTest, ProgressReturningFalseFailsTheCall) {
  auto block = std::make_shared<const std::string>(1000, 'u');
  // Returning false at the very first report stops the transfer.
  auto stopAtOnce = [](int64_t, std::optional<int64_t>) { return false; };
  HttpRequest download = requestTo(url("/speedtest/garbage?ckSize=8"));
  download.discardBody = true;
  download.onDownloadProgress = stopAtOnce;
  HttpRequest upload = requestTo(url("/speedtest/empty"), "POST");
  upload.body = HttpBody{block, 8 * 1024 * 1024};
  upload.onUploadProgress = stopAtOnce;
  // The initializer list copies both requests; each one runs on its own client.
  for (const HttpRequest& request : {download, upload}) {
    SCOPED_TRACE(request.method);
    HttpClient client({});
    const Failure failure = failureOf(client, request);
    EXPECT_EQ(failure.message(), "Request cancelled by its progress callback");
  }
}

/// Runs one request on a loop whose cancellation the test controls.
class CancellableCall {
 public:
  // The call is spawned on this object's own loop, with its completion bound to signal_'s slot, so
  // emitting the signal cancels the request. The handler records when the call ended and how.
  CancellableCall(HttpClient& client, HttpRequest request) {
    asio::co_spawn(loop_, client.execute(std::move(request)),
                   asio::bind_cancellation_slot(signal_.slot(),
                                                [this](std::exception_ptr failure, HttpResponse) {
                                                  ended_ = Clock::now();
                                                  failure_ = failure;
                                                }));
  }

  /// Cancels the call from the loop.
  void cancel() {
    // The time is taken before emitting, so cancelLatency measures from the request to cancel
    // until the completion handler ran.
    cancelled_ = Clock::now();
    signal_.emit(asio::cancellation_type::terminal);
  }
  // Posting moves the cancellation onto the loop's thread. Progress callbacks run on an I/O thread
  // and call this rather than cancel().
  void cancelSoon() {
    asio::post(loop_, [this] { cancel(); });
  }
  asio::io_context& loop() { return loop_; }

  /// Runs the loop until the call has ended (bounded).
  void run() { loop_.run_for(std::chrono::seconds(20)); }
  bool ended() const { return ended_.has_value(); }
  std::exception_ptr failure() const { return failure_; }
  // Dereferences ended_, so callers must check ended() first.
  Clock::duration cancelLatency() const { return *ended_ - cancelled_; }

 private:
  asio::io_context loop_;
  asio::cancellation_signal signal_;
  std::optional<Clock::time_point> ended_;
  Clock::time_point cancelled_;
  std::exception_ptr failure_;
};

using HttpClientCancellationTest = HttpSchemeTest;
INSTANTIATE_TEST_SUITE_P(Schemes, HttpClientCancellationTest, ::testing::Bool(), schemeName);

TEST_P(HttpClientCancellationTest, CancellingAWaitingRequestEndsItAtOnce) {
  service.setAnswer("GET", "/never", Answer().withDelay(60000));
  HttpClient client({});
  CancellableCall call(client, requestTo(url("/never")));
  asio::post(call.loop(), [&] {
    // Blocks the loop until the server holds the request; the I/O thread sends it.
    ASSERT_TRUE(service.waitForRequests(1, std::chrono::seconds(10)));
    call.cancel();
  });
  call.run();

  ASSERT_TRUE(call.ended());
  EXPECT_TRUE(isCancellation(call.failure()));
  // The answer is scripted to wait 60 s, so ending in under 500 ms shows the cancellation cut the
  // wait short.
  EXPECT_LT(call.cancelLatency(), std::chrono::milliseconds(500));
}

TEST_P(HttpClientCancellationTest, CancellingAStalledBodyEndsItAtOnceAndDropsTheConnection) {
  // The body stops arriving after 10,000 bytes, so the download is stuck mid-body when the
  // cancellation comes.
  service.setAnswer("GET", "/stall",
                    Answer().withBody("s").repeatedTo(1 << 20).stalledAfter(10000));
  HttpClient client({});
  std::atomic<bool> asked{false};
  CancellableCall* pending = nullptr;
  HttpRequest request = requestTo(url("/stall"));
  request.onDownloadProgress = [&](int64_t, std::optional<int64_t>) {
    // exchange lets only the first report post a cancellation. The loop does not run until
    // call.run(), so `pending` is set before any report arrives.
    if (!asked.exchange(true)) pending->cancelSoon();
    return true;
  };
  CancellableCall call(client, std::move(request));
  pending = &call;
  call.run();

  ASSERT_TRUE(call.ended());
  EXPECT_TRUE(isCancellation(call.failure()));
  EXPECT_LT(call.cancelLatency(), std::chrono::milliseconds(500));
  // The aborted connection is not reused: the next request connects anew.
  const int64_t before = service.acceptedConnections();
  fetch(client, requestTo(url("/after")));
  EXPECT_EQ(service.acceptedConnections(), before + 1);
}

using HttpClientTimeoutTest = HttpSchemeTest;
INSTANTIATE_TEST_SUITE_P(Schemes, HttpClientTimeoutTest, ::testing::Bool(), schemeName);

TEST_P(HttpClientTimeoutTest, ExpiredLimitFailsWithTheFullAddress) {
  struct Case {
    const char* name;
    Answer answer;
  };
  const Case cases[] = {
      {"no answer", Answer().withDelay(60000)},
      {"body stalls", Answer().withBody("t").repeatedTo(100000).stalledAfter(5000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    service.setAnswer("GET", "/slow", c.answer);
    HttpClient client(withTimeLimit(300));
    // The query contains an escape, which the message must repeat as given.
    const std::string address = url("/slow?a=1&b=x%20y");
    const auto started = Clock::now();
    const Failure failure = failureOf(client, requestTo(address));

    EXPECT_EQ(failure.typeName(), "HttpRequestTimeoutException");
    EXPECT_EQ(failure.message(),
              "Request timeout has expired [url=" + address + ", request_timeout=300 ms]");
    // libcurl's timers may fire a fraction of a millisecond early.
    EXPECT_GE(Clock::now() - started, std::chrono::milliseconds(295));
  }
}

TEST_P(HttpClientTimeoutTest, ARequestsOwnLimitReplacesTheClients) {
  service.setAnswer("GET", "/slow", Answer().withDelay(60000));
  // No client limit, then a 60 s client limit. In both cases the request's 300 ms decides.
  for (const std::optional<int64_t> clientLimit : {std::optional<int64_t>(), {60000}}) {
    HttpClientConfig config;
    config.timeoutMs = clientLimit;
    HttpClient client(config);
    HttpRequest request = requestTo(url("/slow"));
    request.timeoutMs = 300;
    const Failure failure = failureOf(client, request);

    EXPECT_EQ(failure.message(),
              "Request timeout has expired [url=" + url("/slow") + ", request_timeout=300 ms]");
  }
}

TEST_F(HttpServiceTest, EachClientHasItsOwnConnections) {
  // The count starts from whatever the service had already accepted.
  const int64_t start = service.acceptedConnections();
  HttpClient reused({});
  for (int i = 0; i < 5; ++i) {
    fetch(reused, requestTo(url(true, "/speedtest/empty?probe=" + std::to_string(i))));
  }
  // Five sequential requests on one client share a single connection.
  EXPECT_EQ(service.acceptedConnections(), start + 1);

  for (int i = 0; i < 3; ++i) {
    // Each new client opens its own connection, adding three more.
    HttpClient fresh({});
    fetch(fresh, requestTo(url(true, "/speedtest/empty")));
  }
  EXPECT_EQ(service.acceptedConnections(), start + 4);
}

TEST_F(HttpServiceTest, UnreachableHostFailsNamingIt) {
  // A port that is bound but never listened on refuses connections.
  const BoundPort closed;
  const std::string host = "127.0.0.1:" + std::to_string(closed.port());
  HttpClient client({});
  const Failure failure = failureOf(client, requestTo("http://" + host + "/x"));

  EXPECT_EQ(failure.typeName(), "ConnectException");
  EXPECT_THAT(failure.message(), Optional(StartsWith("Failed to connect to " + host + ": ")));
}

TEST_F(HttpServiceTest, CertificateFromAnUntrustedAuthorityFailsTheHandshake) {
  TestCertificates stranger;
  // For this scope, trust points to a different authority, so the service's certificate is not
  // trusted.
  ScopedEnvironment otherTrust("SSL_CERT_FILE", stranger.caFile());
  HttpClient client({});
  const Failure failure = failureOf(client, requestTo(url(true, "/x")));

  EXPECT_EQ(failure.typeName(), "SSLHandshakeException");
  EXPECT_THAT(failure.message(),
              Optional(StartsWith("TLS handshake with " + service.apiHost() + " failed: ")));
  // The handshake failed before any request reached the service.
  EXPECT_TRUE(service.requests().empty());
}

}  // namespace
}  // namespace com::quorvex::qvxsdk::test

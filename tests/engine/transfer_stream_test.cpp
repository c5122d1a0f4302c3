#include "sdk/engine/transfer_stream.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "sdk/engine/client_factories.h"
#include "sdk/engine/phase_table.h"
#include "sdk/platform/services.h"
#include "sdk/records/text_form.h"
#include "tests/engine/scoped_time_limits.h"
#include "tests/engine/throughput_test_support.h"
#include "tests/support/padding_http_server.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/test_certificates.h"
#include "tests/support/test_service.h"

namespace com::quorvex::qvxsdk {
namespace {

using namespace std::chrono_literals;
using test::Answer;
using test::GARBAGE_PATH;
using test::PaddingHttpServer;
using test::PaddingServerOptions;
using test::PadTiming;
using test::PING_UPLOAD_PATH;

int32_t stageOf(const SpeedtestState& s) {
  return s.stage;
}

Answer answer(int status, std::string body = "", int64_t repeatTo = 0) {
  Answer a;
  a.status = status;
  a.body = std::move(body);
  a.contentType = "application/octet-stream";
  if (repeatTo > 0) a.repeatBodyTo = repeatTo;
  return a;
}

class TransferStream : public ::testing::Test {
 protected:
  QuorvexServer server(bool https) const {
    const std::string base = service.baseUrl(https);
    return {"1",         "Local test server", "tests",
            "127.0.0.1", base + GARBAGE_PATH, base + PING_UPLOAD_PATH};
  }

  /// Runs one stream to its end with the state at `stage`.
  void run(TransferStreamFn stream, const QuorvexServer& target, double chunk, int32_t stage,
           bool debug = true) {
    resetState(stage);
    const bool ended = throughput_test::runBounded(20s, [&]() -> asio::awaitable<void> {
      const std::string id = "0371";
      co_await stream(id, target, chunk, state, counter, debug);
    });
    ASSERT_TRUE(ended) << "the stream did not end";
  }

  void resetState(int32_t stage) {
    SpeedtestState initial;
    initial.stage = stage;
    state = std::make_shared<StateHolder<SpeedtestState>>(initial, &stageOf);
    counter = std::make_shared<ByteCounter>(0);
  }

  std::vector<std::string> streamLines() const { return output.linesStartingWith("-- "); }

  test::TestService service;
  throughput_test::TrustedCa trust{service.caFile()};
  throughput_test::LineOutput output;
  throughput_test::ManualClock clock;
  ScopedServices scopedServices{{&output, &clock, nullptr}};
  std::shared_ptr<StateHolder<SpeedtestState>> state;
  std::shared_ptr<ByteCounter> counter;
};

TEST_F(TransferStream, DownloadChunkSizesFollowTheRequestDurations) {
  clock.scriptDurations({650, 651, 651, 750, -3000});
  for (int i = 0; i < 5; ++i) service.queueAnswer("GET", GARBAGE_PATH, answer(200, "abcd", 8192));
  service.queueAnswer("GET", GARBAGE_PATH, answer(500));

  run(&downloadStream, server(true), 2.0, STAGE_DOWNLOAD);

  std::vector<std::string> ckSizes;
  for (const auto& request : service.requestsTo(GARBAGE_PATH)) {
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.queryValue("cors"), "true");
    const auto token = request.queryValue("r");
    ASSERT_TRUE(token.has_value());
    EXPECT_EQ(token->size(), 16u);
    EXPECT_EQ(token->find_first_not_of("0123456789"), std::string::npos) << *token;
    ckSizes.push_back(request.queryValue("ckSize").value_or("?"));
  }
  EXPECT_EQ(ckSizes, (std::vector<std::string>{"2", "4", "2", "1", "1", "2"}));
  EXPECT_EQ(counter->value(), 5 * 8192);
  const SpeedtestState end = state->value();
  EXPECT_EQ(end.stage, STAGE_ERROR);
  EXPECT_EQ(end.error, errorOf(ERROR_HTTP_STATUS, "500 Internal Server Error"));
  EXPECT_EQ(streamLines(),
            (std::vector<std::string>{
                "-- downloadStream 0371",
                "-- downloadStream 0371, next chunk: 4.0 || stream finished",
                "-- downloadStream 0371",
                "-- downloadStream 0371, next chunk: 2.6666666666666665 || stream finished",
                "-- downloadStream 0371",
                "-- downloadStream 0371, next chunk: 1.7777777777777777 || stream finished",
                "-- downloadStream 0371",
                "-- downloadStream 0371, next chunk: 1.1851851851851851 || stream finished",
                "-- downloadStream 0371",
                "-- downloadStream 0371, next chunk: 2.3703703703703702 || stream finished",
                "-- downloadStream 0371",
                "-- downloadStream 0371 || stream failed, status: 500 Internal Server Error",
            }));
}

TEST_F(TransferStream, UploadBodiesFollowTheChunkSize) {
  clock.scriptDurations({650, 651});
  service.queueAnswer("POST", PING_UPLOAD_PATH, answer(200));
  service.queueAnswer("POST", PING_UPLOAD_PATH, answer(200));
  service.queueAnswer("POST", PING_UPLOAD_PATH, answer(500));

  run(&uploadStream, server(false), 0.1, STAGE_UPLOAD);

  const auto requests = service.requestsTo(PING_UPLOAD_PATH);
  std::vector<int64_t> lengths;
  for (const auto& request : requests) {
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.header("Content-Encoding"), "identity");
    EXPECT_EQ(request.queryValue("cors"), "true");
    EXPECT_EQ(request.queryValue("r").value_or("").size(), 16u);
    EXPECT_EQ(request.query.size(), 2u);
    lengths.push_back(request.bodyLength);
  }
  EXPECT_EQ(lengths, (std::vector<int64_t>{104'857, 209'715, 139'810}));
  // Random bytes, not a filler that a link could compress away.
  ASSERT_FALSE(requests.empty());
  const std::set<char> distinct(requests[0].body.begin(), requests[0].body.end());
  EXPECT_GT(distinct.size(), 200u);
  EXPECT_EQ(counter->value(), 104'857 + 209'715 + 139'810);
  EXPECT_EQ(state->value().error, errorOf(ERROR_HTTP_STATUS, "500 Internal Server Error"));
  EXPECT_EQ(streamLines(),
            (std::vector<std::string>{
                "-- uploadStream 0371",
                "-- uploadStream 0371 || stream finished, timeRounded: 6, nextChunkSize: 0.2",
                "-- uploadStream 0371",
                "-- uploadStream 0371 || stream finished, timeRounded: 7, nextChunkSize: "
                "0.13333333333333333",
                "-- uploadStream 0371",
                "-- uploadStream 0371 || stream failed, status: 500 Internal Server Error",
            }));
}

TEST_F(TransferStream, ChunkRequestsOfAStreamShareOneConnection) {
  struct Case {
    const char* name;
    TransferStreamFn stream;
    const char* method;
    const char* path;
    int32_t stage;
    double chunk;
    bool https;
  };
  const Case cases[] = {
      {"download over HTTP", &downloadStream, "GET", GARBAGE_PATH, STAGE_DOWNLOAD, 2.0, false},
      {"download over HTTPS", &downloadStream, "GET", GARBAGE_PATH, STAGE_DOWNLOAD, 2.0, true},
      {"upload over HTTP", &uploadStream, "POST", PING_UPLOAD_PATH, STAGE_UPLOAD, 0.1, false},
      {"upload over HTTPS", &uploadStream, "POST", PING_UPLOAD_PATH, STAGE_UPLOAD, 0.1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::set<int> earlierPorts;
    // Two streams one after the other: each keeps one connection of its own.
    for (int round = 0; round < 2; ++round) {
      service.clearRequests();
      for (int i = 0; i < 3; ++i) service.queueAnswer(c.method, c.path, answer(200, "abcd", 8192));
      service.queueAnswer(c.method, c.path, answer(500));
      const int64_t acceptedBefore = service.acceptedConnections();

      run(c.stream, server(c.https), c.chunk, c.stage, false);

      const auto requests = service.requestsTo(c.path);
      ASSERT_EQ(requests.size(), 4u);
      std::set<int> ports;
      for (const auto& request : requests) ports.insert(request.remotePort);
      EXPECT_EQ(ports.size(), 1u) << "the chunk requests of one stream used several connections";
      EXPECT_EQ(service.acceptedConnections(), acceptedBefore + 1);
      EXPECT_EQ(earlierPorts.count(*ports.begin()), 0u)
          << "a stream took an earlier one's connection";
      earlierPorts.insert(ports.begin(), ports.end());
    }
  }
}

TEST_F(TransferStream, QueryIsAppendedEvenToAnAddressThatHasOne) {
  // The test service refuses a second "?" in a target, so a bare listener takes the
  // request line as it comes.
  throughput_test::OneShotListener listener(
      "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\n"
      "Connection: close\r\n\r\n");
  QuorvexServer target = server(false);
  target.garbage = "http://127.0.0.1:" + std::to_string(listener.port()) + "/garbage?x=1";

  run(&downloadStream, target, 2.0, STAGE_DOWNLOAD, false);

  const std::string line = listener.requestLine();
  EXPECT_EQ(line.rfind("GET /garbage?x=1?cors=true&r=", 0), 0u) << line;
  EXPECT_TRUE(line.ends_with("&ckSize=2 HTTP/1.1")) << line;
  EXPECT_EQ(state->value().error, errorOf(ERROR_HTTP_STATUS, "500 Internal Server Error"));
}

TEST_F(TransferStream, FailuresWhileTheStageIsCurrentArePublished) {
  engine_test::ScopedTimeLimits limits;
  clientTimeLimits().transfer = 300;
  Answer dropped = answer(200, "x", 1 << 20);
  dropped.dropAfterBytes = 10'000;
  Answer stalled = answer(200, "x", 1 << 20);
  stalled.stallAfterBytes = 10'000;
  struct Case {
    const char* what;
    bool upload;
    Answer reply;
    int32_t code;
    std::string details;  // empty: any non-empty message
  } cases[] = {
      {"500", false, answer(500), ERROR_HTTP_STATUS, "500 Internal Server Error"},
      {"204", false, answer(204), ERROR_HTTP_STATUS, "204 No Content"},
      {"unlisted status", false, answer(599), ERROR_HTTP_STATUS, "599 Unknown Status Code"},
      {"upload 204", true, answer(204), ERROR_HTTP_STATUS, "204 No Content"},
      {"dropped connection", false, dropped, ERROR_NETWORK, ""},
      {"stall", false, stalled, ERROR_NETWORK, "timeout"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    service.clearAnswers();
    service.clearRequests();
    const char* path = c.upload ? PING_UPLOAD_PATH : GARBAGE_PATH;
    service.setAnswer(c.upload ? "POST" : "GET", path, c.reply);

    run(c.upload ? &uploadStream : &downloadStream, server(false), c.upload ? 0.1 : 2.0,
        c.upload ? STAGE_UPLOAD : STAGE_DOWNLOAD);

    const SpeedtestState end = state->value();
    EXPECT_EQ(end.stage, STAGE_ERROR);
    ASSERT_TRUE(end.error.has_value());
    EXPECT_EQ(end.error->code, c.code);
    EXPECT_EQ(end.error->message, errorOf(c.code).message);
    ASSERT_TRUE(end.error->details.has_value());
    std::string expected = c.details;
    if (expected == "timeout") {
      const auto requests = service.requestsTo(path);
      ASSERT_EQ(requests.size(), 1u);
      expected = "Request timeout has expired [url=" + service.baseUrl(false) + requests[0].target +
                 ", request_timeout=300 ms]";
    }
    if (expected.empty()) {
      EXPECT_FALSE(end.error->details->empty());
    } else {
      EXPECT_EQ(*end.error->details, expected);
    }
    const std::string name = c.upload ? "uploadStream" : "downloadStream";
    EXPECT_EQ(streamLines().back(),
              "-- " + name + " 0371 || stream failed, status: " + *end.error->details);
    // Bytes that arrived before the failure stay counted.
    if (c.reply.dropAfterBytes || c.reply.stallAfterBytes) {
      EXPECT_GT(counter->value(), 0);
    }
  }
}

TEST_F(TransferStream, EndsQuietlyOnceTheStageHasMovedOn) {
  // Not its stage from the start: no request at all.
  run(&downloadStream, server(false), 2.0, STAGE_UPLOAD);
  EXPECT_TRUE(service.requests().empty());
  EXPECT_EQ(state->value().stage, STAGE_UPLOAD);

  struct Case {
    const char* what;
    Answer reply;
    int32_t movedTo;
  } cases[] = {
      // A status that would fail the test arrives after the phase has ended.
      {"late 500",
       [] {
         Answer a = answer(500);
         a.delayMs = 1500;
         return a;
       }(),
       STAGE_UPLOAD},
      // Another stream failed while this one receives a long body: its next progress
      // callback cancels the request long before the body is complete.
      {"long body", answer(200, "x", int64_t{4} << 30), STAGE_ERROR},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    service.clearRequests();
    service.setAnswer("GET", GARBAGE_PATH, c.reply);
    resetState(STAGE_DOWNLOAD);
    const QuorvexServer target = server(false);
    const QuorvexError otherError = errorOf(ERROR_NETWORK, "another stream");
    const int32_t movedTo = c.movedTo;
    const auto started = std::chrono::steady_clock::now();
    const bool ended = throughput_test::runBounded(20s, [&]() -> asio::awaitable<void> {
      const Executor executor = co_await asio::this_coro::executor;
      Scope scope(executor);
      scope.launch(downloadStream("0371", target, 2.0, state, counter, true));
      // The stream runs up to its request in the loop turn that this wait gives it; the
      // request is in flight once the service has it (the client runs on threads of its
      // own, so blocking the loop here holds nothing up).
      co_await yieldNow();
      EXPECT_TRUE(service.waitForRequests(1, 10s));
      SpeedtestState moved = state->value();
      moved.stage = movedTo;
      if (movedTo == STAGE_ERROR) moved.error = otherError;
      state->set(moved);
      co_await scope.join();
    });
    ASSERT_TRUE(ended);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    const SpeedtestState end = state->value();
    EXPECT_EQ(end.stage, movedTo);
    if (movedTo == STAGE_ERROR) {
      EXPECT_EQ(end.error, otherError);
    } else {
      EXPECT_FALSE(end.error.has_value());
    }
    EXPECT_LT(counter->value(), int64_t{4} << 30);
    EXPECT_EQ(streamLines().back(), "-- downloadStream 0371");
  }
}

/// A stream against a padding server (see PaddingHttpServer): every request of the
/// server's own address, trusted through its own CA.
class TransferStreamPadded : public TransferStream {
 protected:
  QuorvexServer paddedServer(const PaddingHttpServer& padding) const {
    const std::string base = padding.baseUrl();
    return {"1", "Padding server", "tests", "127.0.0.1", base + "/garbage", base + "/upload"};
  }

  /// Runs `stream` against a padding server made with `options` (over TLS when `https`).
  std::unique_ptr<PaddingHttpServer> runPadded(bool upload, bool https,
                                               PaddingServerOptions options) {
    options.tls = https ? &certificates : nullptr;
    auto padding = std::make_unique<PaddingHttpServer>(options);
    run(upload ? &uploadStream : &downloadStream, paddedServer(*padding), upload ? 0.1 : 2.0,
        upload ? STAGE_UPLOAD : STAGE_DOWNLOAD);
    return padding;
  }

  test::TestCertificates certificates;
  test::ScopedEnvironment trustPadding{"SSL_CERT_FILE", certificates.caFile()};
};

TEST_F(TransferStreamPadded, StrayBytesAfterEachAnswerNeverFailTheStream) {
  // Five good answers (and, with late pads, the requests that read a pad first and are
  // sent again), then a 500 ends the stream: a pad that failed a chunk would end it with
  // a network error instead.
  struct Case {
    const char* name;
    bool upload;
    bool https;
    PadTiming timing;
  };
  const Case cases[] = {
      {"download, HTTP, pad at once", false, false, PadTiming::atOnce},
      {"download, HTTPS, pad at once", false, true, PadTiming::atOnce},
      {"download, HTTP, pad late", false, false, PadTiming::beforeNextAnswer},
      {"download, HTTPS, pad late", false, true, PadTiming::beforeNextAnswer},
      {"upload, HTTP, pad at once", true, false, PadTiming::atOnce},
      {"upload, HTTPS, pad at once", true, true, PadTiming::atOnce},
      {"upload, HTTP, pad late", true, false, PadTiming::beforeNextAnswer},
      {"upload, HTTPS, pad late", true, true, PadTiming::beforeNextAnswer},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t linesBefore = streamLines().size();
    clock.scriptDurations({650, 650, 650, 650, 650, 650});
    PaddingServerOptions options;
    options.timing = c.timing;
    // With late pads every request after a connection's first reads a pad and goes again
    // on a fresh connection: the sixth good answer is request 11.
    const int64_t goodAnswers = 5;
    options.failFrom = c.timing == PadTiming::atOnce ? goodAnswers + 1 : 2 * goodAnswers + 1;
    const auto padding = runPadded(c.upload, c.https, options);

    EXPECT_EQ(state->value().error, errorOf(ERROR_HTTP_STATUS, "500 Internal Server Error"));
    if (!c.upload) {
      EXPECT_EQ(counter->value(), goodAnswers * options.bodyBytes);
    } else {
      // The server read every body whole before it answered. A request that read a late
      // pad as its answer failed, and what it had counted stays counted (some or all of
      // its body); every other request counts its whole body, its last reading taken
      // before a connection with a pad behind its answer is dropped.
      int64_t read = 0;
      int64_t countedWhole = 0;
      for (const PaddingHttpServer::ReadRequest& request : padding->readRequests()) {
        read += request.bodyBytes;
        const bool readAPad = c.timing == PadTiming::beforeNextAnswer && request.onConnection > 1;
        if (!readAPad) countedWhole += request.bodyBytes;
      }
      EXPECT_LE(counter->value(), read);
      EXPECT_GE(counter->value(), countedWhole);
    }
    const std::string name = c.upload ? "uploadStream" : "downloadStream";
    std::vector<std::string> lines = streamLines();
    lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(linesBefore));
    // No line of its own for a request sent again.
    EXPECT_EQ(lines.size(), static_cast<size_t>(2 * goodAnswers + 2));
    if (lines.empty()) continue;
    EXPECT_EQ(lines.back(),
              "-- " + name + " 0371 || stream failed, status: 500 Internal Server Error");
  }
}

TEST_F(TransferStreamPadded, AnEarlyFailureOnTheKeptConnectionGoesOnceMoreOnAFreshOne) {
  engine_test::ScopedTimeLimits limits;
  clientTimeLimits().transfer = 300;
  auto late = [](int64_t failFrom, int64_t closeFrom, int64_t silentFrom) {
    PaddingServerOptions options;
    options.timing = PadTiming::beforeNextAnswer;
    options.failFrom = failFrom;
    options.closeFrom = closeFrom;
    options.silentFrom = silentFrom;
    return options;
  };
  struct Case {
    const char* what;
    PaddingServerOptions options;
    int64_t requests;  // over all connections
    int64_t connections;
    std::string details;  // "{host}" and "{url}" stand for the server's host and address
  } cases[] = {
      // Request 2 reads the pad and goes again as request 3 on connection 2; request 4
      // reads a pad too and goes again as request 5, whose 500 ends the stream.
      {"the second try passes", late(4, 0, 0), 5, 3, "500 Internal Server Error"},
      // The second try fails as well: its failure is the stream's.
      {"the second try fails", late(0, 3, 0), 3, 2,
       "Connection to {host} broke off: Empty reply from server"},
      // A failure on a fresh connection is final.
      {"failed on a fresh connection", late(0, 1, 0), 1, 1,
       "Connection to {host} broke off: Empty reply from server"},
      // A kept connection that goes silent ends the stream at the time limit, not twice it.
      {"silent kept connection", late(0, 0, 2), 2, 1,
       "Request timeout has expired [url={url}, request_timeout=300 ms]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    clock.scriptDurations({650, 650, 650});
    const auto padding = runPadded(false, false, c.options);

    EXPECT_EQ(padding->requests(), c.requests);
    EXPECT_EQ(padding->acceptedConnections(), c.connections);
    const std::optional<QuorvexError> error = state->value().error;
    ASSERT_TRUE(error.has_value());
    const std::string host = padding->baseUrl().substr(std::string("http://").size());
    std::string details = c.details;
    if (const size_t at = details.find("{host}"); at != std::string::npos) {
      details.replace(at, 6, host);
    }
    if (const size_t at = details.find("{url}"); at != std::string::npos) {
      // The silent request is the stream's second, whose token this test cannot know.
      const std::string got = error->details.value_or("");
      const std::string head =
          "Request timeout has expired [url=" + padding->baseUrl() + "/garbage?cors=true&r=";
      EXPECT_EQ(got.rfind(head, 0), 0u) << got;
      EXPECT_TRUE(got.ends_with("&ckSize=4, request_timeout=300 ms]")) << got;
      continue;
    }
    EXPECT_EQ(error->details, details);
  }
}

}  // namespace
}  // namespace com::quorvex::qvxsdk

// How the HTTP client counts an upload: what the server's TCP acknowledged, read at the
// client's own steady pace, the same over HTTP and HTTPS, and never the whole body just
// because a response came.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sdk/platform/failure.h"
#include "sdk/platform/http_client.h"
#include "sdk/platform/tcp_connection_info.h"
#include "tests/support/run_awaitable.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/test_certificates.h"
#include "tests/support/upload_sink_server.h"

namespace com::quorvex::qvxsdk::test {
namespace {

using Clock = std::chrono::steady_clock;

/// Every report of an upload's progress callback, with the time it came.
class UploadLog {
 public:
  struct Report {
    Clock::time_point at;
    int64_t total = 0;
  };

  ProgressCallback callback() {
    return [this](int64_t total, std::optional<int64_t>) {
      const std::lock_guard lock(mutex_);
      reports_.push_back(Report{Clock::now(), total});
      return true;
    };
  }

  std::vector<Report> reports() const {
    const std::lock_guard lock(mutex_);
    return reports_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Report> reports_;
};

/// The count that a reader looking at `at` saw: the last report up to then.
int64_t countAt(const std::vector<UploadLog::Report>& reports, Clock::time_point at) {
  int64_t count = 0;
  for (const UploadLog::Report& report : reports) {
    if (report.at > at) break;
    count = report.total;
  }
  return count;
}

class HttpUploadCountTest : public ::testing::TestWithParam<bool> {
 protected:
  UploadSinkOptions options(UploadSink sink, int receiveBufferBytes) const {
    UploadSinkOptions result;
    result.sink = sink;
    result.certificates = GetParam() ? &certificates_ : nullptr;
    result.receiveBufferBytes = receiveBufferBytes;
    return result;
  }

  static HttpRequest upload(const UploadSinkServer& server, int64_t bytes, UploadLog& log) {
    HttpRequest request;
    request.method = "POST";
    request.url = server.baseUrl() + "/upload";
    request.body = HttpBody{std::make_shared<const std::string>(64 * 1024, 'u'), bytes};
    request.timeoutMs = 20'000;
    request.onUploadProgress = log.callback();
    return request;
  }

 private:
  TestCertificates certificates_;
  ScopedEnvironment trust_{"SSL_CERT_FILE", certificates_.caFile()};
};

TEST_P(HttpUploadCountTest, FollowsAServerThatReadsAtASteadyRate) {
  // Sampled about as a throughput phase samples: every 100 ms, the average rate since a
  // restart one second in, when the count no longer holds the first window. Samples of
  // the first second after the restart are left out: a count read every 10 ms may be one
  // reading older at one end of so short a window than at the other. Each sample is the
  // first report at or after its time, judged at that report's own time: on a loaded
  // machine a reading can come late, which makes it late, not wrong.
  constexpr int64_t RATE = 2'000'000;
  constexpr auto RESTART = std::chrono::seconds(1);
  constexpr auto FIRST_SAMPLE = std::chrono::seconds(1);
  constexpr auto SAMPLE_INTERVAL = std::chrono::milliseconds(100);
  UploadSinkOptions sink = options(UploadSink::readAtRate, 16 * 1024);
  sink.bytesPerSecond = RATE;
  UploadSinkServer server(sink);
  UploadLog log;
  HttpClient client(HttpClientConfig{});
  const HttpResponse response = runAwaitable(client.execute(upload(server, 4 * RATE, log)));
  ASSERT_EQ(response.status, 200);

  const std::vector<UploadLog::Report> reports = log.reports();
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.back().total, 4 * RATE);
  // The server's own reads are the truth: on a loaded machine its pace can slip too.
  std::vector<UploadLog::Report> truth;
  for (const UploadSinkServer::Read& read : server.reads()) truth.push_back({read.at, read.total});
  const auto firstReportFrom = [&reports](Clock::time_point at) {
    return std::find_if(reports.begin(), reports.end(),
                        [at](const UploadLog::Report& report) { return report.at >= at; });
  };
  const auto restart = firstReportFrom(reports.front().at + RESTART);
  ASSERT_NE(restart, reports.end());
  const int64_t readAtRestart = countAt(truth, restart->at);
  int samples = 0;
  for (Clock::time_point at = restart->at + FIRST_SAMPLE;; at += SAMPLE_INTERVAL) {
    const auto report = firstReportFrom(at);
    if (report == reports.end()) break;
    const double seconds = std::chrono::duration<double>(report->at - restart->at).count();
    const double rate = static_cast<double>(report->total - restart->total) / seconds;
    const double readRate =
        static_cast<double>(countAt(truth, report->at) - readAtRestart) / seconds;
    ++samples;
    EXPECT_NEAR(rate, readRate, 0.05 * readRate)
        << "sample at " << seconds << " s after the restart";
  }
  EXPECT_GE(samples, 5);
}

TEST_P(HttpUploadCountTest, CountsNoMoreThanReachedAServerThatNeverReads) {
  UploadSinkServer server(options(UploadSink::answerAtOnce, 4096));
  UploadLog log;
  HttpClient client(HttpClientConfig{});
  // A response of any kind or a failed send: either way the count may not run ahead of
  // what reached the server.
  try {
    (void)runAwaitable(client.execute(upload(server, 64 * 1024 * 1024, log)));
  } catch (const Failure&) {
  }
  const std::optional<int64_t> received = server.receivedBytes(std::chrono::seconds(5));
  ASSERT_TRUE(received);
  const std::vector<UploadLog::Report> reports = log.reports();
  const int64_t reported = reports.empty() ? 0 : reports.back().total;
  EXPECT_LE(reported, *received);
}

// A server that answers each upload at once and reads its body afterwards, on a kept
// connection: the first body is acknowledged mostly after its response, and the upload
// after it on the connection counts those bytes. Before, they were lost: the first
// request stopped counting at its response, the second began at its own body.
TEST_P(HttpUploadCountTest, CountsABodyAcknowledgedAfterItsResponseWithTheNextUpload) {
  constexpr int64_t BODY = 2'000'000;
  UploadSinkOptions sink = options(UploadSink::answerFirstThenRead, 16 * 1024);
  sink.bytesPerSecond = 8'000'000;
  UploadSinkServer server(sink);
  HttpClient client(HttpClientConfig{});
  UploadLog first;
  UploadLog second;
  ASSERT_EQ(runAwaitable(client.execute(upload(server, BODY, first))).status, 200);
  ASSERT_EQ(runAwaitable(client.execute(upload(server, BODY, second))).status, 200);
  const auto lastOf = [](const UploadLog& log) {
    const std::vector<UploadLog::Report> reports = log.reports();
    return reports.empty() ? int64_t{0} : reports.back().total;
  };
  // The second answer came only after the server had read the whole first body.
  EXPECT_LT(lastOf(first), BODY);
  EXPECT_GE(lastOf(first) + lastOf(second), BODY);
  EXPECT_LE(lastOf(first) + lastOf(second), 2 * BODY);
}

// Where the system does not tell what TCP acknowledged, an upload counts the body bytes
// handed to the socket: never going down, never past the body, all of it by the end.
TEST_P(HttpUploadCountTest, CountsTheBytesHandedToTheSocketWhereTcpDoesNotTell) {
  constexpr int64_t BODY = 3'000'000;
  const ScopedTcpConnectionInfoOff off;
  UploadSinkOptions sink = options(UploadSink::readAtRate, 64 * 1024);
  sink.bytesPerSecond = 20'000'000;
  UploadSinkServer server(sink);
  UploadLog log;
  HttpClient client(HttpClientConfig{});
  const HttpResponse response = runAwaitable(client.execute(upload(server, BODY, log)));
  ASSERT_EQ(response.status, 200);
  EXPECT_FALSE(response.roundTripUs);  // the system tells nothing

  const std::vector<UploadLog::Report> reports = log.reports();
  ASSERT_FALSE(reports.empty());
  int64_t before = 0;
  for (const UploadLog::Report& report : reports) {
    EXPECT_GT(report.total, before);
    EXPECT_LE(report.total, BODY);
    before = report.total;
  }
  EXPECT_EQ(reports.back().total, BODY);
}

std::string schemeOf(const ::testing::TestParamInfo<bool>& param) {
  return param.param ? "Https" : "Http";
}

INSTANTIATE_TEST_SUITE_P(Schemes, HttpUploadCountTest, ::testing::Bool(), schemeOf);

}  // namespace
}  // namespace com::quorvex::qvxsdk::test

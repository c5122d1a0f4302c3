/*
 * Runs whole download and upload phases of the engine against a local test service in real time,
 * then checks the stage sequence, the final speeds, the saved session record and the debug output.
 * Each test sets up the fixture's engine and the service's answers, then calls runTest. runTest
 * launches the phase on a fresh event loop and records every state the engine's holder publishes
 * until the stage is an error or at least done. stagesOf and firstAt reduce that record to the
 * order of stages and to the state at each stage's start. Failing answers, empty bodies and a
 * stalled stream check how a phase ends when the server misbehaves.
 */
#include <gtest/gtest.h>

#include <asio/this_coro.hpp>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "sdk/engine/filtered_mean.h"
#include "sdk/engine/quorvex.h"
#include "sdk/platform/services.h"
#include "sdk/records/number_text.h"
#include "tests/engine/scoped_time_limits.h"
#include "tests/engine/throughput_test_support.h"
#include "tests/support/test_service.h"

namespace com::quorvex::qvxsdk {
namespace {

using namespace std::chrono_literals;

/// Whole phases against the local test service, in real time (a phase takes 10 to 18 s).
class ThroughputPhase : public ::testing::Test {
 protected:
  // Points the engine's API host at the local service, which is where the result upload is
  // counted, and starts from an empty session that the phase fills in.
  ThroughputPhase() {
    engine.hostName = service.apiHost();
    engine.session = QuorvexSession{};
  }

  // Both transfer addresses lie on the local service; `https` picks its TLS or plain base address.
  QuorvexServer server(bool https) const {
    const std::string base = service.baseUrl(https);
    return {"1",         "Local test server",       "tests",
            "127.0.0.1", base + test::GARBAGE_PATH, base + test::PING_UPLOAD_PATH};
  }

  /// Runs the phase that `start` begins until the test is done or failed; returns every
  /// state seen on the way.
  std::vector<SpeedtestState> runTest(std::function<asio::awaitable<void>()> start) {
    std::vector<SpeedtestState> seen;
    // The 90 s bound is well above the 10 to 18 s a phase takes. If it fires, `ended` is false,
    // and the states seen so far are still returned.
    const bool ended = throughput_test::runBounded(90s, [&]() -> asio::awaitable<void> {
      const Executor executor = co_await asio::this_coro::executor;
      Scope scope(executor);
      Job testJob = scope.launch(start());
      // Stages are compared by order: STAGE_ERROR, or any stage from STAGE_DONE on, ends the wait.
      auto over = [](const SpeedtestState& s) {
        return s.stage == STAGE_ERROR || s.stage >= STAGE_DONE;
      };
      co_await throughput_test::waitFor(engine.state, over, &seen);
      // The phase job may still be running after the final state is published. It is cancelled and
      // the scope joined so that the bounded loop can finish.
      testJob.cancel();
      co_await scope.join();
    });
    EXPECT_TRUE(ended) << "the test did not end in time";
    return seen;
  }

  // Collapses runs of equal consecutive stages, so {DOWNLOAD, DOWNLOAD, UPLOAD} becomes {DOWNLOAD,
  // UPLOAD}; a stage that comes back later is listed again.
  static std::vector<int32_t> stagesOf(const std::vector<SpeedtestState>& states) {
    std::vector<int32_t> stages;
    for (const auto& s : states) {
      if (stages.empty() || stages.back() != s.stage) stages.push_back(s.stage);
    }
    return stages;
  }

  /// The first state seen at `stage`.
  static SpeedtestState firstAt(const std::vector<SpeedtestState>& states, int32_t stage) {
    for (const auto& s : states) {
      if (s.stage == stage) return s;
    }
    // No state at that stage: returns a default-constructed state.
    return {};
  }

  test::TestService service;
  // Must come after `service`, since it reads that member's CA file. It points SSL_CERT_FILE at
  // that file until the fixture is destroyed, then restores the earlier value.
  throughput_test::TrustedCa trust{service.caFile()};
  throughput_test::LineOutput output;
  // Routes the engine's output to `output`. Only the first slot is given here; the fast-clock test
  // fills the second slot with its own clock.
  ScopedServices scopedServices{{&output, nullptr, nullptr}};
  Quorvex engine;
};

TEST_F(ThroughputPhase, DownloadThenUploadThenTheResultIsSaved) {
  const QuorvexServer target = server(true);
  const auto seen = runTest([&] { return engine.download(target); });

  ASSERT_EQ(stagesOf(seen),
            (std::vector<int32_t>{STAGE_DOWNLOAD, STAGE_UPLOAD, STAGE_SAVING, STAGE_DONE}));
  const SpeedtestState end = engine.state->value();
  const QuorvexSession& record = engine.session;
  struct Phase {
    const char* name;
    double speed;
    const std::vector<double>& samples;
    std::optional<double> recordSpeed;
    std::optional<std::string> recordSamples;
  } phases[] = {
      {"download", end.download, *end.downloadDetails, record.download, record.downloadDetails},
      {"upload", end.upload, *end.uploadDetails, record.upload, record.uploadDetails},
  };
  for (const auto& p : phases) {
    SCOPED_TRACE(p.name);
    // Measuring lasts 8 to 16 s, at most one sample per 100-ms tick (a busy machine
    // may merge ticks, hence the loose lower bound).
    EXPECT_GE(p.samples.size(), 20u);
    EXPECT_LE(p.samples.size(), 161u);
    EXPECT_GT(p.speed, 0.0);
    // The phase's speed is the filtered mean of its own samples, compared exactly. The session
    // keeps the same speed, and the samples as list text.
    EXPECT_EQ(p.speed, filteredMean(p.samples, -1.0));
    EXPECT_EQ(p.recordSpeed, p.speed);
    EXPECT_EQ(p.recordSamples, listText(p.samples));
  }
  // Each new stage came together with its phase's final value.
  EXPECT_EQ(firstAt(seen, STAGE_UPLOAD).download, end.download);
  EXPECT_EQ(firstAt(seen, STAGE_SAVING).upload, end.upload);
  // The loss probe ran beside the download: its samples are the local server's answers.
  EXPECT_TRUE(std::regex_match(record.lossesDetails.value_or(""), std::regex(R"(\[\d+(, \d+)*\])")))
      << *record.lossesDetails;
  EXPECT_EQ(record.losses, end.losses);
  EXPECT_EQ(service.requestsTo("/v1/result").size(), 1u);
  EXPECT_TRUE(output.lines().empty());  // no debug lines without the debug flag
}

// `noUpload` skips the upload stage, and `debug` turns on the "-- name || ..." lines checked
// below.
TEST_F(ThroughputPhase, WithoutUploadTheDownloadEndGoesToSaving) {
  engine.noUpload = true;
  engine.debug = true;
  const QuorvexServer target = server(false);
  const auto seen = runTest([&] { return engine.download(target); });

  EXPECT_EQ(stagesOf(seen), (std::vector<int32_t>{STAGE_DOWNLOAD, STAGE_SAVING, STAGE_DONE}));
  const SpeedtestState end = engine.state->value();
  EXPECT_EQ(firstAt(seen, STAGE_SAVING).download, end.download);
  const auto lines = output.lines();
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0], "-- download || server: Local test server");
  EXPECT_EQ(lines[1], "-- losses || server: Local test server");
  // The loss subscriber's first value comes from the first probe, not from the holder.
  const std::string ping = "-- sendPing || ping: ";
  const auto probed = std::find_if(lines.begin(), lines.end(), [&](const std::string& line) {
    return line.starts_with(ping) || line.starts_with("-- sendPing || error: ");
  });
  const auto firstLoss = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
    return line.starts_with("-- losses || value: ");
  });
  ASSERT_LT(probed, firstLoss);
  ASSERT_NE(firstLoss, lines.end());
  // A failed probe shows as -1 in the first loss value; otherwise the probe's ping text is
  // repeated there.
  const std::string result = probed->starts_with(ping) ? probed->substr(ping.size()) : "-1";
  EXPECT_EQ(*firstLoss, "-- losses || value: " + result + ", lossesDetails []");
  const auto values = output.linesStartingWith("-- download || value: ");
  EXPECT_EQ(values.size(), end.downloadDetails->size());
  EXPECT_EQ(output.linesStartingWith("-- download || end").size(), 1u);
  EXPECT_TRUE(output.linesStartingWith("-- upload").empty());
  // The end line follows the last sample and precedes the result upload.
  const auto endAt = static_cast<size_t>(
      std::find(lines.begin(), lines.end(), "-- download || end") - lines.begin());
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].rfind("-- download || value: ", 0) == 0) {
      EXPECT_LT(i, endAt) << lines[i];
    }
    if (lines[i].rfind("-- saveResult", 0) == 0) {
      EXPECT_GT(i, endAt) << lines[i];
    }
  }
}

TEST_F(ThroughputPhase, EmptyBodiesStillEndTheDownloadWithinItsBound) {
  // The monotonic clock runs ten times faster: the phase's bound of 16 s plus a transfer's
  // time limit passes in about 2 s.
  throughput_test::FastMonotonicClock fast(10);
  ScopedServices fastClock{{nullptr, &fast, nullptr}};
  engine_test::ScopedTimeLimits limits;
  // At a factor of 10, the 16 000 ms phase bound plus this 2000 ms transfer limit pass in about
  // 1.8 s of real time, well under the 10 s checked below.
  clientTimeLimits().transfer = 2000;
  test::Answer empty;
  empty.contentType = "application/octet-stream";
  // Every download request gets the same bodiless answer, so no byte is ever counted and the speed
  // stays 0.
  service.setAnswer("GET", test::GARBAGE_PATH, empty);
  engine.noUpload = true;
  const QuorvexServer target = server(false);
  const auto started = std::chrono::steady_clock::now();
  const auto seen = runTest([&] { return engine.download(target); });

  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  EXPECT_EQ(stagesOf(seen), (std::vector<int32_t>{STAGE_DOWNLOAD, STAGE_SAVING, STAGE_DONE}));
  EXPECT_EQ(engine.state->value().download, 0.0);
  EXPECT_EQ(engine.session.download, 0.0);
  EXPECT_EQ(engine.session.downloadDetails, "[]");
  // More than six garbage requests show that the streams kept asking for chunks while no bytes
  // came.
  EXPECT_GT(service.requestsTo(test::GARBAGE_PATH).size(), 6u);
}

TEST_F(ThroughputPhase, SilentServerEndsTheTestWithTheTimeOutNotWithNoSpeed) {
  engine_test::ScopedTimeLimits limits;
  clientTimeLimits().transfer = 1000;
  test::Answer silent;
  silent.body = "x";
  silent.repeatBodyTo = 1 << 30;
  // The body would repeat "x" up to 2^30 bytes but stalls after zero of them, so the stream waits
  // until the 1000 ms transfer limit.
  silent.stallAfterBytes = 0;
  service.setAnswer("GET", test::GARBAGE_PATH, silent);
  const QuorvexServer target = server(false);
  const auto seen = runTest([&] { return engine.download(target); });

  EXPECT_EQ(stagesOf(seen), (std::vector<int32_t>{STAGE_DOWNLOAD, STAGE_ERROR}));
  const auto error = engine.state->value().error;
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->code, ERROR_NETWORK);
  // rfind at position 0 requires the details to begin with the client's timeout message.
  EXPECT_EQ(error->details.value_or("").rfind("Request timeout has expired", 0), 0U)
      << error->details.value_or("");
}

// A 500 on the download fails the test at once: the error carries the status line, and no result
// is posted.
TEST_F(ThroughputPhase, FailingStreamEndsTheTestWithItsError) {
  test::Answer failing;
  failing.status = 500;
  service.setAnswer("GET", test::GARBAGE_PATH, failing);
  const QuorvexServer target = server(false);
  const auto seen = runTest([&] { return engine.download(target); });

  EXPECT_EQ(stagesOf(seen), (std::vector<int32_t>{STAGE_DOWNLOAD, STAGE_ERROR}));
  EXPECT_EQ(engine.state->value().error, errorOf(ERROR_HTTP_STATUS, "500 Internal Server Error"));
  EXPECT_TRUE(service.requestsTo("/v1/result").empty());
}

}  // namespace
}  // namespace com::quorvex::qvxsdk

/*
 * Tests the engine's ping phase and the start of a full speed test against a local HTTP test
 * service, with the clock's readings scripted. Each test scripts probe results through
 * scriptProbes, which gives the same series to the clock and to the service. It then runs the
 * engine's ping or runSpeedtest under runUntil. A StopAtStage follower subscribes to the engine's
 * state holder and cancels the task once a later stage is published, so the next phase never
 * actually runs. Assertions then read the session record, the last published state and the debug
 * lines in the captured output.
 */
#include <gtest/gtest.h>

#include <asio/this_coro.hpp>

#include <memory>
#include <string>
#include <vector>

#include "sdk/engine/quorvex.h"
#include "sdk/engine/quorvex_publish.h"
#include "sdk/platform/output.h"
#include "sdk/platform/runtime.h"
#include "sdk/platform/services.h"
#include "sdk/records/text_form.h"
#include "tests/engine/engine_test_support.h"
#include "tests/support/http_test_fixture.h"

namespace com::quorvex::qvxsdk {
namespace {

using engine_test::FAILED_PROBE;
using engine_test::linesOf;
using engine_test::PROBE_SEND_TIME;
using engine_test::ProbeClock;
using engine_test::Probes;
using test::Answer;
/// Follows the state; once a stage from `stopStages` shows, cancels `task`.
struct StopAtStage {
  // Not owned: seen lives in runUntil and task in its loop body, and both outlive the follower,
  // which is cancelled before that body ends.
  std::vector<SpeedtestState>* seen;
  std::vector<int32_t> stopStages;
  Job* task;
  // Each state is recorded before the stop check, so the stage that triggers the cancel is the
  // entry the tests read as seen.back().
  asio::awaitable<void> operator()(SpeedtestState state) const {
    seen->push_back(state);
    for (const int32_t stage : stopStages) {
      // An empty stopStages never cancels, so the task then runs until it returns on its own.
      if (state.stage == stage) task->cancel();
    }
    co_return;
  }
};

// The coroutine keeps its own copies of holder and stopper, so the shared holder stays alive for
// as long as the subscription runs.
asio::awaitable<void> follow(std::shared_ptr<StateHolder<SpeedtestState>> holder,
                             StopAtStage stopper) {
  co_await holder->subscribe(stopper);
}

class PingPhaseTest : public test::HttpServiceTest {
 protected:
  PingPhaseTest() {
    // Points the engine at the local service with this key, which runSpeedtest later stamps into
    // the record as apiKey.
    engine_test::useTestService(engine, service, "abcdefghijklmnop");
    // The id srv-1 and the name Local come back as the record's serverID and in the debug lines;
    // tests that need every probe to fail overwrite url.
    server = QuorvexServer{"srv-1",
                           "Local",
                           "Quorvex tests",
                           "127.0.0.1",
                           service.baseUrl(true) + test::GARBAGE_PATH,
                           service.baseUrl(true) + test::PING_UPLOAD_PATH};
  }

  /// Scripts the clock and the answers of the ping path: failed probes lose their
  /// connection.
  void scriptProbes(const Probes& probes, int readingsBefore = 0) {
    clock.script(probes, readingsBefore);
    engine_test::queuePingAnswers(service, probes);
  }

  /// Runs `body` as a task until the state shows one of `stopStages` (the task is then
  /// cancelled) or the task ends; returns every state seen.
  std::vector<SpeedtestState> runUntil(asio::awaitable<void> body,
                                       std::vector<int32_t> stopStages) {
    std::vector<SpeedtestState> seen;
    // The follower's subscription does not end by itself, so it is cancelled once the task has
    // ended, either by returning or through the stopper's cancel.
    runEventLoop([&]() -> asio::awaitable<void> {
      const auto executor = co_await asio::this_coro::executor;
      Job task = launch(executor, std::move(body));
      // stopper holds &task, so the follower can only be launched after the task exists.
      StopAtStage stopper{&seen, stopStages, &task};
      Job follower = launch(executor, follow(engine.state, stopper));
      co_await task.join();
      follower.cancel();
    });
    return seen;
  }

  std::vector<std::string> lines() const { return linesOf(output.text()); }

  QuorvexServer server;
  // Declared before scoped, so it outlives the services that point at it.
  ProbeClock clock{PROBE_SEND_TIME};
  StringOutput output;
  // Installs the captured output and the clock for the fixture's lifetime; because it is declared
  // before engine, the engine is built after these services and destroyed before them.
  ScopedServices scoped{Services{&output, &clock, nullptr}};
  Quorvex engine;
};

TEST_F(PingPhaseTest, ASuccessfulSeriesIsRecordedPublishedAndHandedToTheDownload) {
  engine.debug = true;
  // In the series 23, failed, 19, 21, 20, the best ping is 19, the lowest successful probe,
  // although the last probe was 20; the failed probe stays in pingDetails as -1.
  scriptProbes({23, FAILED_PROBE, 19, 21, 20});

  // Stopping at STAGE_DOWNLOAD ends the task as soon as the ping phase hands over, so no download
  // starts.
  const auto seen = runUntil(engine.ping(server), {STAGE_DOWNLOAD, STAGE_ERROR});

  const QuorvexSession& record = engine.session;
  EXPECT_EQ(record.ping, 19);
  EXPECT_EQ(record.pingDetails, "[23, -1, 19, 21, 20]");
  EXPECT_EQ(record.jitter, 3.08);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back().stage, STAGE_DOWNLOAD);
  EXPECT_EQ(seen.back().ping, 19);  // the phase's value, not the last probe's
  EXPECT_EQ(seen.back().jitter, 3.08);
  const auto printed = lines();
  // printed[0] and printed[1] open the phase, and the series summary and result sit at indexes 7
  // and 8; the five entries between them are not checked.
  ASSERT_GE(printed.size(), 9u);
  EXPECT_EQ(printed[0], "-- ping || server: Local");
  EXPECT_EQ(printed[1], "-- sendPing || Local, count: 5");
  EXPECT_EQ(printed[7], "-- sendPing || pings: [23, -1, 19, 21, 20]");
  EXPECT_EQ(printed[8],
            "-- ping || serverPing: PingsResult(bestPing=19, pings=[23, -1, 19, 21, 20], "
            "jitter=3.08)");
}

TEST_F(PingPhaseTest, PublishesThePingStageAndTheLiveValuesFirst) {
  scriptProbes({30, 40, 35, 36, 37});
  std::vector<int32_t> livePings;
  // The clock is read twice per probe, so the odd calls 1, 3, 5, 7 and 9 are the five send
  // readings, and each entry is the ping published before that probe went out.
  clock.onRead = [&](size_t call) {
    // At each probe's send reading: what the probes before it published.
    if (call % 2 == 1 && call < 10) livePings.push_back(engine.state->value().ping);
    if (call == 1) {
      EXPECT_EQ(engine.state->value().stage, STAGE_PING);
    }
  };

  runUntil(engine.ping(server), {STAGE_DOWNLOAD, STAGE_ERROR});

  // Live values are each finished probe's own time, not the running best: after 30 and 40 the
  // state shows 40, and the leading 0 is the initial state's ping.
  EXPECT_EQ(livePings, (std::vector<int32_t>{0, 30, 40, 35, 36}));
}

TEST_F(PingPhaseTest, WithoutDownloadsTheUploadFollows) {
  engine.noDownload = true;
  scriptProbes({20, 30, 25, 40, 10});

  // STAGE_DOWNLOAD stays in the stop list, so if it were ever published the run would stop there
  // and the check on seen.back() would fail.
  const auto seen = runUntil(engine.ping(server), {STAGE_DOWNLOAD, STAGE_UPLOAD, STAGE_ERROR});

  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back().stage, STAGE_UPLOAD);
  for (const auto& state : seen) EXPECT_NE(state.stage, STAGE_DOWNLOAD);
  // Here 10 is both the last and the lowest probe.
  EXPECT_EQ(engine.session.ping, 10);
}

TEST_F(PingPhaseTest, WhenEveryProbeFailsThePhaseEndsWithPingFailed) {
  engine.debug = true;
  // No probes are scripted, and every probe against this url fails; the preset ping, details and
  // jitter show that a failed phase overwrites the record instead of keeping earlier values.
  server.url = "http://127.0.0.1:1/speedtest/empty";
  engine.session.ping = 55;
  engine.session.pingDetails = "[55]";
  engine.session.jitter = 2.5;

  // With no stop stages, the task runs until ping returns after publishing its error.
  const auto seen = runUntil(engine.ping(server), {});

  const QuorvexSession& record = engine.session;
  EXPECT_EQ(record.ping, -1);
  EXPECT_EQ(record.jitter, 0.0);
  EXPECT_EQ(record.pingDetails, "");
  SpeedtestState expected = initialState();
  expected.stage = STAGE_ERROR;
  expected.error = errorOf(ERROR_PING);
  expected.ping = -1;
  EXPECT_EQ(engine.state->value(), expected);
  const auto printed = lines();
  ASSERT_GE(printed.size(), 2u);
  EXPECT_EQ(printed.back(), "-- ping || ping failed");
  // Only the start of the line is compared, so whatever follows jitter=0.0 on it is left open.
  EXPECT_EQ(printed[printed.size() - 2].rfind("-- ping || serverPing: PingsResult(bestPing=-1, "
                                              "pings=[-1, -1, -1, -1, -1], jitter=0.0)",
                                              0),
            0u);
}

TEST_F(PingPhaseTest, AStageMovedDuringTheSeriesEndsThePhaseQuietly) {
  scriptProbes({20, 30, 25, 40, 10});
  const QuorvexError elsewhere = errorOf(ERROR_HTTP_STATUS, "500 Internal Server Error");
  clock.onRead = [&](size_t call) {
    // Call 10 is the last probe's answer reading, so this error lands while the series is still
    // running.
    if (call == 10) publishError(*engine.state, elsewhere);  // the last probe's answer
  };

  runUntil(engine.ping(server), {});

  const SpeedtestState state = engine.state->value();
  EXPECT_EQ(state.stage, STAGE_ERROR);
  EXPECT_EQ(state.error, elsewhere);
  // ping 10 shows that the series' own publications went through; the empty record shows that the
  // phase wrote no result once the stage had moved.
  EXPECT_EQ(state.ping, 10);  // the series' own last publication
  const QuorvexSession& record = engine.session;
  EXPECT_EQ(record.ping, -1);
  EXPECT_EQ(record.pingDetails, "");
  EXPECT_EQ(record.jitter, 0.0);
}

TEST_F(PingPhaseTest, ATestStartsWithTheDeviceThenStampsTheRecordAndPings) {
  engine.debug = true;
  // Every probe fails against this url, so the run stops at STAGE_ERROR before any download.
  server.url = "http://127.0.0.1:1/speedtest/empty";
  engine.session.startTime = "old";
  bool activeAfterPingFailed = false;

  runEventLoop([&]() -> asio::awaitable<void> {
    const auto executor = co_await asio::this_coro::executor;
    Job test = launch(executor, engine.runSpeedtest(server));
    while (engine.state->value().stage != STAGE_ERROR) co_await yieldNow();
    // Ten more turns let work that is still pending inside runSpeedtest finish, so isActive then
    // reflects a task that is truly still held open.
    for (int i = 0; i < 10; ++i) co_await yieldNow();
    activeAfterPingFailed = test.isActive();  // the device-info task keeps it alive
    test.cancel();
    co_await test.join();
  });

  EXPECT_TRUE(activeAfterPingFailed);
  const QuorvexSession& record = engine.session;
  // The stamp comes from the scripted clock; serverID and apiKey come from the server and from the
  // key given to useTestService.
  EXPECT_EQ(record.startTime, "2026-12-14T06:49:18Z");
  EXPECT_EQ(record.serverID, "srv-1");
  EXPECT_EQ(record.apiKey, "abcdefghijklmnop");
  EXPECT_EQ(record.versionApp, "1.9");
  EXPECT_EQ(engine.state->value().error, errorOf(ERROR_PING));
  const auto printed = lines();
  ASSERT_GE(printed.size(), 5u);
  EXPECT_EQ(printed[0], "-- runSpeedtest || server: Local");
  EXPECT_EQ(printed[1], "-- reset");
  // The device-info task runs before the test start: no start time or server yet.
  EXPECT_EQ(printed[2].rfind("-- getDeviceInfo || session: QuorvexSession(startTime=, serverID=, "
                             "apiKey=, versionApp=1.9, platform=native, ",
                             0),
            0u)
      << printed[2];
  EXPECT_EQ(printed[3], "-- ping || server: Local");
}

TEST_F(PingPhaseTest, ATestResetsTheStateAndTheRecordFirst) {
  // State and record are filled beforehand, so only the reset inside runSpeedtest can explain the
  // cleared values seen at the end.
  SpeedtestState earlier = initialState();
  earlier.serverSelection = 1;
  earlier.download = 12.5;
  engine.state->set(earlier);
  engine.session.download = 12.5;
  engine.session.downloadDetails = "[12.5]";
  // The 1 covers the clock reading runSpeedtest takes before its first probe, so the probe script
  // stays aligned.
  scriptProbes({20, 30, 25, 40, 10}, 1);

  runUntil(engine.runSpeedtest(server), {STAGE_DOWNLOAD, STAGE_ERROR});

  EXPECT_EQ(engine.session.downloadDetails, "");
  const SpeedtestState state = engine.state->value();
  EXPECT_EQ(state.serverSelection, 0);
  EXPECT_EQ(state.stage, STAGE_DOWNLOAD);
  EXPECT_EQ(state.ping, 10);
}

}  // namespace
}  // namespace com::quorvex::qvxsdk

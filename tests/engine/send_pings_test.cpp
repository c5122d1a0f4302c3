/*
 * Checks sendPings, the coroutine that sends a series of GET probes to a server's URL. It returns
 * each probe's sample, the best ping and the jitter, and can publish ping and jitter into a state
 * holder. scriptProbes sets the ProbeClock's readings and queues matching answers, so each probe's
 * sample is the scripted value and failed probes lose their connection. In loss mode the series
 * repeats through nested calls while the state's stage is download, and it writes samples to a
 * counter. Some tests drop the scripted clock and use real time to check time-outs, cancellation,
 * connection reuse and open descriptors.
 */
#include "sdk/engine/send_pings.h"

#include <gtest/gtest.h>

#include <asio/this_coro.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "sdk/engine/quorvex.h"
#include "sdk/platform/output.h"
#include "sdk/platform/runtime.h"
#include "sdk/platform/services.h"
#include "sdk/records/number_text.h"
#include "tests/engine/engine_test_support.h"
#include "tests/engine/scoped_time_limits.h"
#include "tests/support/http_test_fixture.h"

namespace com::quorvex::qvxsdk {
namespace {

using engine_test::FAILED_PROBE;
using engine_test::linesOf;
using engine_test::Probes;
using test::Answer;
using StateRef = std::shared_ptr<StateHolder<SpeedtestState>>;
using CounterRef = std::shared_ptr<QueuedHolder<int32_t>>;

// rfind from position 0 only matches at the start, so this counts lines that begin with the given
// prefix.
size_t countLinesStartingWith(const std::vector<std::string>& lines, const std::string& start) {
  return std::count_if(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.rfind(start, 0) == 0; });
}

// Counts the entries of /proc/self/fd, which needs Linux. Values are only compared with other
// counts taken the same way.
size_t openDescriptors() {
  return static_cast<size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                           std::filesystem::directory_iterator()));
}

SpeedtestState stateAtStage(int32_t stage) {
  SpeedtestState state = initialState();
  state.stage = stage;
  return state;
}

class SendPingsTest : public test::HttpServiceTest {
 protected:
  SendPingsTest() {
    // The last field is the URL that gets probed, on the service's ping upload path. Tests that
    // need an unreachable server overwrite server.url.
    server = QuorvexServer{"1",
                           "Local",
                           "Quorvex tests",
                           "127.0.0.1",
                           service.baseUrl(true) + test::GARBAGE_PATH,
                           service.baseUrl(true) + test::PING_UPLOAD_PATH};
  }

  /// Scripts the clock and the service's answers: failed probes lose their connection.
  void scriptProbes(const Probes& probes) {
    clock.script(probes);
    engine_test::queuePingAnswers(service, probes);
  }

  // The defaults give a plain series: no state, nothing published, no loss mode, no counter and no
  // debug lines.
  PingsResult ping(int32_t count, StateRef holder = nullptr, bool publishPing = false,
                   bool publishJitter = false, bool lossMode = false,
                   CounterRef lossCounter = nullptr, bool debug = false) {
    return test::runAwaitable(sendPings(server, count, std::move(holder), publishPing,
                                        publishJitter, lossMode, std::move(lossCounter), debug));
  }

  std::vector<std::string> lines() const { return linesOf(output.text()); }

  QuorvexServer server;
  engine_test::ProbeClock clock;
  StringOutput output;
  // Held in an optional so a test can reset it and run without the scripted clock.
  std::optional<ScopedServices> scoped{std::in_place, Services{&output, &clock, nullptr}};
  // Shared with sendPings, and each case resets it before probing.
  StateRef state = std::make_shared<StateHolder<SpeedtestState>>(initialState());
};

TEST_F(SendPingsTest, TimesEachProbeAndFollowsTheJitterAndBestPing) {
  // Failed probes appear as -1 samples. The best ping is the lowest positive sample, or -1 when
  // none answered. The published ping is the last answered sample, so a failed fifth probe leaves
  // 40. With {0, 5, 0} the best is 5 while the published ping is the final 0. When every probe
  // fails, nothing is published.
  struct Case {
    const char* why;
    Probes probes;
    std::vector<int32_t> pings;
    int32_t best;
    double jitter;
    int32_t publishedPing;
  } cases[] = {
      {"all answered", {20, 30, 25, 40, 10}, {20, 30, 25, 40, 10}, 10, 24.6, 10},
      {"probe 2 failed", {20, FAILED_PROBE, 25, 40, 10}, {20, -1, 25, 40, 10}, 10, 24.6, 10},
      {"probes 1 and 2 failed",
       {FAILED_PROBE, FAILED_PROBE, 25, 40, 10},
       {-1, -1, 25, 40, 10},
       10,
       27.9,
       10},
      {"probe 3 failed", {20, 30, FAILED_PROBE, 40, 10}, {20, 30, -1, 40, 10}, 10, 23.1, 10},
      {"probe 5 failed", {20, 30, 25, 40, FAILED_PROBE}, {20, 30, 25, 40, -1}, 20, 12.0, 40},
      {"smoothing", {20, 30, 25, 26, 27}, {20, 30, 25, 26, 27}, 20, 3.56, 27},
      {"0 ms is never the best", {0, 5, 0}, {0, 5, 0}, 5, 4.0, 0},
      {"every probe failed", {FAILED_PROBE, FAILED_PROBE, FAILED_PROBE}, {-1, -1, -1}, -1, 0.0, 0},
  };
  for (const auto& c : cases) {
    state->set(initialState());
    scriptProbes(c.probes);

    // Both ping and jitter are published, and the stage must stay idle throughout.
    const PingsResult result = ping(static_cast<int32_t>(c.probes.size()), state, true, true);

    EXPECT_EQ(result.pings, c.pings) << c.why;
    EXPECT_EQ(result.bestPing, c.best) << c.why;
    EXPECT_EQ(result.jitter, c.jitter) << c.why;
    EXPECT_EQ(state->value().ping, c.publishedPing) << c.why;
    EXPECT_EQ(state->value().jitter, c.jitter) << c.why;
    EXPECT_EQ(state->value().stage, STAGE_IDLE) << c.why;
  }
}

TEST_F(SendPingsTest, PublishesPingAndJitterAfterEachAnsweredProbe) {
  scriptProbes({20, 30, 25, 40, 10});
  // The next probe's send reading sees what the previous probe published.
  std::vector<std::pair<int32_t, double>> published;
  // Readings come two per probe, counting from 1, so odd calls above 1 are the sends of probes 2
  // to 5. The fifth probe's publication is read after the call returns.
  clock.onRead = [&](size_t call) {
    if (call % 2 == 1 && call > 1)
      published.emplace_back(state->value().ping, state->value().jitter);
  };

  ping(5, state, true, true);
  published.emplace_back(state->value().ping, state->value().jitter);

  // Jitter stays 0.0 for the first two samples. The third sample's gap of 5 from 30 gives 5.0.
  EXPECT_EQ(published, (std::vector<std::pair<int32_t, double>>{
                           {20, 0.0}, {30, 0.0}, {25, 5.0}, {40, 12.0}, {10, 24.6}}));
}

TEST_F(SendPingsTest, PublishesOnlyWhatItIsAskedTo) {
  // The returned jitter is 0.0 whenever publishJitter is off, so jitter is only worked out when
  // asked for. Without a state holder nothing is published, but jitter still comes back as 5.0.
  // The published ping of 25 is the last of 20, 30 and 25.
  struct Case {
    const char* why;
    bool withState;
    bool publishPing;
    bool publishJitter;
    int32_t ping;
    double jitter;
    double returnedJitter;
  } cases[] = {
      {"nothing", true, false, false, 0, 0.0, 0.0},
      {"ping only", true, true, false, 25, 0.0, 0.0},
      {"jitter only", true, false, true, 0, 5.0, 5.0},
      {"no state: jitter still computed", false, true, true, 0, 0.0, 5.0},
  };
  for (const auto& c : cases) {
    state->set(initialState());
    scriptProbes({20, 30, 25});
    const PingsResult result =
        ping(3, c.withState ? state : nullptr, c.publishPing, c.publishJitter);
    EXPECT_EQ(result.jitter, c.returnedJitter) << c.why;
    EXPECT_EQ(state->value().ping, c.ping) << c.why;
    EXPECT_EQ(state->value().jitter, c.jitter) << c.why;
  }
}

TEST_F(SendPingsTest, TheSameSampleTwiceIsPublishedOnce) {
  // Stores each value the holder hands to it through subscribe.
  struct Recorder {
    std::vector<SpeedtestState>* seen;
    asio::awaitable<void> operator()(SpeedtestState value) const {
      seen->push_back(std::move(value));
      co_return;
    }
  };
  const auto follow = [](StateRef holder,
                         std::vector<SpeedtestState>* seen) -> asio::awaitable<void> {
    Recorder recorder{seen};
    co_await holder->subscribe(recorder);
  };
  // When the second sample equals the first at 20, the follower sees the initial value and one
  // publication. With 30 it sees a third value.
  for (const int32_t second : {20, 30}) {
    state->set(initialState());
    clock.script({20, second});
    // The second answer takes a while, so that the follower sees the first sample.
    Answer slower;
    slower.delayMs = 50;
    service.queueAnswer("GET", test::PING_UPLOAD_PATH, Answer{});
    service.queueAnswer("GET", test::PING_UPLOAD_PATH, slower);
    std::vector<SpeedtestState> seen;
    runEventLoop([&]() -> asio::awaitable<void> {
      const auto executor = co_await asio::this_coro::executor;
      // The follower is launched and given a turn before the series, so it subscribes first. The
      // final yield lets it record the last publication before it is cancelled.
      Job follower = launch(executor, follow(state, &seen));
      co_await yieldNow();
      co_await sendPings(server, 2, state, true, false, false, nullptr, false);
      co_await yieldNow();
      follower.cancel();
    });
    EXPECT_EQ(seen.size(), second == 20 ? 2u : 3u) << second;
  }
}

TEST_F(SendPingsTest, DebugLinesNameTheServerEachProbeAndTheSamples) {
  scriptProbes({20, FAILED_PROBE, 25});

  // With debug on and nothing published, five lines are expected: a header with name and count,
  // one line per probe with the failed one as an error, and then the sample list.
  ping(3, nullptr, false, false, false, nullptr, true);

  const auto printed = lines();
  ASSERT_EQ(printed.size(), 5u) << output.text();
  EXPECT_EQ(printed[0], "-- sendPing || Local, count: 3");
  EXPECT_EQ(printed[1], "-- sendPing || ping: 20");
  // Only the prefix is checked, because the error goes on to name the service's port.
  EXPECT_EQ(printed[2].rfind("-- sendPing || error: Connection to 127.0.0.1:", 0), 0u)
      << printed[2];
  EXPECT_EQ(printed[3], "-- sendPing || ping: 25");
  EXPECT_EQ(printed[4], "-- sendPing || pings: [20, -1, 25]");
}

TEST_F(SendPingsTest, ACountOfZeroOrLessMakesNoRequest) {
  for (const int32_t count : {0, -2}) {
    // A fresh output is used for each count and installed with no clock, since no probe is
    // expected to read one.
    StringOutput printed;
    const ScopedServices scope{Services{&printed, nullptr, nullptr}};
    const PingsResult result = ping(count, state, true, true, false, nullptr, true);
    // Even -2 is printed as given, and the result is a best of -1 with no samples and no jitter.
    EXPECT_EQ(result, (PingsResult{-1, {}, 0.0})) << count;
    EXPECT_EQ(linesOf(printed.text()),
              (std::vector<std::string>{"-- sendPing || Local, count: " + std::to_string(count),
                                        "-- sendPing || pings: []"}));
  }
  // Neither count sent a request, and the state was never published.
  EXPECT_TRUE(service.requestsTo(test::PING_UPLOAD_PATH).empty());
  EXPECT_EQ(state->value(), initialState());
}

TEST_F(SendPingsTest, ProbesShareOneConnectionAndEachDrawsItsOwnToken) {
  scriptProbes({20, 30, 25, 40, 10});
  // Taken before the series so only its own connections count, and all five probes must share one.
  const int64_t connectionsBefore = service.acceptedConnections();

  ping(5);

  EXPECT_EQ(service.acceptedConnections() - connectionsBefore, 1);
  const auto requests = service.requestsTo(test::PING_UPLOAD_PATH);
  ASSERT_EQ(requests.size(), 5u);
  std::vector<std::string> tokens;
  for (const auto& request : requests) {
    ASSERT_EQ(request.query.size(), 1u);
    EXPECT_EQ(request.query[0].first, "random-no-cache");
    const std::string& token = request.query[0].second;
    // Each token is 16 decimal digits. The sorted tokens must have no duplicates, so every probe
    // carries a fresh one, and no API key header is sent.
    EXPECT_EQ(token.size(), 16u);
    EXPECT_TRUE(std::all_of(token.begin(), token.end(), ::isdigit)) << token;
    EXPECT_EQ(request.target, std::string(test::PING_UPLOAD_PATH) + "?random-no-cache=" + token);
    EXPECT_FALSE(request.header("X-Api-Key").has_value());
    tokens.push_back(token);
  }
  std::sort(tokens.begin(), tokens.end());
  EXPECT_EQ(std::unique(tokens.begin(), tokens.end()), tokens.end());
}

TEST_F(SendPingsTest, AnErrorStatusIsAnAnsweredProbe) {
  clock.script({33});
  Answer missing;
  missing.status = 404;
  missing.body = "Not Found";
  service.queueAnswer("GET", test::PING_UPLOAD_PATH, missing);

  // A 404 still gives a timed sample of 33, counted as an answered probe.
  EXPECT_EQ(ping(1), (PingsResult{33, {33}, 0.0}));
}

TEST_F(SendPingsTest, AnUnreachableServerFailsEveryProbeAndPublishesNothing) {
  // Port 1 refuses connections, so all three probes fail and the state keeps its initial value.
  server.url = "http://127.0.0.1:1/speedtest/empty";

  const PingsResult result = ping(3, state, true, true);

  EXPECT_EQ(result, (PingsResult{-1, {-1, -1, -1}, 0.0}));
  EXPECT_EQ(state->value(), initialState());
}

TEST_F(SendPingsTest, ACancelledCallerGetsEveryRemainingProbeAsFailed) {
  // Destroying the scoped services drops the scripted clock, and the next line installs output
  // only.
  scoped.reset();  // the real clock
  const ScopedServices quiet{Services{&output, nullptr, nullptr}};
  Answer stalled;
  stalled.delayMs = 30'000;
  // Every answer stalls 30 s, well beyond the 10 s the test allows.
  service.setAnswer("GET", test::PING_UPLOAD_PATH, stalled);
  std::optional<PingsResult> result;
  // The result is stored only if sendPings completes after cancellation, which the assertions
  // require.
  const auto run = [](QuorvexServer target,
                      std::optional<PingsResult>* out) -> asio::awaitable<void> {
    *out = co_await sendPings(target, 5, nullptr, false, false, false, nullptr, true);
  };

  const auto started = std::chrono::steady_clock::now();
  runEventLoop([&]() -> asio::awaitable<void> {
    const auto executor = co_await asio::this_coro::executor;
    Job series = launch(executor, run(server, &result));
    co_await yieldNow();
    // Waits for the first request, so the cancellation lands while a probe is in flight.
    EXPECT_TRUE(service.waitForRequests(1, std::chrono::seconds(10)));
    series.cancel();
    co_await series.join();
  });

  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  ASSERT_TRUE(result.has_value());
  // The cancelled probe and the four never sent are all -1, and each one prints its own
  // cancellation error line.
  EXPECT_EQ(*result, (PingsResult{-1, {-1, -1, -1, -1, -1}, 0.0}));
  EXPECT_EQ(countLinesStartingWith(lines(), "-- sendPing || error: Job was cancelled"), 5u);
}

TEST_F(SendPingsTest, AProbeThatRunsOutItsTimeLimitEndsTheRequestsOfItsSeries) {
  // A server that takes the request and never answers: once one probe has waited out the
  // limit, the rest of the series fail without a request.
  const engine_test::ScopedTimeLimits restore;
  // The elapsed-time check below shows this limit is paid once per series, not once per probe.
  constexpr int64_t LIMIT_MS = 600;
  clientTimeLimits().ping = LIMIT_MS;
  struct Case {
    const char* why;
    Probes answered;  // before the server falls silent
    std::vector<int32_t> pings;
  } cases[] = {
      {"silent from the first probe", {}, {-1, -1, -1, -1, -1}},
      {"silent from the third probe", {20, 30}, {20, 30, -1, -1, -1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    StringOutput printed;
    const ScopedServices scope{Services{&printed, nullptr, nullptr}};
    // Answers and requests are cleared for each case, so queues and counts do not carry over
    // between cases.
    service.clearAnswers();
    service.clearRequests();
    Probes probes = c.answered;
    // Only one failed reading follows the answered ones, since only one more request is expected.
    probes.push_back(FAILED_PROBE);
    clock.script(probes);
    engine_test::queuePingAnswers(service, c.answered);
    // Once the queued answers run out, every answer waits an hour, far past the limit.
    service.setAnswer("GET", test::PING_UPLOAD_PATH, Answer().withDelay(3'600'000));

    const auto started = std::chrono::steady_clock::now();
    const PingsResult result = ping(5, nullptr, false, false, false, nullptr, true);
    const auto took = std::chrono::steady_clock::now() - started;

    EXPECT_EQ(result.pings, c.pings);
    // Requests equal the answered probes plus the single silent one, for example 3 when the server
    // is silent from the third probe.
    EXPECT_EQ(service.requestsTo(test::PING_UPLOAD_PATH).size(), probes.size());
    // One limit, not one per silent probe.
    const auto silentProbes = static_cast<int64_t>(5 - c.answered.size());
    // Silent from the third probe leaves 3 silent probes, so the series must end in under 1800 ms.
    EXPECT_LT(took, std::chrono::milliseconds(LIMIT_MS * silentProbes));
    const auto printedLines = linesOf(printed.text());
    // The silentProbes lines just before the final sample list are the errors. Each must equal the
    // first one, a time-out that names the probed URL and the 600 ms limit.
    const auto errors =
        std::vector<std::string>(printedLines.end() - 1 - silentProbes, printedLines.end() - 1);
    const std::string timedOut =
        "-- sendPing || error: Request timeout has expired [url=" + server.url +
        "?random-no-cache=";
    EXPECT_TRUE(errors.front().starts_with(timedOut) &&
                errors.front().ends_with(", request_timeout=600 ms]"))
        << errors.front();
    EXPECT_EQ(errors, std::vector<std::string>(errors.size(), errors.front()));
    EXPECT_EQ(printedLines.back(), "-- sendPing || pings: " + listText(c.pings));
  }
}

// ---- Loss mode ----

TEST_F(SendPingsTest, LossModeOutsideTheDownloadStageProbesOnceAndSetsTheCounter) {
  // Upload is not the download stage, so one probe is sent and its sample of 17 is written to the
  // counter.
  state->set(stateAtStage(STAGE_UPLOAD));
  const auto losses = std::make_shared<QueuedHolder<int32_t>>(0);
  scriptProbes({17});

  EXPECT_EQ(ping(1, state, false, false, true, losses), (PingsResult{17, {17}, 0.0}));

  EXPECT_EQ(losses->value(), 17);
  EXPECT_EQ(service.requestsTo(test::PING_UPLOAD_PATH).size(), 1u);
}

TEST_F(SendPingsTest, LossModeRepeatsWhileDownloadingOneConnectionPerRepetition) {
  state->set(stateAtStage(STAGE_DOWNLOAD));
  const auto losses = std::make_shared<QueuedHolder<int32_t>>(0);
  scriptProbes({11, 12, 13});
  // Call 6 is the answer reading of the third probe, so the third repetition finds upload and
  // stops repeating.
  clock.onRead = [&](size_t call) {
    if (call == 6) state->set(stateAtStage(STAGE_UPLOAD));  // after the third answer
  };
  const int64_t connectionsBefore = service.acceptedConnections();

  const PingsResult result = ping(1, state, false, false, true, losses, true);

  // Each repetition is a nested call on its own connection. The counter holds the latest sample,
  // 13, the lists print innermost first, and the outer call returns only its own sample, 11.
  EXPECT_EQ(result, (PingsResult{11, {11}, 0.0}));  // only the call's own samples
  EXPECT_EQ(losses->value(), 13);
  EXPECT_EQ(service.acceptedConnections() - connectionsBefore, 3);
  EXPECT_EQ(lines(),
            (std::vector<std::string>{"-- sendPing || Local, count: 1", "-- sendPing || ping: 11",
                                      "-- sendPing || Local, count: 1", "-- sendPing || ping: 12",
                                      "-- sendPing || Local, count: 1", "-- sendPing || ping: 13",
                                      "-- sendPing || pings: [13]", "-- sendPing || pings: [12]",
                                      "-- sendPing || pings: [11]"}));
}

TEST_F(SendPingsTest, LossModeWithSeveralProbesRepeatsAfterEachProbe) {
  // A repetition starts after every probe that finds the download stage; once the stage
  // has moved on, each series finishes its own probes, innermost first.
  state->set(stateAtStage(STAGE_DOWNLOAD));
  scriptProbes({11, 12, 13, 14});
  // Call 4 is the answer reading of 12, the inner series' first probe. The inner series then finds
  // upload, finishes with 13, and the outer series finishes with 14.
  clock.onRead = [&](size_t call) {
    if (call == 4) state->set(stateAtStage(STAGE_UPLOAD));  // after the second answer
  };

  const PingsResult result = ping(2, state, false, false, true, nullptr, true);

  // The best ping, 11, is taken from the outer series' samples 11 and 14.
  EXPECT_EQ(result, (PingsResult{11, {11, 14}, 0.0}));
  EXPECT_EQ(lines(), (std::vector<std::string>{
                         "-- sendPing || Local, count: 2", "-- sendPing || ping: 11",
                         "-- sendPing || Local, count: 2", "-- sendPing || ping: 12",
                         "-- sendPing || ping: 13", "-- sendPing || pings: [12, 13]",
                         "-- sendPing || ping: 14", "-- sendPing || pings: [11, 14]"}));
}

TEST_F(SendPingsTest, LossModeKeepsProbingAfterATimeOut) {
  const engine_test::ScopedTimeLimits restore;
  clientTimeLimits().ping = 600;
  state->set(stateAtStage(STAGE_UPLOAD));
  // The first probe times out on the hour-long answer, and the second reads 17.
  clock.script({FAILED_PROBE, 17});
  service.queueAnswer("GET", test::PING_UPLOAD_PATH, Answer().withDelay(3'600'000));

  // A time-out does not end this series, so both requests are sent and the best comes from the
  // answered probe.
  EXPECT_EQ(ping(2, state, false, false, true), (PingsResult{17, {-1, 17}, 0.0}));
  EXPECT_EQ(service.requestsTo(test::PING_UPLOAD_PATH).size(), 2u);
}

TEST_F(SendPingsTest, LossModeWithoutACounterStillRepeats) {
  state->set(stateAtStage(STAGE_DOWNLOAD));
  scriptProbes({11, 12});
  clock.onRead = [&](size_t call) {
    // Call 4 ends the download after the second answer, so there is one repetition and two
    // requests in all, even with no counter.
    if (call == 4) state->set(stateAtStage(STAGE_UPLOAD));
  };

  EXPECT_EQ(ping(1, state, false, false, true), (PingsResult{11, {11}, 0.0}));
  EXPECT_EQ(service.requestsTo(test::PING_UPLOAD_PATH).size(), 2u);
}

class LossModeRunTest : public test::HttpServiceTest {
 protected:
  // The services carry no clock, so timings come from real time. The state starts in download, so
  // a loss series keeps repeating until the stage changes.
  QuorvexServer server{"1",
                       "Local",
                       "Quorvex tests",
                       "127.0.0.1",
                       service.baseUrl(true) + test::GARBAGE_PATH,
                       service.baseUrl(true) + test::PING_UPLOAD_PATH};
  StringOutput output;
  ScopedServices scoped{Services{&output, nullptr, nullptr}};
  StateRef state = std::make_shared<StateHolder<SpeedtestState>>(stateAtStage(STAGE_DOWNLOAD));
  CounterRef losses = std::make_shared<QueuedHolder<int32_t>>(0);
};

asio::awaitable<void> lossSeries(QuorvexServer server, StateRef state, CounterRef losses) {
  co_await sendPings(std::move(server), 1, std::move(state), false, false, true, std::move(losses),
                     true);
}

// Polls the descriptor count every 10 ms and keeps the highest value seen, until it is cancelled.
asio::awaitable<void> countDescriptors(size_t* most) {
  for (;;) {
    *most = std::max(*most, openDescriptors());
    co_await sleepMs(10);
  }
}

TEST_F(LossModeRunTest, HoldsOneConnectionHoweverLongTheDownloadLasts) {
  size_t before = 0;
  size_t most = 0;

  runEventLoop([&]() -> asio::awaitable<void> {
    // A first series starts the client's threads, so that they do not count as growth.
    co_await sendPings(server, 1, nullptr, false, false, false, nullptr, false);
    // The baseline is taken after the warm-up series, and the peak starts from it.
    before = openDescriptors();
    most = before;
    const auto executor = co_await asio::this_coro::executor;
    Job counter = launch(executor, countDescriptors(&most));
    Job series = launch(executor, lossSeries(server, state, losses));
    // Lets repetitions run for about three seconds of download. Moving the stage to upload then
    // lets the series end.
    co_await sleepMs(3000);
    state->set(stateAtStage(STAGE_UPLOAD));
    co_await series.join();
    counter.cancel();
  });

  const auto printed = linesOf(output.text());
  // One request belongs to the warm-up series, so it is subtracted.
  const size_t probes = service.requestsTo(test::PING_UPLOAD_PATH).size() - 1;
  const size_t starts = countLinesStartingWith(printed, "-- sendPing || Local, count: 1");
  EXPECT_GT(probes, 20u);
  EXPECT_EQ(starts, probes);
  EXPECT_EQ(countLinesStartingWith(printed, "-- sendPing || pings: ["), probes);
  // Every repetition printed a header and a sample list, and descriptors grew by at most 8 however
  // many probes ran.
  EXPECT_LE(most, before + 8) << probes << " probes; open descriptors: " << before << " before, "
                              << most << " at most";
  // The counter ends with a positive latest sample.
  EXPECT_GT(losses->value(), 0);
}

TEST_F(LossModeRunTest, ACancelledSeriesEndsWhileTheStageIsStillDownload) {
  runEventLoop([&]() -> asio::awaitable<void> {
    const auto executor = co_await asio::this_coro::executor;
    Job series = launch(executor, lossSeries(server, state, losses));
    // Cancel once the series has started repeating, however slow the machine is.
    for (int turn = 0; turn < 2000 && countLinesStartingWith(linesOf(output.text()),
                                                             "-- sendPing || Local, count: 1") < 2;
         ++turn) {
      // Each turn waits 10 ms, so the wait is capped at 2000 turns, about 20 s.
      co_await sleepMs(10);
    }
    series.cancel();
    co_await series.join();
  });

  const auto printed = linesOf(output.text());
  // Cancellation ends the series while the stage is still download. Every started series still
  // printed its list, only one cancellation error appears, and the counter ends at -1.
  EXPECT_EQ(state->value().stage, STAGE_DOWNLOAD);
  const size_t starts = countLinesStartingWith(printed, "-- sendPing || Local, count: 1");
  EXPECT_GT(starts, 1u);
  EXPECT_EQ(countLinesStartingWith(printed, "-- sendPing || pings: ["), starts);
  EXPECT_EQ(countLinesStartingWith(printed, "-- sendPing || error: Job was cancelled"), 1u);
  EXPECT_EQ(losses->value(), -1);
}

}  // namespace
}  // namespace com::quorvex::qvxsdk

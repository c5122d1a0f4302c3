#include <gtest/gtest.h>

#include <asio/this_coro.hpp>

#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "sdk/engine/quorvex.h"
#include "sdk/platform/services.h"
#include "sdk/records/number_text.h"
#include "tests/engine/engine_test_support.h"
#include "tests/engine/throughput_test_support.h"
#include "tests/support/test_service.h"

namespace com::quorvex::qvxsdk {
namespace {

using namespace std::chrono_literals;

/// The loss measurement on its own, with the engine held at the download stage until the
/// test moves it on.
class LossesMeasurement : public ::testing::Test {
 protected:
  LossesMeasurement() {
    engine.session = QuorvexSession{};
    engine.debug = true;
    setStage(STAGE_DOWNLOAD);
  }

  void setStage(int32_t stage) {
    SpeedtestState next = engine.state->value();
    next.stage = stage;
    engine.state->set(next);
  }

  /// Runs `losses` until the subscriber has printed `valueLines` value lines, then moves
  /// the stage on, hands the subscriber one more value and waits for its end line.
  /// Probe results that arrive after the stage has moved on are no samples.
  void run(int32_t valueLines) {
    const std::string base = service.baseUrl(false);
    const QuorvexServer server{
        "1",         "Local test server",       "tests",
        "127.0.0.1", base + test::GARBAGE_PATH, base + test::PING_UPLOAD_PATH};
    const bool ended = throughput_test::runBounded(30s, [&]() -> asio::awaitable<void> {
      const Executor executor = co_await asio::this_coro::executor;
      Scope scope(executor);
      auto values = std::make_shared<StateHolder<int32_t>>(0);
      output.watch("-- losses || value: ", values);
      Job losses = scope.launch(engine.losses(server));
      // Lets the run start (and take the empty list) while the stage is still 2.
      co_await yieldNow();
      auto enough = [valueLines](int32_t n) { return n >= valueLines; };
      co_await throughput_test::waitFor(values, enough);
      setStage(STAGE_UPLOAD);
      auto endLines = std::make_shared<StateHolder<int32_t>>(0);
      output.watch("-- losses || end", endLines);
      engine.lossCounter->set(999'999);
      auto some = [](int32_t n) { return n >= 1; };
      co_await throughput_test::waitFor(endLines, some);
      losses.cancel();
      co_await scope.join();
    });
    ASSERT_TRUE(ended);
  }

  /// The values of the subscriber's value lines, each checked against the list it shows.
  std::vector<int32_t> valuesFromLines() const {
    std::vector<int32_t> values;
    const std::string head = "-- losses || value: ";
    for (const auto& line : output.linesStartingWith(head)) {
      const auto comma = line.find(", lossesDetails ");
      EXPECT_NE(comma, std::string::npos) << line;
      EXPECT_EQ(line.substr(comma + 16), listText(values)) << line;
      values.push_back(std::stoi(line.substr(head.size(), comma - head.size())));
    }
    return values;
  }

  /// Every probe's result as the probe series printed it, in order.
  std::vector<int32_t> probeResultsFromLines() const {
    std::vector<int32_t> results;
    const std::string ping = "-- sendPing || ping: ";
    for (const auto& line : output.linesStartingWith("-- sendPing || ")) {
      if (line.starts_with(ping)) results.push_back(std::stoi(line.substr(ping.size())));
      if (line.starts_with("-- sendPing || error: ")) results.push_back(-1);
    }
    return results;
  }

  /// The samples are the first probes, each once, in order: those whose results arrived
  /// before the stage moved on.
  void expectSamplesArePrefixOfProbes(const std::vector<int32_t>& values) const {
    const auto probes = probeResultsFromLines();
    ASSERT_GE(probes.size(), values.size());
    EXPECT_EQ(std::vector<int32_t>(probes.begin(), probes.begin() + values.size()), values);
  }

  /// Keeps every ping after the queued ones unanswered until the run cancels it.
  void holdLaterProbes() {
    service.setAnswer("GET", test::PING_UPLOAD_PATH, test::Answer().withDelay(60'000));
  }

  test::TestService service;
  throughput_test::LineOutput output;
  ScopedServices scopedServices{{&output, nullptr, nullptr}};
  Quorvex engine;
};

TEST_F(LossesMeasurement, GathersEveryProbeResultWhileDownloading) {
  run(4);

  const auto lines = output.linesStartingWith("-- ");
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "-- losses || server: Local test server");
  // The holder's initial value is no sample: the first value line follows a probe.
  EXPECT_EQ(lines[1], "-- sendPing || Local test server, count: 1");
  const auto values = valuesFromLines();
  ASSERT_GE(values.size(), 4u);
  expectSamplesArePrefixOfProbes(values);
  EXPECT_EQ(engine.session.lossesDetails, listText(values));
  EXPECT_EQ(engine.session.losses, engine.state->value().losses);
  // After the stage has left 2: the end line, and no further sample.
  const auto losses = output.linesStartingWith("-- losses || ");
  EXPECT_EQ(losses.back(), "-- losses || end");
}

TEST_F(LossesMeasurement, EveryFailedProbeIsASampleOfItsOwn) {
  test::Answer dropped;
  dropped.body = "x";
  dropped.repeatBodyTo = 1000;
  dropped.dropAfterBytes = 10;
  service.setAnswer("GET", test::PING_UPLOAD_PATH, dropped);

  run(2);

  // Repeated failures are one sample each, however many there are.
  const auto values = valuesFromLines();
  ASSERT_GE(values.size(), 2u);
  EXPECT_EQ(values, std::vector<int32_t>(values.size(), -1));
  expectSamplesArePrefixOfProbes(values);
  EXPECT_EQ(engine.session.lossesDetails, listText(values));
  EXPECT_EQ(engine.session.losses, 100.0);
  EXPECT_EQ(engine.state->value().losses, 100.0);
}

TEST_F(LossesMeasurement, NoProbeResultWhileDownloadingLeavesAnEmptyList) {
  holdLaterProbes();

  run(0);

  EXPECT_TRUE(output.linesStartingWith("-- losses || value: ").empty());
  EXPECT_EQ(engine.session.lossesDetails, "[]");
  EXPECT_EQ(engine.session.losses, 0.0);
  EXPECT_EQ(engine.state->value().losses, 0.0);
}

/// Scripted probe results: each probe is one sample, in order, whatever came before it.
struct ScriptedLosses {
  const char* name;
  engine_test::Probes probes;
  std::vector<int32_t> samples;
  double percentage;

  friend void PrintTo(const ScriptedLosses& c, std::ostream* out) { *out << c.name; }
};

class ScriptedLossesMeasurement : public LossesMeasurement,
                                  public ::testing::WithParamInterface<ScriptedLosses> {
 protected:
  engine_test::ProbeClock clock;
  ScopedServices scriptedClock{{nullptr, &clock, nullptr}};
};

TEST_P(ScriptedLossesMeasurement, CountsEachProbeOnce) {
  const ScriptedLosses& c = GetParam();
  clock.script(c.probes);
  engine_test::queuePingAnswers(service, c.probes);
  holdLaterProbes();

  run(static_cast<int32_t>(c.probes.size()));

  EXPECT_EQ(valuesFromLines(), c.samples);
  EXPECT_EQ(engine.session.lossesDetails, listText(c.samples));
  EXPECT_EQ(engine.session.losses, c.percentage);
  EXPECT_EQ(engine.state->value().losses, c.percentage);
}

using engine_test::FAILED_PROBE;
INSTANTIATE_TEST_SUITE_P(
    Probes, ScriptedLossesMeasurement,
    ::testing::Values(
        // Two failures in a row and two successes of equal time: five samples.
        ScriptedLosses{"MixedWithRepeats",
                       {23, FAILED_PROBE, FAILED_PROBE, 25, 25},
                       {23, -1, -1, 25, 25},
                       40.0},
        ScriptedLosses{
            "EveryProbeFailing", {FAILED_PROBE, FAILED_PROBE, FAILED_PROBE}, {-1, -1, -1}, 100.0},
        ScriptedLosses{"EqualSuccesses", {23, 23, 23}, {23, 23, 23}, 0.0},
        ScriptedLosses{"OneFailureInThree", {23, FAILED_PROBE, 24}, {23, -1, 24}, 33.33}),
    [](const ::testing::TestParamInfo<ScriptedLosses>& param) { return param.param.name; });

}  // namespace
}  // namespace com::quorvex::qvxsdk

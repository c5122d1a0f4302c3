#include <gtest/gtest.h>

#include <asio/this_coro.hpp>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "sdk/engine/quorvex.h"
#include "sdk/platform/services.h"
#include "sdk/records/number_text.h"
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

  test::TestService service;
  throughput_test::LineOutput output;
  ScopedServices scopedServices{{&output, nullptr, nullptr}};
  Quorvex engine;
};

TEST_F(LossesMeasurement, GathersEveryChangedProbeResultWhileDownloading) {
  run(4);

  const auto lines = output.linesStartingWith("-- ");
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "-- losses || server: Local test server");
  // The holder's current value comes at once, before any probe.
  EXPECT_EQ(lines[1], "-- losses || value: 0, lossesDetails []");
  EXPECT_EQ(lines[2], "-- sendPing || Local test server, count: 1");
  const auto values = valuesFromLines();
  ASSERT_GE(values.size(), 4u);
  EXPECT_EQ(values[0], 0);
  for (size_t i = 1; i < values.size(); ++i) EXPECT_NE(values[i], values[i - 1]);
  EXPECT_EQ(engine.session.lossesDetails, listText(values));
  EXPECT_EQ(engine.session.losses, engine.state->value().losses);
  // After the stage has left 2: the end line, and no further sample.
  const auto losses = output.linesStartingWith("-- losses || ");
  EXPECT_EQ(losses.back(), "-- losses || end");
}

TEST_F(LossesMeasurement, EveryProbeFailingCountsOnce) {
  test::Answer dropped;
  dropped.body = "x";
  dropped.repeatBodyTo = 1000;
  dropped.dropAfterBytes = 10;
  service.setAnswer("GET", test::PING_UPLOAD_PATH, dropped);

  run(2);

  // Repeated failures are no change of the counter: [0, -1] whatever the number.
  EXPECT_EQ(engine.session.lossesDetails, "[0, -1]");
  EXPECT_EQ(engine.session.losses, 50.0);
  EXPECT_EQ(engine.state->value().losses, 50.0);
  EXPECT_EQ(valuesFromLines(), (std::vector<int32_t>{0, -1}));
}

}  // namespace
}  // namespace com::quorvex::qvxsdk

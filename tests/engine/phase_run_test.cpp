#include "sdk/engine/phase_run.h"

#include <gtest/gtest.h>

#include <asio/this_coro.hpp>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "sdk/platform/services.h"
#include "tests/engine/throughput_test_support.h"
#include "tests/support/test_service.h"

namespace com::quorvex::qvxsdk {
namespace {

using namespace std::chrono_literals;

/// A phase's handling of counter values, driven value by value on a clock the test sets:
/// no streams, no sleeping. The next step (the result upload) goes to the local service.
class ThroughputPhaseRun : public ::testing::Test {
 protected:
  ThroughputPhaseRun() {
    engine.hostName = service.apiHost();
    engine.session = QuorvexSession{};
    engine.debug = true;
  }

  void setStage(int32_t stage, std::optional<QuorvexError> error = std::nullopt) {
    SpeedtestState next = engine.state->value();
    next.stage = stage;
    next.error = std::move(error);
    engine.state->set(next);
  }

  std::shared_ptr<PhaseRun> makeRun(const PhaseTable& table) {
    const std::string base = service.baseUrl(true);
    QuorvexServer server{"1",         "Local test server",       "tests",
                         "127.0.0.1", base + test::GARBAGE_PATH, base + test::PING_UPLOAD_PATH};
    return std::make_shared<PhaseRun>(&engine, &table, server, clock.monotonic);
  }

  test::TestService service;
  throughput_test::TrustedCa trust{service.caFile()};
  throughput_test::LineOutput output;
  throughput_test::ManualClock clock;
  ScopedServices scopedServices{{&output, &clock, nullptr}};
  Quorvex engine;
};

// On a link with a ping of 300 ms the upload warms up for twelve round trips at least,
// not 1 s, and even at a steady rate until its three windows of four round trips, two
// round trips back, lie within the phase: 4,200 ms.
TEST_F(ThroughputPhaseRun, ALongLinkWarmsUpForFourteenRoundTripsAtASteadyRate) {
  SpeedtestState pinged = engine.state->value();
  pinged.ping = 300;
  engine.state->set(pinged);
  setStage(STAGE_UPLOAD);
  auto run = makeRun(UPLOAD_PHASE);
  const int64_t t0 = clock.monotonic;
  std::vector<int64_t> counts;
  const bool ended = throughput_test::runBounded(20s, [&]() -> asio::awaitable<void> {
    for (int64_t at = 100; at <= 4200; at += 100) {
      clock.monotonic = t0 + at;
      engine.uploadBytes->add(10'000);
      co_await run->handle(engine.uploadBytes->value(), false);
      if (at == 3600 || at >= 4100) counts.push_back(engine.uploadBytes->value());
    }
  });
  ASSERT_TRUE(ended);
  // Still warming up at 3,600 and 4,100 ms; the restart sets the counter to 0 after.
  EXPECT_EQ(counts, (std::vector<int64_t>{360'000, 410'000, 0}));
  EXPECT_TRUE(run->sampler().measuring());
}

// The upload's streams ramp up (here the rate doubles every tick for 1.4 s) and then
// level off. The warm-up does not end at 1 s: it goes on, with a time line per tick,
// until three windows of 300 ms lie behind the ramp, judged a tick back: at 2,400 ms.
TEST_F(ThroughputPhaseRun, TheWarmUpEndsOnceTheRateHasSettled) {
  setStage(STAGE_UPLOAD);
  auto run = makeRun(UPLOAD_PHASE);
  const int64_t t0 = clock.monotonic;
  int64_t restartAt = 0;
  const bool ended = throughput_test::runBounded(20s, [&]() -> asio::awaitable<void> {
    int64_t perTick = 1000;
    for (int64_t at = 100; at <= 3000 && restartAt == 0; at += 100) {
      clock.monotonic = t0 + at;
      engine.uploadBytes->add(perTick);
      if (at < 1500) perTick *= 2;
      co_await run->handle(engine.uploadBytes->value(), false);
      if (engine.uploadBytes->value() == 0) restartAt = at;
    }
  });
  ASSERT_TRUE(ended);
  EXPECT_EQ(restartAt, 2400);
  const auto lines = output.linesStartingWith("-- upload ||");
  ASSERT_EQ(lines.size(), 24u);
  EXPECT_EQ(lines[0], "-- upload || time: 1, prevTime: 0, totalLoaded: 1000");
  EXPECT_EQ(lines.back(), "-- upload || time: 24, prevTime: 23, totalLoaded: 180223000");
}

TEST_F(ThroughputPhaseRun, UploadTicksBecomeSamplesAndTheEndHandsOverToSaving) {
  setStage(STAGE_UPLOAD);
  auto run = makeRun(UPLOAD_PHASE);
  const int64_t t0 = clock.monotonic;
  int64_t countAfterRestart = -1;
  const bool ended = throughput_test::runBounded(20s, [&]() -> asio::awaitable<void> {
    co_await run->handle(0, false);  // tick 0, the same as prevTime: nothing at all
    // A steady 250 bytes per millisecond: warm-up, then over once the minimum has passed.
    for (const int64_t at : {300, 600, 900, 1100}) {
      clock.monotonic = t0 + at;
      engine.uploadBytes->add(250 * at - engine.uploadBytes->value());
      co_await run->handle(engine.uploadBytes->value(), false);
    }
    countAfterRestart = engine.uploadBytes->value();
    co_await run->handle(0, false);  // same millisecond as the restart: 0.0
    clock.monotonic = t0 + 1100 + 2000;
    co_await run->handle(2'500'000, false);
    clock.monotonic = t0 + 1100 + 2049;
    co_await run->handle(2'600'000, false);  // same tick
    clock.monotonic = t0 + 1100 + 15'920;
    co_await run->handle(2'500'000, false);  // 15,920 + 90 of bonus: the end
    clock.monotonic = t0 + 1100 + 17'000;
    co_await run->handle(9'999'999, false);  // after the end: nothing
  });
  ASSERT_TRUE(ended);

  EXPECT_EQ(countAfterRestart, 0);
  EXPECT_EQ(output.linesStartingWith("-- upload"),
            (std::vector<std::string>{
                "-- upload || time: 3, prevTime: 0, totalLoaded: 75000",
                "-- upload || time: 6, prevTime: 3, totalLoaded: 150000",
                "-- upload || time: 9, prevTime: 6, totalLoaded: 225000",
                "-- upload || time: 11, prevTime: 9, totalLoaded: 275000",
                "-- upload || time: 0, prevTime: 11, totalLoaded: 0",
                "-- upload || value: 0.0, bonus: 0.0, bonusTime: 0",
                "-- upload || time: 20, prevTime: 0, totalLoaded: 2500000",
                "-- upload || value: 10.6, bonus: 80.0, bonusTime: 80",
                "-- upload || time: 159, prevTime: 20, totalLoaded: 2500000",
                "-- upload || end",
            }));
  const SpeedtestState end = engine.state->value();
  EXPECT_EQ(end.stage, STAGE_DONE);
  EXPECT_EQ(*end.uploadDetails, (std::vector<double>{0.0, 10.6}));
  // mean 5.3, sd 5.3: both samples lie on the bounds and count.
  EXPECT_EQ(end.upload, 5.3);
  EXPECT_EQ(engine.session.upload, 5.3);
  EXPECT_EQ(engine.session.uploadDetails, "[0.0, 10.6]");
  const auto posted = service.requestsTo("/v1/result");
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_NE(posted[0].body.find("[0.0, 10.6]"), std::string::npos) << posted[0].body;
}

TEST_F(ThroughputPhaseRun, EndAfterAnErrorKeepsTheErrorAndGoesNoFurther) {
  const QuorvexError failure = errorOf(ERROR_HTTP_STATUS, "500 Internal Server Error");
  setStage(STAGE_ERROR, failure);
  auto run = makeRun(DOWNLOAD_PHASE);
  const int64_t t0 = clock.monotonic;
  auto transferRan = std::make_shared<bool>(false);
  const bool ended = throughput_test::runBounded(20s, [&]() -> asio::awaitable<void> {
    const Executor executor = co_await asio::this_coro::executor;
    auto transfer = [](std::shared_ptr<bool> ran) -> asio::awaitable<void> {
      co_await sleepMs(60'000);
      *ran = true;
    };
    Job job = launch(executor, transfer(transferRan));
    run->transfers.push_back(job);
    // The readings at the stream starts: a steady rate, so the first value ends the
    // warm-up.
    for (int64_t at = 300; at <= 1800; at += 300) {
      clock.monotonic = t0 + at;
      engine.downloadBytes->add(1000);
      run->noteCounter();
    }
    co_await run->handle(6000, false);  // restart
    co_await run->handle(0, false);     // 0.0
    clock.monotonic = t0 + 1800 + 16'000;
    co_await run->handle(1000, false);  // the window is used up
    co_await job.join();                // cancelled by the end
  });
  ASSERT_TRUE(ended);

  EXPECT_FALSE(*transferRan);
  const SpeedtestState end = engine.state->value();
  EXPECT_EQ(end.stage, STAGE_ERROR);
  EXPECT_EQ(end.error, failure);
  EXPECT_EQ(end.download, 0.0);
  EXPECT_EQ(engine.session.downloadDetails, "[0.0]");
  EXPECT_EQ(output.linesStartingWith("-- download || end").size(), 1u);
  EXPECT_TRUE(output.linesStartingWith("-- upload").empty());
  EXPECT_TRUE(service.requests().empty());
}

}  // namespace
}  // namespace com::quorvex::qvxsdk

/*
 * Checks what a fresh engine holds and what its reset coroutine does to the state, the counters
 * and the session record. Reset keeps the same state holder and sets the initial state on it, so
 * existing subscribers stay attached. It replaces the byte and loss counters with new holders at
 * zero and leaves the old ones as they were. In the record it clears the start stamp, the server
 * and every result field and keeps the app and device fields.
 */
#include <gtest/gtest.h>

#include <asio/this_coro.hpp>

#include <memory>
#include <string>
#include <vector>

#include "sdk/engine/quorvex.h"
#include "sdk/platform/output.h"
#include "sdk/platform/runtime.h"
#include "sdk/platform/services.h"
#include "tests/engine/engine_test_support.h"

namespace com::quorvex::qvxsdk {
namespace {

using engine_test::recordStates;

class ResetTest : public ::testing::Test {
 protected:
  ResetTest() { engine.session = QuorvexSession{}; }

  /// Runs reset with a subscriber attached before it; returns what the subscriber saw.
  std::vector<SpeedtestState> resetWatched() {
    std::vector<SpeedtestState> seen;
    runEventLoop([&]() -> asio::awaitable<void> {
      const auto executor = co_await asio::this_coro::executor;
      // The subscriber gets one turn before reset, so its first entry is the value before reset.
      Job subscriber = launch(executor, recordStates(engine.state, &seen));
      co_await yieldNow();
      co_await engine.reset();
      // One more turn delivers what reset published before the subscriber is cancelled.
      co_await yieldNow();
      subscriber.cancel();
    });
    return seen;
  }

  StringOutput output;
  ScopedServices scoped{Services{&output, nullptr, nullptr}};
  Quorvex engine;
};

TEST_F(ResetTest, ConstructionGivesTheInitialValues) {
  // Built apart from the fixture's engine, whose record the fixture has already replaced.
  const Quorvex fresh;
  EXPECT_EQ(fresh.state->value(), initialState());
  EXPECT_EQ(fresh.state->projected(), STAGE_IDLE);
  EXPECT_EQ(fresh.downloadBytes->value(), 0);
  EXPECT_EQ(fresh.uploadBytes->value(), 0);
  EXPECT_EQ(fresh.lossCounter->value(), 0);
  EXPECT_EQ(fresh.connectionTypeUpdates->value(), "");
  EXPECT_EQ(fresh.version, "1.9");
  EXPECT_EQ(fresh.serversPath, "v1/servers");
  EXPECT_EQ(fresh.resultPath, "v1/result");
  EXPECT_EQ(fresh.session, QuorvexSession{});
  EXPECT_FALSE(fresh.noDownload || fresh.noUpload || fresh.debug);
}

TEST_F(ResetTest, InitialStateIsIdleWithNewEmptyLists) {
  const SpeedtestState a = initialState();
  const SpeedtestState b = initialState();
  EXPECT_EQ(a.stage, 0);
  EXPECT_EQ(a.ping, 0);
  EXPECT_FALSE(a.error.has_value());
  EXPECT_FALSE(a.result.has_value());
  EXPECT_TRUE(a.downloadDetails->empty());
  EXPECT_TRUE(a.uploadDetails->empty());
  // Each call builds new detail lists, so pushing into one state's list, as a later test does,
  // leaves other states and later initialState() calls untouched.
  EXPECT_NE(a.downloadDetails, b.downloadDetails);
  EXPECT_NE(a.uploadDetails, b.uploadDetails);
}

TEST_F(ResetTest, TheStateHolderProjectsTheStage) {
  SpeedtestState downloading = initialState();
  downloading.stage = STAGE_DOWNLOAD;
  engine.state->set(downloading);
  EXPECT_EQ(engine.state->projected(), STAGE_DOWNLOAD);
}

TEST_F(ResetTest, PrintsItsDebugLineOnlyWhenDebugging) {
  for (const bool debug : {false, true}) {
    StringOutput lines;
    // The inner scope installs a fresh output for this round, so each round's text is checked on
    // its own.
    const ScopedServices scope{Services{&lines, nullptr, nullptr}};
    engine.debug = debug;
    runEventLoop([&]() -> asio::awaitable<void> { co_await engine.reset(); });
    EXPECT_EQ(lines.text(), debug ? "-- reset\n" : "") << debug;
  }
}

TEST_F(ResetTest, PublishesNothingWhenTheStateIsAlreadyInitial) {
  const auto seen = resetWatched();
  // Only the value delivered on subscribing arrives; resetting a state that is already initial
  // adds no second entry.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], initialState());
}

TEST_F(ResetTest, EarlierSubscriberGetsTheInitialStateAndStaysOnTheSameHolder) {
  SpeedtestState failed = initialState();
  failed.stage = STAGE_ERROR;
  failed.error = errorOf(ERROR_PING);
  failed.ping = 23;
  failed.downloadDetails->push_back(1.5);
  engine.state->set(failed);
  const auto holder = engine.state;

  const auto seen = resetWatched();

  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], failed);
  EXPECT_EQ(seen[1], initialState());
  // Same holder pointer: reset sets a new value rather than a new holder, which is why the earlier
  // subscriber sees it.
  EXPECT_EQ(engine.state, holder);
  EXPECT_EQ(engine.state->value(), initialState());
}

TEST_F(ResetTest, ReplacesTheThreeCountersWithNewOnesAtZero) {
  const auto download = engine.downloadBytes;
  const auto upload = engine.uploadBytes;
  const auto losses = engine.lossCounter;
  // This amount is above the 32-bit range, and the check below shows the counter keeps it whole.
  download->add(5'000'000'000);
  upload->add(7);
  losses->set(-1);

  runEventLoop([&]() -> asio::awaitable<void> { co_await engine.reset(); });

  // Unlike the state holder, each counter is a new object, so anyone still holding an old counter
  // keeps its old total.
  EXPECT_NE(engine.downloadBytes, download);
  EXPECT_NE(engine.uploadBytes, upload);
  EXPECT_NE(engine.lossCounter, losses);
  EXPECT_EQ(engine.downloadBytes->value(), 0);
  EXPECT_EQ(engine.uploadBytes->value(), 0);
  EXPECT_EQ(engine.lossCounter->value(), 0);
  EXPECT_EQ(download->value(), 5'000'000'000);  // the old holders are left as they were
  EXPECT_EQ(losses->value(), -1);
}

TEST_F(ResetTest, ClearsTheResultFieldsOfTheRecordAndKeepsTheRest) {
  QuorvexSession& record = engine.session;
  record.startTime = "2026-12-14T06:49:18Z";
  record.serverID = "7";
  record.apiKey = "secret-key-1234";
  record.versionApp = "1.9";
  record.platform = "native";
  record.os = "Linux";
  record.deviceID = "host";
  record.deviceModel = "model";
  record.deviceBrand = "brand";
  record.connectionType = "4g";
  record.locationGPS = 1;
  record.locationLatitude = 52.5;
  record.locationLongitude = 13.4;
  record.jitter = 1.5;
  record.ping = 19;
  record.pingDetails = "[19]";
  record.losses = 2.5;
  record.lossesDetails = "[1]";
  record.download = 100.0;
  record.downloadDetails = "[100.0]";
  record.upload = 50.0;
  record.uploadDetails = "[50.0]";
  // The expected record is a full copy with just the cleared fields blanked; ping goes to -1, not
  // 0.
  QuorvexSession expected = record;
  expected.startTime = "";
  expected.serverID = "";
  expected.jitter = 0.0;
  expected.ping = -1;
  expected.pingDetails = "";
  expected.losses = 0.0;
  expected.lossesDetails = "";
  expected.download = 0.0;
  expected.downloadDetails = "";
  expected.upload = 0.0;
  expected.uploadDetails = "";

  runEventLoop([&]() -> asio::awaitable<void> { co_await engine.reset(); });

  EXPECT_EQ(engine.session, expected);
}

}  // namespace
}  // namespace com::quorvex::qvxsdk

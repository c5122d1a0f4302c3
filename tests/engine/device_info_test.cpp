/*
 * Runs the engine's getDeviceInfo task on an event loop and checks three things: what it writes
 * into the session record, the debug line it prints, and how it follows connection-type updates
 * while running. runDeviceInfo launches the task, lets a test step act, yields several times,
 * records whether the task is still active, then cancels and joins it. Each test therefore reads
 * the record after the task's first passes, with the task already ended.
 */
#include <gtest/gtest.h>

#include <asio/this_coro.hpp>

#include <string>

#include "sdk/engine/quorvex.h"
#include "sdk/platform/output.h"
#include "sdk/platform/process_info.h"
#include "sdk/platform/runtime.h"
#include "sdk/platform/services.h"
#include "sdk/records/text_form.h"

namespace com::quorvex::qvxsdk {
namespace {

class DeviceInfoTest : public ::testing::Test {
 protected:
  // The session starts with an API key and a device ID, so the tests can see the ID replaced and
  // the key masked in the debug output.
  DeviceInfoTest() {
    engine.session = QuorvexSession{};
    engine.session.apiKey = "abcdefghijklmnop";
    engine.session.deviceID = "from the selection";
  }

  /// Runs the device-info task, lets `during` act while it follows the connection type,
  /// then cancels it. Returns whether it was still running when cancelled.
  template <class During>
  bool runDeviceInfo(During during) {
    bool stillRunning = false;
    // The yield after launch lets the task reach its first wait before during acts. The five later
    // yields give it turns to take in any update.
    runEventLoop([&]() -> asio::awaitable<void> {
      const auto executor = co_await asio::this_coro::executor;
      Job task = launch(executor, engine.getDeviceInfo());
      co_await yieldNow();
      co_await during();
      for (int i = 0; i < 5; ++i) co_await yieldNow();
      // This is read before cancel, so it tells whether the task stays running to follow updates
      // rather than ending after one pass.
      stillRunning = task.isActive();
      task.cancel();
      // Joining waits for the cancelled task to end, so the record no longer changes once the loop
      // returns.
      co_await task.join();
    });
    return stillRunning;
  }

  static asio::awaitable<void> nothing() { co_return; }

  // output collects everything the engine prints, and the tests compare it whole.
  StringOutput output;
  ScopedServices scoped{Services{&output, nullptr, nullptr}};
  Quorvex engine;
};

TEST_F(DeviceInfoTest, DescribesThisDeviceInTheRecord) {
  engine.debug = true;

  EXPECT_TRUE(runDeviceInfo(&DeviceInfoTest::nothing));

  const QuorvexSession& record = engine.session;
  EXPECT_EQ(record.versionApp, "1.9");
  EXPECT_EQ(record.platform, "native");
  EXPECT_EQ(record.connectionType, "4g");
  EXPECT_EQ(record.deviceID, hostName());  // the host name replaces the selection's ID
#ifdef __APPLE__
  EXPECT_EQ(record.os, "MacOS " + osVersionText());
  EXPECT_EQ(record.deviceBrand, "apple");
  EXPECT_EQ(record.deviceModel, "");
#else
  // Elsewhere the system's own description.
  EXPECT_EQ(record.os, osVersionText());
  EXPECT_FALSE(record.os->empty());
  EXPECT_NE(record.os->rfind("MacOS ", 0), 0u);
  EXPECT_EQ(record.deviceBrand, deviceMaker());
  EXPECT_EQ(record.deviceModel, deviceModel());
#endif
  // The debug line is this prefix plus toText of the final record. The key appears only as four
  // asterisks followed by its last four characters, and never in full.
  EXPECT_EQ(output.text(), "-- getDeviceInfo || session: " + toText(record) + "\n");
  EXPECT_NE(output.text().find(", apiKey=****mnop, "), std::string::npos) << output.text();
  EXPECT_EQ(output.text().find("abcdefghijklmnop"), std::string::npos);
}

TEST_F(DeviceInfoTest, PrintsNothingWithoutDebug) {
  runDeviceInfo(&DeviceInfoTest::nothing);
  EXPECT_EQ(output.text(), "");
}

TEST_F(DeviceInfoTest, FollowsNonEmptyConnectionTypes) {
  const auto updates = engine.connectionTypeUpdates;
  const auto during = [updates]() -> asio::awaitable<void> {
    updates->set("wifi");
    co_await yieldNow();
    updates->set("");  // an empty value changes nothing
    co_await yieldNow();
  };

  EXPECT_TRUE(runDeviceInfo(during));

  // wifi stays, because the empty update that follows it is ignored.
  EXPECT_EQ(engine.session.connectionType, "wifi");
}

}  // namespace
}  // namespace com::quorvex::qvxsdk

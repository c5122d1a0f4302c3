// A whole test: reset, then the device-info task and the test start side by side. The
// device-info task never ends by itself, so this returns only through cancellation.
#include "sdk/engine/debug_line.h"
#include "sdk/engine/quorvex.h"
#include "sdk/platform/runtime.h"
#include "sdk/platform/services.h"

namespace com::quorvex::qvxsdk {
namespace {

// Stamps the start of the test into the record and runs the ping phase, which hands
// over to the transfer phases.
asio::awaitable<void> testStart(Quorvex* engine, QuorvexServer server) {
  QuorvexSession& record = engine->session;
  record.startTime = isoUtc(services().clock->wallNow());
  record.serverID = server._id;
  record.apiKey = engine->apiKey;
  co_await engine->ping(server);
}

}  // namespace

asio::awaitable<void> Quorvex::runSpeedtest(QuorvexServer server) {
  if (debug) debugLine("-- runSpeedtest || server: " + server.name);
  co_await reset();
  Scope scope(co_await asio::this_coro::executor);
  // Started in this order; they first run when this task waits for the scope.
  scope.launch(getDeviceInfo());
  scope.launch(testStart(this, server));
  co_await scope.join();
}

}  // namespace com::quorvex::qvxsdk

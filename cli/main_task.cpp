#include "cli/main_task.h"

#include <asio/this_coro.hpp>

#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "cli/run_cells.h"
#include "cli/state_renderer.h"
#include "sdk/engine/geo_position.h"
#include "sdk/platform/failure.h"
#include "sdk/platform/runtime.h"
#include "sdk/platform/services.h"
#include "sdk/records/json.h"
#include "sdk/records/speedtest_state.h"
#include "sdk/records/visible_text.h"

namespace {

namespace qvx = com::quorvex::qvxsdk;
using qvx::Quorvex;
using qvx::QuorvexServer;
using qvx::services;

/// The failure handler's line: the failure's message made visible, or "error" when it
/// has none.
std::string failureLine(const std::exception_ptr& failure) {
  return qvx::visibleText(qvx::failureMessage(failure).value_or("error"));
}

/// An ordinary failure is any exception but the cancellation of the running task; the
/// rest passes through to the runtime.
bool isOrdinaryFailure(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception&) {
    return !qvx::isCancellation(failure);
  } catch (...) {
    return false;
  }
}

asio::awaitable<void> listServers(Quorvex& engine, QuorvexConsole console, bool jsonOnly) {
  const std::optional<qvx::GeoPosition> geo;
  const std::optional<std::string> noNodeId;
  const std::optional<std::string> noNodeHost;
  const std::optional<std::vector<QuorvexServer>> servers =
      co_await engine.getServers(geo, true, noNodeId, noNodeHost);
  if (!servers) {
    if (jsonOnly) {
      services().terminal->write("null");
    } else {
      console.printRed("Servers not found");
    }
  } else if (jsonOnly) {
    services().terminal->write(qvx::encodeJson(*servers, qvx::consoleJson));
  } else {
    for (const auto& server : *servers) services().terminal->line(serverLine(server));
  }
}

/// Selects a server and starts the test task. The handle is stored right after the
/// start, with no wait between, so the renderer always finds it.
asio::awaitable<void> startTest(Quorvex& engine, QuorvexConsole console,
                                QuorvexConsole::Config config, RunCells cells, bool jsonOnly) {
  const qvx::Executor executor = co_await asio::this_coro::executor;
  const std::optional<std::string> deviceId;
  const std::optional<qvx::GeoPosition> geo;
  const std::optional<std::string> nodeId = config.server;
  const std::optional<std::string> nodeHost = config.host;
  const std::optional<QuorvexServer> server =
      co_await engine.selectServer(deviceId, geo, nodeId, nodeHost);
  if (!server) {
    // The engine has published the error stage; the renderer shows it and ends the run.
    if (!jsonOnly) console.printRed("Server not selected");
    co_return;
  }
  if (!jsonOnly) services().terminal->line(serverLine(*server));
  *cells.testJob = qvx::launch(executor, engine.runSpeedtest(*server));
}

}  // namespace

std::string serverLine(const QuorvexServer& server) {
  using qvx::visibleText;
  return "- \x1b[32m" + visibleText(server.name) + " / " + visibleText(server.provider) +
         "\x1b[32m\x1b[0m (" + visibleText(server.host) + ")";
}

asio::awaitable<void> mainTask(Quorvex& engine, QuorvexConsole console,
                               QuorvexConsole::Config config, bool jsonOnly) {
  if (!jsonOnly) services().terminal->line("quorvex-cli v" + engine.version + "\n");

  RunCells cells;
  if (!config.list) {
    const qvx::Executor executor = co_await asio::this_coro::executor;
    *cells.renderer =
        qvx::launch(executor, stateRenderer(engine, console, cells, config, jsonOnly));
  }

  std::exception_ptr failure;
  try {
    if (config.list) {
      co_await listServers(engine, console, jsonOnly);
    } else {
      co_await startTest(engine, console, config, cells, jsonOnly);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure) co_return;
  if (!isOrdinaryFailure(failure)) std::rethrow_exception(failure);

  if (!jsonOnly) console.printRed(failureLine(failure));
  // A failure that ends the selection may come before the engine has published an error
  // stage, and then the renderer would wait for ever: end the run here instead.
  if (!config.list && engine.state->value().stage != qvx::STAGE_ERROR) stopRun(cells);
}

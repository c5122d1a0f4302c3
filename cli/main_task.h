// The main task: the version line, then list mode or test mode.
#pragma once

#include <asio/awaitable.hpp>

#include <string>

#include "cli/command_line.h"
#include "sdk/engine/quorvex.h"
#include "sdk/records/quorvex_server.h"

/// The top-level task of the run. List mode prints the nearest servers and ends the run.
/// Test mode starts the state renderer, selects a server and starts the test task; the
/// renderer then ends the run. Every way through ends normally.
asio::awaitable<void> mainTask(com::quorvex::qvxsdk::Quorvex& engine, QuorvexConsole console,
                               QuorvexConsole::Config config, bool jsonOnly);

/// The line that names a server: its name and provider in green, then its host, each
/// made visible (visibleText).
std::string serverLine(const com::quorvex::qvxsdk::QuorvexServer& server);

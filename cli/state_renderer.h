// The state renderer: shows a running test from the engine's published state, and ends
// the run when it sees the error stage or the done stage.
#pragma once

#include <asio/awaitable.hpp>

#include "cli/command_line.h"
#include "cli/run_cells.h"
#include "sdk/engine/quorvex.h"

/// Follows engine.state until it stops the run (stopRun), then ends by that cancellation.
/// In console mode it redraws one progress line per stage and leaves a check line for
/// each phase that ended; at the end it prints the summary or a red error line. With
/// `jsonOnly` it prints one JSON document at the end and nothing before. Reads the
/// engine's noDownload and noUpload flags when it starts.
asio::awaitable<void> stateRenderer(com::quorvex::qvxsdk::Quorvex& engine, QuorvexConsole console,
                                    RunCells cells, QuorvexConsole::Config config, bool jsonOnly);

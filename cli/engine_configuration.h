// Writing the accepted command line into the engine, once, before the event loop runs.
#pragma once

#include <string>

#include "cli/command_line.h"
#include "sdk/engine/quorvex.h"

/// Writes the engine's settings from the Config in this order: apiKey, hostName,
/// serversPath, resultPath, noDownload, noUpload, debug, and a fresh session record.
/// Only an absent text is replaced by its default; an empty one stays empty.
void configureEngine(com::quorvex::qvxsdk::Quorvex& engine, const QuorvexConsole::Config& config);

/// The debug line of the engine's settings, with the API key masked.
std::string configurationLine(const com::quorvex::qvxsdk::Quorvex& engine);

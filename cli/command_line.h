// The argument scan: the process arguments after the program name into a Config.
#pragma once

#include <string>
#include <vector>

#include "cli/quorvex_console.h"

/// Reads every argument into a Config. Each fault (an unknown option, a stray argument, a
/// value option without its value) is reported at once, in argument order, as a red line
/// through `console`. Never fails.
QuorvexConsole::Config scanArguments(const std::vector<std::string>& arguments,
                                     const QuorvexConsole& console);

/// JSON output without anything else: "--json" given and "--debug" not.
inline bool isJsonOnly(const QuorvexConsole::Config& config) {
  return config.json && !config.debug;
}

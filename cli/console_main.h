// The console's main: command line, early ends, engine configuration and the event loop.
#pragma once

#include <string>
#include <vector>

namespace cli {

/// Runs the program with the process arguments after the program name, each decoded
/// from UTF-8. Writes its own lines through services().terminal and, for the run, passes
/// the engine's lines (services().output) through visibleText to where they went before.
/// Returns once every task of the run has ended; the process then exits with status 0.
/// Never ends the process itself.
void main(const std::vector<std::string>& arguments);

}  // namespace cli

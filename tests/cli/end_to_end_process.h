// Runs the real program as a child process with extra environment variables and a time
// limit, and finds loopback ports that nothing listens on.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "tests/cli/process_run.h"

struct BoundedRun {
  ProcessResult result;
  bool timedOut = false;  // the child was killed at the time limit
};

/// Runs `path` with `arguments`, the parent's environment plus `extraEnvironment`
/// ("NAME=value" entries, which win over the inherited ones) and standard input from
/// /dev/null. Kills the child when it has not ended within `limit`.
BoundedRun runBounded(const std::string& path, const std::vector<std::string>& arguments,
                      const std::vector<std::string>& extraEnvironment,
                      std::chrono::milliseconds limit);

/// A 127.0.0.1 port that was free a moment ago and on which nothing listens.
int closedLoopbackPort();

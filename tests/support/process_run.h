// Runs a program as a child process with a time limit and collects its standard output,
// standard error and exit status, for tests of the real binary.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

struct ProcessResult {
  std::string out;
  std::string err;
  int exitStatus = -1;  // -1 when it did not exit normally
};

struct BoundedRun {
  ProcessResult result;
  bool timedOut = false;  // the child was killed at the time limit
};

/// Runs `path` with `arguments` (after the program name), the parent's environment plus
/// `extraEnvironment` ("NAME=value" entries, which win over the inherited ones) and
/// standard input from /dev/null. Kills the child when it has not ended within `limit`.
BoundedRun runBounded(const std::string& path, const std::vector<std::string>& arguments,
                      const std::vector<std::string>& extraEnvironment,
                      std::chrono::milliseconds limit);

/// A child started by startProcess(): its process id and the reading ends of its output
/// pipes (-1 for a stream that it was started without).
struct StartedProcess {
  pid_t pid = -1;
  int outFd = -1;
  int errFd = -1;
};

/// Starts `path` as runBounded() does, except that the standard descriptors listed in
/// `closed` (0, 1 or 2) are closed in the child.
StartedProcess startProcess(const std::string& path, const std::vector<std::string>& arguments,
                            const std::vector<std::string>& extraEnvironment,
                            const std::vector<int>& closed);

/// Collects what a started child writes until it has ended, and its exit status. Kills it
/// when it has not ended within `limit`.
BoundedRun finishProcess(const StartedProcess& child, std::chrono::milliseconds limit);

/// runBounded with the parent's environment and a generous limit, so that a hung child
/// fails the test instead of stalling it.
ProcessResult runProcess(const std::string& path, const std::vector<std::string>& arguments);

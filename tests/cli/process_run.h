// Runs a program to its end and collects its standard output, standard error and exit
// status, for tests of the real binary.
#pragma once

#include <string>
#include <vector>

struct ProcessResult {
  std::string out;
  std::string err;
  int exitStatus = -1;  // -1 when it did not exit normally
};

/// Runs `path` with `arguments` (after the program name), standard input from /dev/null.
ProcessResult runProcess(const std::string& path, const std::vector<std::string>& arguments);

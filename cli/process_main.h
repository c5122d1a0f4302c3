// What the process does from its arguments to its end: the console's main with the
// arguments decoded from UTF-8, and every failure that nothing handles made fatal.
#pragma once

/// Runs the program on argv[1..argc) and returns the process's exit status.
int processMain(int argc, char** argv);

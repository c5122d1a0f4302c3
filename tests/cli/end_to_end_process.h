// Helpers for the end-to-end tests of the real program: the bounded child process run and
// loopback ports that nothing listens on.
#pragma once

#include "tests/support/process_run.h"

/// A 127.0.0.1 port that was free a moment ago and on which nothing listens.
int closedLoopbackPort();

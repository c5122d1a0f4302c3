/*
 * Keeps one process-wide Services record that starts on standard output, the system clock and
 * systemRandom(). ScopedServices overwrites its non-null fields and, when it ends, restores the
 * whole saved copy, including fields changed directly meanwhile.
 */
#include "sdk/platform/services.h"

namespace com::quorvex::qvxsdk {

Services& services() {
  static StdoutOutput standardOutput;
  static Services current{&standardOutput, &systemClock(), &systemRandom(), &standardOutput};
  return current;
}

ScopedServices::ScopedServices(Services replacement) : saved_(services()) {
  Services& current = services();
  if (replacement.output) current.output = replacement.output;
  if (replacement.clock) current.clock = replacement.clock;
  if (replacement.random) current.random = replacement.random;
  if (replacement.terminal) current.terminal = replacement.terminal;
}

ScopedServices::~ScopedServices() {
  services() = saved_;
}

}  // namespace com::quorvex::qvxsdk

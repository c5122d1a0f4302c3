// The process-wide outside effects the engine and the console use: where text goes, the
// clocks and the random source. Production code uses the defaults; tests swap in fakes
// with ScopedServices.
#pragma once

#include "sdk/platform/clock.h"
#include "sdk/platform/output.h"
#include "sdk/platform/random_source.h"

namespace com::quorvex::qvxsdk {

struct Services {
  /// Where the engine's lines go (its debug output, the fatal-failure line): plain text,
  /// which may carry texts from outside as they came.
  Output* output = nullptr;
  Clock* clock = nullptr;
  RandomSource* random = nullptr;
  /// Where the console writes its own lines, with their colours and redraws. Only the
  /// console uses it, and it makes every text from outside visible before it puts it in.
  Output* terminal = nullptr;
};

/// The current services: standard output (for both `output` and `terminal`), the system
/// clocks and systemRandom() unless a ScopedServices is in force.
Services& services();

/// Replaces the services for its lifetime (null members keep the current ones).
class ScopedServices {
 public:
  explicit ScopedServices(Services replacement);
  ~ScopedServices();
  ScopedServices(const ScopedServices&) = delete;
  ScopedServices& operator=(const ScopedServices&) = delete;

 private:
  Services saved_;
};

}  // namespace com::quorvex::qvxsdk

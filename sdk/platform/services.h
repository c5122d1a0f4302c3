// The process-wide outside effects the engine and the console use: where text goes, the
// clocks and the random source. Production code uses the defaults; tests swap in fakes
// with ScopedServices.
#pragma once

#include "sdk/platform/clock.h"
#include "sdk/platform/output.h"
#include "sdk/platform/random_source.h"

namespace com::quorvex::qvxsdk {

struct Services {
  Output* output = nullptr;
  Clock* clock = nullptr;
  RandomSource* random = nullptr;
};

/// The current services: standard output, the system clocks and systemRandom() unless
/// a ScopedServices is in force.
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

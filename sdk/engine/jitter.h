// The running jitter of a ping series: a smoothed mean of the differences between
// consecutive round-trip times, kept to two decimals at every step.
#pragma once

#include <cstdint>

namespace com::quorvex::qvxsdk {

class Jitter {
 public:
  /// Takes the successful probe `probe` (1 for the first probe of the series; failed
  /// probes count too, so a failure shifts the roles of the probes after it) with its
  /// round-trip time in milliseconds, and returns the new jitter.
  ///
  /// Probes 1 and 2 only seed the previous value. From probe 3 on the sample counts as
  /// at least 1; probe 3 sets the jitter to the difference, later probes move it towards
  /// the difference, faster when the difference is larger than the jitter.
  double step(int32_t probe, int32_t sample);

  double value() const noexcept { return jitter_; }

 private:
  int32_t previous_ = 0;
  double jitter_ = 0.0;
};

}  // namespace com::quorvex::qvxsdk

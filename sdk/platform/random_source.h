// The general-purpose pseudo-random source: decimal digits for tokens and stream IDs,
// and random bytes for upload bodies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace com::quorvex::qvxsdk {

class RandomSource {
 public:
  virtual ~RandomSource() = default;
  /// A uniformly drawn integer in [0, bound).
  virtual uint32_t below(uint32_t bound) = 0;
  /// Fills the span with pseudo-random bytes.
  virtual void fill(std::span<std::byte> bytes) = 0;
};

/// A fast non-cryptographic generator seeded from the operating system. Not thread-safe:
/// use it from the event loop only.
RandomSource& systemRandom();

/// n decimal digits, each drawn independently and uniformly from 0 to 9, leading zeros
/// kept. An n of 0 or less gives the empty text.
std::string randomDigits(RandomSource& random, int n);

}  // namespace com::quorvex::qvxsdk

/*
 * Draws integers and bytes from one xoshiro256** state, seeded once from std::random_device when
 * systemRandom() is first called; below() and fill() both consume next(), so each value depends on
 * every earlier call.
 */
#include "sdk/platform/random_source.h"

#include <cstring>
#include <random>

namespace com::quorvex::qvxsdk {

namespace {

// xoshiro256** : fast, well distributed, and good enough for tokens and filler bytes.
class Xoshiro final : public RandomSource {
 public:
  Xoshiro() {
    std::random_device device;
    for (auto& word : s_) word = (uint64_t{device()} << 32) ^ device();
  }
  uint32_t below(uint32_t bound) override {
    if (bound == 0) return 0;
    // Lemire's multiply-and-reject: unbiased.
    uint64_t m = uint64_t{static_cast<uint32_t>(next())} * bound;
    auto low = static_cast<uint32_t>(m);
    if (low < bound) {
      // Unsigned negation makes this 2^32 mod bound: for bound 10 it is 6, so a draw whose low
      // half falls below 6 is redrawn.
      const uint32_t threshold = -bound % bound;
      while (low < threshold) {
        m = uint64_t{static_cast<uint32_t>(next())} * bound;
        low = static_cast<uint32_t>(m);
      }
    }
    return static_cast<uint32_t>(m >> 32);
  }
  void fill(std::span<std::byte> bytes) override {
    size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
      const uint64_t word = next();
      std::memcpy(bytes.data() + i, &word, 8);
    }
    // The tail takes the first bytes of one more word in memory order: 13 bytes use one full word,
    // then 5 bytes of a second.
    if (i < bytes.size()) {
      const uint64_t word = next();
      std::memcpy(bytes.data() + i, &word, bytes.size() - i);
    }
  }

 private:
  static uint64_t rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
  uint64_t next() {
    const uint64_t result = rotl(s_[1] * 5, 7) * 9;
    const uint64_t t = s_[1] << 17;
    s_[2] ^= s_[0];
    s_[3] ^= s_[1];
    s_[1] ^= s_[2];
    s_[0] ^= s_[3];
    s_[2] ^= t;
    s_[3] = rotl(s_[3], 45);
    return result;
  }
  uint64_t s_[4];
};

}  // namespace

RandomSource& systemRandom() {
  // A function-local static, so every caller shares one state, built and seeded on the first call.
  static Xoshiro random;
  return random;
}

std::string randomDigits(RandomSource& random, int n) {
  std::string digits;
  if (n <= 0) return digits;
  digits.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) digits.push_back(static_cast<char>('0' + random.below(10)));
  return digits;
}

}  // namespace com::quorvex::qvxsdk

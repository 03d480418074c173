#pragma once
// The game's random numbers: one seedable generator, the same sequence on every platform
// (the standard library's distributions differ between implementations; ours do not).
#include <cstdint>
#include <random>

namespace pg {

class Random {
 public:
  explicit Random(uint64_t seed = 1) : engine_(seed) {}
  void Seed(uint64_t seed) { engine_.seed(seed); }
  // A uniformly random integer in [min, maxExclusive); min when the range is empty.
  int Range(int min, int maxExclusive);
  // A uniformly random float in [0, 1).
  float Value();

 private:
  std::mt19937_64 engine_;
};

}  // namespace pg

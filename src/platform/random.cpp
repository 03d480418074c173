/*
 * Maps raw 64-bit draws of the seeded engine to a bounded integer or a float.
 */
#include "platform/random.h"

namespace pg {

int Random::Range(int min, int maxExclusive) {
  if (maxExclusive <= min) return min;
  const uint64_t span = static_cast<uint64_t>(static_cast<int64_t>(maxExclusive) - min);
  // Rejection sampling: no bias for any span.
  const uint64_t limit = UINT64_MAX - UINT64_MAX % span;
  uint64_t r;
  do {
    r = engine_();
  } while (r >= limit);
  return static_cast<int>(static_cast<int64_t>(min) + static_cast<int64_t>(r % span));
}

// Keeps the top 24 bits, which a float holds exactly, so the result cannot round up to 1.
float Random::Value() { return static_cast<float>(engine_() >> 40) / static_cast<float>(1u << 24); }

}  // namespace pg

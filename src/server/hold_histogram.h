#pragma once
#include <cstddef>
#include <cstdint>

namespace pg::server {

// How long datagrams stayed in the server: from the kernel's receive stamp to the flush that
// sent what their pump queued (an upper bound for each: that flush follows its handling). 25 us
// steps to 1 ms, 250 us steps to 10 ms, then one for the rest.
struct HoldHistogram {
  static constexpr std::size_t kBuckets = 40 + 36 + 1;
  std::uint64_t counts[kBuckets] = {};
  void Add(std::int64_t us);
  HoldHistogram& operator+=(const HoldHistogram& o);
  HoldHistogram& operator-=(const HoldHistogram& o);  // o: an earlier copy of this one
  // The p-th percentile (0..100) in microseconds, at its bucket's upper edge; 0 when empty.
  std::uint64_t Percentile(double p) const;
};

}  // namespace pg::server

/*
 * Sorts durations into fixed buckets whose counts can be added, subtracted and read back as
 * percentiles.
 */
#include "server/hold_histogram.h"

namespace pg::server {

void HoldHistogram::Add(std::int64_t us) {
  if (us < 0) us = 0;
  std::size_t k;
  // 999 us lands in bucket 39, 1000 in 40 and 9999 in 75; bucket 76 takes the rest.
  if (us < 1000) k = static_cast<std::size_t>(us / 25);
  else if (us < 10000) k = 40 + static_cast<std::size_t>((us - 1000) / 250);
  else k = kBuckets - 1;
  ++counts[k];
}

HoldHistogram& HoldHistogram::operator+=(const HoldHistogram& o) {
  for (std::size_t k = 0; k < kBuckets; ++k) counts[k] += o.counts[k];
  return *this;
}

HoldHistogram& HoldHistogram::operator-=(const HoldHistogram& o) {
  for (std::size_t k = 0; k < kBuckets; ++k) counts[k] -= o.counts[k];
  return *this;
}

std::uint64_t HoldHistogram::Percentile(double p) const {
  std::uint64_t total = 0;
  for (std::uint64_t c : counts) total += c;
  if (total == 0) return 0;
  // Ranks start at 1: with 100 samples, p = 99 gives 0.99 * 99 = 98.01, so rank 99.
  const auto rank = static_cast<std::uint64_t>(p / 100.0 * static_cast<double>(total - 1)) + 1;
  std::uint64_t seen = 0;
  for (std::size_t k = 0; k < kBuckets; ++k) {
    seen += counts[k];
    if (seen >= rank) return k < 40 ? (k + 1) * 25 : k < kBuckets - 1 ? 1000 + (k - 39) * 250 : 10000;
  }
  return 10000;
}

}  // namespace pg::server

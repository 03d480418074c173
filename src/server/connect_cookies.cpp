/*
 * Issues and checks short-lived connect cookies without storing the ones given out: each is
 * recomputed from the address, port and window under that window's secret. Issue and Check both
 * roll the secrets forward through Advance before using them, so no timer is needed. Only spent
 * cookies are remembered, in a map for lookup and a queue for dropping old ones, and the two must
 * hold the same keys. Nothing here locks, so one thread at a time may call.
 */
#include "server/connect_cookies.h"

#include <sodium.h>

#include <cstring>
#include <stdexcept>

namespace pg::server {

namespace {
// Spent cookies remembered at most; past it the oldest are forgotten (a flood of valid cookies
// needs that many addresses that really receive, and each spent one still holds a slot only
// for the half-open time-out).
constexpr std::size_t kMaxSpent = 1 << 16;
}  // namespace

const char* CookieVerdictText(CookieVerdict v) {
  switch (v) {
    case CookieVerdict::kValid: return "valid cookie";
    case CookieVerdict::kMissing:
      return "no connect cookie (a game client older than this server, which asks for one before connecting)";
    case CookieVerdict::kExpired: return "an expired connect cookie";
    case CookieVerdict::kInvalid: return "a connect cookie not issued to this address";
    case CookieVerdict::kReplayed: return "a connect cookie already spent by another connect";
  }
  return "?";
}

// Advance divides by the window length, so 0 becomes 1.
ConnectCookies::ConnectCookies(std::uint64_t window_ms) : windowMs_(window_ms == 0 ? 1 : window_ms) {
  if (sodium_init() < 0) throw std::runtime_error("libsodium failed to initialise");
}

void ConnectCookies::Advance(std::uint64_t now_ms) {
  const std::uint64_t w = now_ms / windowMs_;
  if (started_ && w == window_) return;
  // The first call takes three steps, so each slot gets a random secret before it is used.
  const std::uint64_t steps = started_ ? w - window_ : 3;
  // Shift the secrets by the windows that passed; windows with no traffic get fresh ones.
  for (std::uint64_t i = 0; i < steps && i < 3; ++i) {
    keys_[2] = keys_[1];
    keys_[1] = keys_[0];
    randombytes_buf(keys_[0].data(), keys_[0].size());
  }
  window_ = w;
  started_ = true;
  // A cookie of window 5 still passes in window 6, so its spent entry may go only at 7 (5 + 2 <=
  // 7).
  while (!spentOrder_.empty() && spentOrder_.front().first + 2 <= window_) {
    spent_.erase(spentOrder_.front().second);
    spentOrder_.pop_front();
  }
}

std::uint32_t ConnectCookies::Mac(const Key& key, std::uint32_t ip, std::uint16_t port, std::uint64_t window) const {
  unsigned char in[14];
  std::memcpy(in, &ip, 4);
  std::memcpy(in + 4, &port, 2);
  std::memcpy(in + 6, &window, 8);
  unsigned char out[crypto_shorthash_BYTES];
  crypto_shorthash(out, in, sizeof in, key.data());
  std::uint32_t mac = 0;
  std::memcpy(&mac, out, 4);
  // Check reads 0 as no cookie, so a hash that comes out 0 is issued as 1.
  return mac == 0 ? 1 : mac;
}

std::uint32_t ConnectCookies::Issue(std::uint32_t ip, std::uint16_t port, std::uint64_t now_ms) {
  Advance(now_ms);
  return Mac(keys_[0], ip, port, window_);
}

CookieVerdict ConnectCookies::Check(std::uint32_t ip, std::uint16_t port, std::uint32_t cookie,
                                    std::uint32_t connect_id, std::uint64_t now_ms) {
  if (cookie == 0) return CookieVerdict::kMissing;
  Advance(now_ms);
  const bool current = cookie == Mac(keys_[0], ip, port, window_);
  // At window 0 there is no earlier window, and window_ - 1 would wrap.
  const bool previous = !current && window_ >= 1 && cookie == Mac(keys_[1], ip, port, window_ - 1);
  if (!current && !previous) {
    if (window_ >= 2 && cookie == Mac(keys_[2], ip, port, window_ - 2)) return CookieVerdict::kExpired;
    return CookieVerdict::kInvalid;
  }
  const SpentKey key{(std::uint64_t{ip} << 16) | port, cookie};
  auto it = spent_.find(key);
  if (it != spent_.end()) return it->second.connectId == connect_id ? CookieVerdict::kValid : CookieVerdict::kReplayed;
  if (spent_.size() >= kMaxSpent) {
    spent_.erase(spentOrder_.front().second);
    spentOrder_.pop_front();
  }
  // The window of issue, not of spending, decides when the entry can be forgotten.
  const std::uint64_t issued = current ? window_ : window_ - 1;
  spent_.emplace(key, Spent{connect_id, issued});
  spentOrder_.emplace_back(issued, key);
  return CookieVerdict::kValid;
}

}  // namespace pg::server

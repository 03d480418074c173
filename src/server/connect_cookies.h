#pragma once
// The room server's side of the connect cookie (net/connect_cookie.h): issuing cookies and
// checking the cookie of each connect, before ENet gives the connect a peer slot.
//
// A cookie is SipHash-2-4 (libsodium's crypto_shorthash) of (IPv4 address, port, time window)
// under the window's secret, cut to 32 bits (never 0). Secrets are random and replaced every
// window; the current and the previous window's cookies are valid, so a cookie lives one to two
// windows. The one before that is kept only to tell an expired cookie from a forged one. A valid
// cookie is spent by the first connect that carries it: ENet sending that same connect again
// (same connect id) still passes, another connect with it is a replay.
#include <array>
#include <cstdint>
#include <deque>
#include <unordered_map>

namespace pg::server {

enum class CookieVerdict : std::uint8_t {
  kValid,
  kMissing,   // no cookie at all: a client older than the cookie
  kExpired,   // issued, but more than two windows ago
  kInvalid,   // never issued to this address and port (forged, or for someone else)
  kReplayed,  // already spent by another connect
};

const char* CookieVerdictText(CookieVerdict v);

class ConnectCookies {
 public:
  explicit ConnectCookies(std::uint64_t window_ms = 10000);

  // `ip` as ENet holds it (network order), `port` in host order.
  std::uint32_t Issue(std::uint32_t ip, std::uint16_t port, std::uint64_t now_ms);
  CookieVerdict Check(std::uint32_t ip, std::uint16_t port, std::uint32_t cookie, std::uint32_t connect_id,
                      std::uint64_t now_ms);

  std::uint64_t windowMs() const { return windowMs_; }

 private:
  using Key = std::array<unsigned char, 16>;
  struct Spent {
    std::uint32_t connectId = 0;
    std::uint64_t window = 0;
  };
  // The spent set, keyed by (address, port, cookie) folded into 64 bits plus the cookie.
  struct SpentKey {
    std::uint64_t where = 0;
    std::uint32_t cookie = 0;
    friend bool operator==(const SpentKey&, const SpentKey&) = default;
  };
  struct SpentHash {
    std::size_t operator()(const SpentKey& k) const { return std::hash<std::uint64_t>()(k.where ^ (std::uint64_t{k.cookie} << 16)); }
  };

  void Advance(std::uint64_t now_ms);
  std::uint32_t Mac(const Key& key, std::uint32_t ip, std::uint16_t port, std::uint64_t window) const;

  std::uint64_t windowMs_;
  std::uint64_t window_ = 0;       // the current window's number
  bool started_ = false;
  std::array<Key, 3> keys_{};      // the current, previous and expired window's secrets
  std::unordered_map<SpentKey, Spent, SpentHash> spent_;
  std::deque<std::pair<std::uint64_t, SpentKey>> spentOrder_;  // (window, key), oldest first
};

}  // namespace pg::server

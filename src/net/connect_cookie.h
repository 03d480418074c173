#pragma once
// The connect cookie: before ENet's connect, a game client proves that it receives at its
// address. On the UDP socket of its ENet host it asks the room server for a cookie; the server
// answers with a MAC of the client's address, port and a time window under a secret that
// rotates; the client puts it into the connect's 32-bit data, and the server drops any connect
// without a valid one before ENet gives it a peer slot. So a flood of connects from forged
// addresses (which never see a cookie) takes no slot.
//
//   request (client to server): "PGCQ", version (u8, 1), nonce (u32), zeros up to 32 bytes
//   reply (server to client):   "PGCA", nonce (u32), cookie (u32): 12 bytes
// Numbers are little-endian. The reply is smaller than the request, so the server can never
// be used to send anyone more than was sent to it. The first byte, 'P', carries the
// "compressed" flag of an ENet header, which none of our hosts uses: ENet would drop such a
// datagram, so these never mix with ENet's own. A cookie is never 0: 0 in a connect means "no
// cookie" (a client older than the cookie).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace pg::net {

inline constexpr std::size_t kCookieRequestBytes = 32;
inline constexpr std::size_t kCookieReplyBytes = 12;
inline constexpr std::uint8_t kCookieVersion = 1;
// Never an amplifier: a reply is smaller than the request that caused it.
static_assert(kCookieReplyBytes < kCookieRequestBytes);

namespace cookie_detail {
inline void Put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline std::uint32_t Get32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
}  // namespace cookie_detail

inline void WriteCookieRequest(std::uint32_t nonce, std::uint8_t (&out)[kCookieRequestBytes]) {
  std::memset(out, 0, sizeof out);
  std::memcpy(out, "PGCQ", 4);
  out[4] = kCookieVersion;
  cookie_detail::Put32(out + 5, nonce);
}

// A request of our version, padded to its full size.
inline bool ReadCookieRequest(std::span<const std::uint8_t> d, std::uint32_t& nonce) {
  if (d.size() != kCookieRequestBytes || std::memcmp(d.data(), "PGCQ", 4) != 0 || d[4] != kCookieVersion) return false;
  nonce = cookie_detail::Get32(d.data() + 5);
  return true;
}

inline void WriteCookieReply(std::uint32_t nonce, std::uint32_t cookie, std::uint8_t (&out)[kCookieReplyBytes]) {
  std::memcpy(out, "PGCA", 4);
  cookie_detail::Put32(out + 4, nonce);
  cookie_detail::Put32(out + 8, cookie);
}

inline bool ReadCookieReply(std::span<const std::uint8_t> d, std::uint32_t& nonce, std::uint32_t& cookie) {
  if (d.size() != kCookieReplyBytes || std::memcmp(d.data(), "PGCA", 4) != 0) return false;
  nonce = cookie_detail::Get32(d.data() + 4);
  cookie = cookie_detail::Get32(d.data() + 8);
  return cookie != 0;
}

// Any datagram of the cookie exchange (or junk that looks like one): not ENet's.
inline bool IsCookieDatagram(std::span<const std::uint8_t> d) {
  return d.size() >= 4 && d[0] == 'P' && d[1] == 'G' && d[2] == 'C';
}

}  // namespace pg::net

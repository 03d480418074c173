#pragma once
// Connecting an ENet host to a room server the way the server wants it: first ask for a connect
// cookie on the host's own socket (net/connect_cookie.h), then connect with it. Used by the
// game's client back end, and by tools and tests that speak ENet directly.
//
//   EnetCookieConnect c;
//   c.Begin(host, server, 2, now_ms);
//   while (!c.peer()) c.Service(&event, 5, MonotonicMs());  // then service the host as usual
#include <cstdint>

struct _ENetHost;
struct _ENetPeer;
struct _ENetEvent;

namespace pg {

class EnetCookieConnect {
 public:
  // How often the request goes out again while no answer came (lost datagrams).
  static constexpr std::uint64_t kRequestEveryMs = 250;

  // Starts asking the server at `address` (IPv4 in network order, port in host order) for a
  // cookie on `host`'s socket. `channels` is what the connect will ask for.
  void Begin(_ENetHost* host, std::uint32_t address, std::uint16_t port, std::size_t channels, std::uint64_t now_ms);
  // enet_host_service on the host, with the cookie's answer taken out of the traffic; sends the
  // request again when due, and connects once the cookie is in. Returns what enet_host_service
  // returned.
  int Service(_ENetEvent* event, std::uint32_t timeout_ms, std::uint64_t now_ms);

  // Forgets the host (destroyed, or handed on).
  void Reset() { *this = EnetCookieConnect(); }

  // The connecting peer, once the connect went out; null before.
  _ENetPeer* peer() const { return peer_; }
  bool waitingForCookie() const { return host_ && !peer_; }
  std::uint32_t cookie() const { return cookie_; }

  // Called by the intercept hook for a datagram on the host: 1 when it was the cookie's answer.
  int Intercept(_ENetHost* host);

 private:
  void SendRequest(std::uint64_t now_ms);

  _ENetHost* host_ = nullptr;
  _ENetPeer* peer_ = nullptr;
  std::uint32_t address_ = 0;
  std::uint16_t port_ = 0;
  std::size_t channels_ = 0;
  std::uint32_t nonce_ = 0;
  std::uint32_t cookie_ = 0;
  std::uint64_t lastRequestMs_ = 0;
};

}  // namespace pg

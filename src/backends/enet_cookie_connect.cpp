/*
 * Connects in two stages over one ENet socket: a raw datagram asks for a cookie, then the ENet
 * connect carries it as its data value. Begin installs the hook and sends the request; repeated
 * Service calls resend it, let Intercept pick out the reply, and start the connect. A cookie_ of 0
 * stands for "none yet".
 */
#include "backends/enet_cookie_connect.h"

#include <enet/enet.h>

#include <random>

#include "net/connect_cookie.h"

namespace pg {

namespace {

// The connector servicing its host on this thread: ENet's intercept hook has no user data.
thread_local EnetCookieConnect* t_connecting = nullptr;

int ENET_CALLBACK InterceptHook(ENetHost* host, ENetEvent*) { return t_connecting ? t_connecting->Intercept(host) : 0; }

std::uint32_t NewNonce() {
  thread_local std::mt19937 rng{std::random_device{}()};
  return static_cast<std::uint32_t>(rng());
}

}  // namespace

void EnetCookieConnect::Begin(ENetHost* host, std::uint32_t address, std::uint16_t port, std::size_t channels,
                              std::uint64_t now_ms) {
  host_ = host;
  peer_ = nullptr;
  address_ = address;
  port_ = port;
  channels_ = channels;
  nonce_ = NewNonce();
  cookie_ = 0;
  host_->intercept = InterceptHook;
  SendRequest(now_ms);
}

void EnetCookieConnect::SendRequest(std::uint64_t now_ms) {
  std::uint8_t request[net::kCookieRequestBytes];
  net::WriteCookieRequest(nonce_, request);
  ENetAddress to{};
  to.host = address_;
  to.port = port_;
  ENetBuffer buffer{};
  buffer.data = request;
  buffer.dataLength = sizeof request;
  enet_socket_send(host_->socket, &to, &buffer, 1);
  lastRequestMs_ = now_ms;
}

int EnetCookieConnect::Intercept(ENetHost* host) {
  if (host != host_) return 0;
  std::uint32_t nonce = 0, cookie = 0;
  const std::span<const std::uint8_t> d(host->receivedData, host->receivedDataLength);
  if (!net::IsCookieDatagram(d)) return 0;
  // Only the answer to our own request, from the server we asked, counts.
  if (net::ReadCookieReply(d, nonce, cookie) && nonce == nonce_ && host->receivedAddress.host == address_ &&
      host->receivedAddress.port == port_ && cookie_ == 0)
    cookie_ = cookie;
  // Stale, foreign or repeated cookie datagrams are swallowed too: 1 keeps ENet from parsing them.
  return 1;
}

int EnetCookieConnect::Service(ENetEvent* event, std::uint32_t timeout_ms, std::uint64_t now_ms) {
  if (!host_) return -1;
  // With a request sent at 1000, the next goes out from 1250; now_ms must share Begin's clock, as
  // the subtraction is unsigned.
  if (waitingForCookie() && cookie_ == 0 && now_ms - lastRequestMs_ >= kRequestEveryMs) SendRequest(now_ms);
  // The hook fires inside enet_host_service, so the pointer is set only around that call.
  t_connecting = this;
  const int r = enet_host_service(host_, event, timeout_ms);
  t_connecting = nullptr;
  if (waitingForCookie() && cookie_ != 0) {
    ENetAddress to{};
    to.host = address_;
    to.port = port_;
    // If this returns null, cookie_ stays set and the next Service tries the connect again.
    peer_ = enet_host_connect(host_, &to, channels_, cookie_);
    host_->intercept = nullptr;  // from here on, only ENet's traffic
    if (peer_) enet_host_flush(host_);
  }
  return r;
}

}  // namespace pg

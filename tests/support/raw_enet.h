#pragma once
// Bare ENet and bare UDP peers for tests of the room server binary: an ENet peer that speaks
// whatever the test makes it say (with or without the connect cookie), and a UDP socket that
// sends hand-made datagrams (cookie requests, connects) from any loopback address.
#include <enet/enet.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "backends/enet_cookie_connect.h"
#include "net/wire.h"

namespace pg::testing {

class RawPeer {
 public:
  // Connects to server:port; `with_cookie` false connects as a client older than the cookie.
  explicit RawPeer(int port, enet_uint32 connect_timeout_ms = 5000, const char* server = "127.0.0.1",
                   bool with_cookie = true);
  ~RawPeer();
  RawPeer(const RawPeer&) = delete;
  RawPeer& operator=(const RawPeer&) = delete;

  void Service(int ms);
  bool WaitConnected(std::chrono::milliseconds deadline = std::chrono::seconds(10));
  bool WaitGone(std::chrono::milliseconds deadline = std::chrono::seconds(10));
  void Send(const net::Bytes& b, std::uint8_t channel = 0);
  bool connected() const { return connected_; }
  // The peer's own host, for a test that listens to its traffic (ENet's intercept hook).
  ENetHost* host() const { return host_; }

  bool gone = false;
  std::uint32_t disconnectCode = 0;

 private:
  ENetHost* host_ = nullptr;
  ENetPeer* peer_ = nullptr;
  EnetCookieConnect connect_;
  enet_uint32 connectTimeoutMs_;
  std::uint64_t startedMs_;
  bool connected_ = false;
};

// A UDP socket bound to `ip` (any 127.x.y.z is this machine) on a free port.
class UdpSocket {
 public:
  explicit UdpSocket(const char* ip = "127.0.0.1");
  ~UdpSocket();
  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;
  bool ok() const { return fd_ >= 0; }
  void SendTo(int port, const std::uint8_t* data, std::size_t size) const;
  void SendTo(int port, const net::Bytes& b) const { SendTo(port, b.data(), b.size()); }
  // The next datagram within `timeout`.
  std::optional<net::Bytes> Receive(std::chrono::milliseconds timeout) const;

 private:
  int fd_ = -1;
};

// An ENet connect as a client sends it, carrying `cookie` in its data (0: none).
net::Bytes ConnectDatagram(std::uint32_t connect_id, std::uint32_t cookie);
// Asks the server on 127.0.0.1:port for a cookie from this socket; nullopt without an answer.
std::optional<std::uint32_t> FetchCookie(const UdpSocket& socket, int port, std::chrono::milliseconds timeout);
// One datagram from a throwaway socket on 127.0.0.1.
void SendUdp(int port, const net::Bytes& b);

}  // namespace pg::testing

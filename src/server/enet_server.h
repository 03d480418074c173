#pragma once
// The room server's ENet transport: one UDP host, two channels (reliable, state), peers named by
// ids that are never reused. It hands every connection, message and disconnection to a
// PeerHandler (the room server) and carries out its sends and disconnections.
//
// Debian's ENet 1.3.17 has sharp edges this class files down:
//  - one datagram over 4096 bytes makes enet_host_service() return -1: logged (rate-limited),
//    counted, and the loop goes on;
//  - its packet and waiting-data limits default to 32 MB: both are set from the options;
//  - half-open connection requests hold a peer slot until ENet gives up on them: the number of
//    peers one address may hold (half-open ones included) is capped, peer time-outs are set,
//    and the room server closes connections that send no hello in time;
//  - port 0 binds a free port; port() reads the real one back.
#include <cstdint>
#include <string>
#include <unordered_map>

#include "net/peer_link.h"
#include "server/room_server.h"

struct _ENetHost;
struct _ENetPeer;

namespace pg::server {

// Why `bind` cannot be the address to listen on with ENet as the library has it (it is no IPv4
// address, or an IPv6 one: see enet_ipv6.h); empty when it can.
std::string BindAddressProblem(const std::string& bind);

// "HOST:PORT", with an IPv6 address in brackets.
std::string HostAndPort(const std::string& host, std::uint16_t port);

struct EnetServerOptions {
  std::string bind = "0.0.0.0";
  std::uint16_t port = net::kDefaultPort;  // 0: any free port
  std::size_t maxPeers = 256;
  std::size_t maxPeersPerAddress = 16;  // half-open connections included; 0: no cap
  // ENet's own cap on one packet. Above it ENet drops the packet without telling us, so it
  // stays well above the room server's message cap, which disconnects the sender.
  std::size_t maxPacketBytes = 64 * 1024;
  std::size_t maxWaitingBytes = 256 * 1024;  // per peer: data received but not yet handed over
  std::uint32_t peerTimeoutMs = 10000;       // a peer that acknowledges nothing for this long is gone
};

struct TransportCounters {
  std::uint64_t serviceErrors = 0;  // negative returns of enet_host_service
  std::uint64_t sendFailures = 0;
  std::string Format() const;
};

class EnetServer final : public net::ServerTransport {
 public:
  EnetServer(EnetServerOptions options, LogFn log);
  ~EnetServer() override;
  EnetServer(const EnetServer&) = delete;
  EnetServer& operator=(const EnetServer&) = delete;

  // Binds the socket. False (with `error`) when that fails.
  bool Start(std::string& error);
  // The UDP port actually bound.
  std::uint16_t port() const { return port_; }

  void Attach(net::PeerHandler& handler) { handler_ = &handler; }

  // Waits up to `timeout_ms` for traffic, hands over everything that arrived (a bounded number
  // of events), ticks the handler and sends what it queued.
  void Service(std::uint32_t timeout_ms);

  // Tells every peer the server is going and flushes; the server takes no more events.
  void Shutdown();

  const TransportCounters& counters() const { return counters_; }
  std::size_t connectedPeers() const { return peers_.size(); }

  // ServerTransport
  void Send(net::PeerId peer, net::Channel channel, net::ByteView bytes) override;
  void SendMany(std::span<const net::PeerId> peers, net::Channel channel, net::ByteView bytes) override;
  void Disconnect(net::PeerId peer, net::DisconnectCode code) override;
  std::uint64_t QuietMs(net::PeerId peer) const override;

 private:
  struct PeerSlot {
    _ENetPeer* peer = nullptr;
    bool kicked = false;
  };
  void HandleServiceError(std::uint64_t now_ms);

  EnetServerOptions options_;
  LogFn log_;
  _ENetHost* host_ = nullptr;
  std::uint16_t port_ = 0;
  net::PeerHandler* handler_ = nullptr;
  std::unordered_map<net::PeerId, PeerSlot> peers_;
  net::PeerId nextPeer_ = 1;
  TransportCounters counters_;
  std::uint64_t errorsSinceLog_ = 0;
  std::uint64_t lastErrorLogMs_ = 0;
};

// Milliseconds of the monotonic clock the server runs on.
std::uint64_t MonotonicMs();

}  // namespace pg::server

#pragma once
// The room server's ENet transport: one UDP host, three channels (reliable, state, voice), peers named by
// ids that are never reused. It hands every connection, message and disconnection to a
// PeerHandler (the room server) and carries out its sends and disconnections. One process may
// run several (one per port, see ServeHosts); rooms never span hosts.
//
// Each Pump() services the host once: one enet_host_service reads a batch of datagrams (and
// walks ENet's peer table to send), enet_host_check_events hands out what that batch queued,
// and one flush sends what the handler queued. The datagrams themselves are read and sent many
// per system call (datagram_batch.h). A message that is passed on as it came (the
// state stream) goes out in the very packet ENet handed us: no copy.
//
// Debian's ENet 1.3.17 has sharp edges this class files down:
//  - a connect carries no proof that its sender receives at its address, so forged connects
//    could hold every peer slot: every connect must carry a connect cookie
//    (net/connect_cookie.h), checked in ENet's intercept hook before a slot is taken; refusals
//    are counted and logged at most once a second;
//  - half-open connections (a connect that never completes) would hold a slot for up to 30 s:
//    they are dropped after `halfOpenTimeoutMs`, and the peers one address may hold (half-open
//    ones included) are capped;
//  - one datagram over 4096 bytes makes enet_host_service() return -1: logged (rate-limited),
//    counted, and the loop goes on;
//  - its packet and waiting-data limits default to 32 MB: both are set from the options;
//  - its packet throttle drops unreliable packets whenever a reliable one's round trip grows,
//    which under load drops states for nothing: the throttle never decelerates here;
//  - a second after any connect or disconnect it sends a reliable BANDWIDTH_LIMIT command to
//    every connected peer, which tells nobody anything when no host has a limit: never sent;
//  - it pings a peer an interval after the last acknowledgement it read, so peers read in one
//    slow pump stay pinged in one pump: the host pings each slot at its own moment instead;
//  - enet_host_service stops reading at a connect or a disconnect: a pump services again then;
//  - port 0 binds a free port; port() reads the real one back.
#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "net/peer_link.h"
#include "server/connect_cookies.h"
#include "server/hold_histogram.h"
#include "server/room_server.h"

struct _ENetHost;
struct _ENetPeer;
struct _ENetPacket;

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
  std::uint32_t halfOpenTimeoutMs = 2000;    // a connect that does not complete in this long is dropped
  // Every peer is pinged once in this long: in a datagram we send it anyway when there is one
  // (EnetServer::PingAlong), otherwise each at its own moment (EnetServer::SpreadPings).
  // Our peers stream unreliable states, which ENet does not acknowledge, so both ends ping at
  // this rhythm: at ENet's 500 ms that was over a third of the datagrams a busy server received.
  std::uint32_t pingIntervalMs = 1000;
  // Read and send the host's datagrams a batch per system call (datagram_batch.h).
  bool batchDatagrams = true;
  // Measure how long datagrams stay in the server (TransportCounters::hold); off: it costs.
  bool holdTimes = false;
  std::uint64_t cookieWindowMs = 10000;      // a connect cookie lives one to two of these
  // The socket's receive and send buffers (the kernel caps them at net.core.rmem_max/wmem_max):
  // room for the bursts of a busy host.
  int socketBufferBytes = 4 << 20;
};

struct TransportCounters {
  std::uint64_t serviceErrors = 0;  // negative returns of enet_host_service
  std::uint64_t sendFailures = 0;
  std::uint64_t cookiesIssued = 0;
  std::uint64_t connectsRefusedNoCookie = 0;
  std::uint64_t connectsRefusedBadCookie = 0;
  std::uint64_t connectsRefusedExpiredCookie = 0;
  std::uint64_t connectsRefusedReplayedCookie = 0;
  std::uint64_t halfOpenTimedOut = 0;  // connects dropped because they never completed
  std::uint64_t packetsForwarded = 0;  // received packets passed on without a copy
  std::uint64_t pumps = 0;             // services of the host (each one read of the socket)
  std::uint64_t eventsHandled = 0;     // connections, messages and disconnections handed over
  std::uint64_t datagramsIn = 0;       // UDP datagrams, as ENet counts them
  std::uint64_t datagramsOut = 0;
  // System calls of the batched socket (datagram_batch.h), and the datagrams it refused.
  std::uint64_t sendCalls = 0;
  std::uint64_t receiveCalls = 0;
  std::uint64_t sendsRefused = 0;
  // From a datagram's arrival to the flush of its pump (printed as datagram_hold_us_p50/p99/p999).
  HoldHistogram hold;
  TransportCounters& operator+=(const TransportCounters& o);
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
  // The host's UDP socket, for waiting on several hosts at once; -1 before Start().
  int socketFd() const;

  void Attach(net::PeerHandler& handler) { handler_ = &handler; }

  // Services the host once (see above) and ticks the handler; never waits.
  void Pump();
  // Datagrams read from the socket that ENet has not taken yet: pump again without waiting.
  bool Pending() const;
  // Waits up to `timeout_ms` for traffic on this host's socket, then Pump().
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

  // ENet's intercept hook, for the host being pumped: answers cookie requests and drops
  // connects without a valid cookie. 1: swallowed, 0: ENet's.
  int Intercept(const _ENetHost* host);

  std::uint64_t lastPumpMs = 0;  // when Pump() last ran (MonotonicMs)

 private:
  struct PeerSlot {
    _ENetPeer* peer = nullptr;
    bool kicked = false;
  };
  struct HalfOpen {
    std::uint32_t connectId = 0;
    std::uint64_t sinceMs = 0;
  };
  void HandleServiceError(std::uint64_t now_ms);
  // One enet_host_service (reads a batch, sends, hands out the first event); <= 0: no event.
  int ServiceOnce(void* event, std::uint64_t now_ms);
  void Handle(void* event, std::uint64_t now_ms);
  // The packet to send these bytes in: the one being handed over when the bytes are its own.
  _ENetPacket* PacketFor(net::Channel channel, net::ByteView bytes);
  void Release(_ENetPacket* packet);
  void NoteRefusal(CookieVerdict why, std::uint32_t ip, std::uint16_t port, std::uint64_t now_ms);
  void FlushRefusalLog(std::uint64_t now_ms);
  void DropHalfOpen(std::uint64_t now_ms);
  void SpreadPings(std::uint64_t now_ms);
  // Pings the peer now if its ping is due: it rides in the datagram that carries what we send it.
  void PingAlong(_ENetPeer* peer);
  // Sends what ENet and the handler queued: out of ENet, then out of the datagram batch.
  void FlushSends();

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
  ConnectCookies cookies_;
  _ENetPacket* current_ = nullptr;  // the received packet being handed over
  std::vector<HalfOpen> halfOpen_;   // per peer slot
  std::uint64_t nextHalfOpenScanMs_ = 0;
  // The ping round: the next slot, the slot-milliseconds owed, when it last moved.
  std::size_t nextPingSlot_ = 0;
  std::uint64_t pingDebt_ = 0;
  std::uint64_t lastPingSpreadMs_ = 0;
  std::vector<std::uint64_t> pingedAtMs_;  // per peer slot: its last ping
  std::uint64_t pumpMs_ = 0;                // the time of the pump under way
  // Refusals since the last log line (by verdict), and the latest one.
  std::uint64_t refusedSinceLog_[5] = {};
  std::string lastRefusal_;
  std::uint64_t lastRefusalLogMs_ = 0;
};

// Serves several hosts on the calling thread: waits up to `timeout_ms` for traffic on any of
// their sockets, then pumps each host that has some, and every host at least every 10 ms (for
// ENet's own timers and the handlers' ticks). With `min_round_us`, rounds start on a grid of the
// monotonic clock, just after each multiple of it (0: as soon as anything comes in): a datagram
// waits up to that long, a busy host's pump handles a batch instead of one datagram, and the
// round that reads a datagram follows from when it came (the room beats rely on it).
void ServeHosts(std::span<EnetServer* const> hosts, std::uint32_t timeout_ms, std::uint32_t min_round_us = 0);

// Milliseconds of the monotonic clock the server runs on.
std::uint64_t MonotonicMs();

}  // namespace pg::server

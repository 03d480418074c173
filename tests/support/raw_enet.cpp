/*
 * Speaks ENet and plain UDP to a server from a test. A RawPeer makes progress while Service runs:
 * it pumps the host and records the state that WaitConnected and WaitGone poll. With the cookie,
 * the peer pointer stays null until the exchange run by Service yields one. UdpSocket bypasses
 * ENet, and FetchCookie and ConnectDatagram give a test the cookie and the bytes for a connect
 * built by hand.
 */
#include "support/raw_enet.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "net/connect_cookie.h"

namespace pg::testing {

namespace {
using Clock = std::chrono::steady_clock;
std::uint64_t NowMs() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count());
}
}  // namespace

RawPeer::RawPeer(int port, enet_uint32 connect_timeout_ms, const char* server, bool with_cookie)
    : connectTimeoutMs_(connect_timeout_ms), startedMs_(NowMs()) {
  // Without an address this is a client host; it has room for one peer with two channels and sets
  // no bandwidth limit.
  host_ = enet_host_create(nullptr, 1, 2, 0, 0);
  ENetAddress a{};
  enet_address_set_host_ip(&a, server);
  a.port = static_cast<enet_uint16>(port);
  if (with_cookie) {
    connect_.Begin(host_, a.host, a.port, 2, NowMs());
    return;
  }
  peer_ = enet_host_connect(host_, &a, 2, 0);
  // Equal minimum and maximum give ENet one time limit, however often it has resent.
  enet_peer_timeout(peer_, ENET_PEER_TIMEOUT_LIMIT, connect_timeout_ms, connect_timeout_ms);
}

RawPeer::~RawPeer() {
  // Sends the notice at once, because no later Service call would deliver a queued one.
  if (peer_ && connected_) enet_peer_disconnect_now(peer_, 0);
  enet_host_destroy(host_);
}

void RawPeer::Service(int ms) {
  ENetEvent e;
  auto service = [&](int wait) {
    if (!peer_) {
      // A server that never answers the cookie request is given up as an unanswered connect is.
      if (NowMs() - startedMs_ > connectTimeoutMs_) {
        gone = true;
        return 0;
      }
      const int r = connect_.Service(&e, static_cast<enet_uint32>(wait), NowMs());
      // The peer can appear during a pass; from the next pass on the host is serviced directly.
      // The result is still returned, so an event that came with it is handled below.
      if (connect_.peer()) {
        peer_ = connect_.peer();
        enet_peer_timeout(peer_, ENET_PEER_TIMEOUT_LIMIT, connectTimeoutMs_, connectTimeoutMs_);
      }
      return r;
    }
    return enet_host_service(host_, &e, static_cast<enet_uint32>(wait));
  };
  while (service(ms) > 0) {
    // Just the first pass may block for the caller's time; later ones take what is already
    // pending.
    ms = 0;
    if (e.type == ENET_EVENT_TYPE_CONNECT) connected_ = true;
    if (e.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(e.packet);
    if (e.type == ENET_EVENT_TYPE_DISCONNECT) {
      disconnectCode = e.data;
      connected_ = false;
      gone = true;
    }
  }
}

// Pumps in slices of up to 5 ms and stops early once the peer is gone, so a refused connect does
// not use up the deadline.
bool RawPeer::WaitConnected(std::chrono::milliseconds deadline) {
  for (auto end = Clock::now() + deadline; Clock::now() < end && !connected_ && !gone;) Service(5);
  return connected_;
}

bool RawPeer::WaitGone(std::chrono::milliseconds deadline) {
  for (auto end = Clock::now() + deadline; Clock::now() < end && !gone;) Service(5);
  return gone;
}

// Needs a peer, so wait for the connection first. Channel 0 is sent reliably, other channels are
// not; the flush puts the packet on the wire without waiting for the next Service.
void RawPeer::Send(const net::Bytes& b, std::uint8_t channel) {
  ENetPacket* p = enet_packet_create(b.data(), b.size(), channel == 0 ? ENET_PACKET_FLAG_RELIABLE : 0);
  enet_peer_send(peer_, channel, p);
  enet_host_flush(host_);
}

UdpSocket::UdpSocket(const char* ip) {
  fd_ = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  inet_pton(AF_INET, ip, &addr.sin_addr);
  // The port was left at 0, so the kernel picks a free one. A failed bind ends with fd_ at -1,
  // which ok() reports.
  if (fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd_);
    fd_ = -1;
  }
}

UdpSocket::~UdpSocket() {
  if (fd_ >= 0) close(fd_);
}

void UdpSocket::SendTo(int port, const std::uint8_t* data, std::size_t size) const {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<std::uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  sendto(fd_, data, size, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
}

std::optional<net::Bytes> UdpSocket::Receive(std::chrono::milliseconds timeout) const {
  pollfd p{fd_, POLLIN, 0};
  if (poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return std::nullopt;
  // A longer datagram is cut to 4096 bytes; an empty one comes back as empty Bytes, not as
  // nullopt.
  net::Bytes b(4096);
  const ssize_t n = recv(fd_, b.data(), b.size(), 0);
  if (n < 0) return std::nullopt;
  b.resize(static_cast<std::size_t>(n));
  return b;
}

net::Bytes ConnectDatagram(std::uint32_t connect_id, std::uint32_t cookie) {
  net::Bytes d(sizeof(ENetProtocolHeader) + sizeof(ENetProtocolConnect));
  ENetProtocolHeader header{};
  // The maximum peer ID means that no peer is assigned yet, and the flag announces the sentTime
  // field: 0xFFF | 0x8000 = 0x8FFF. The int casts avoid mixing two enum types.
  header.peerID = ENET_HOST_TO_NET_16(static_cast<enet_uint16>(int{ENET_PROTOCOL_MAXIMUM_PEER_ID} | int{ENET_PROTOCOL_HEADER_FLAG_SENT_TIME}));
  header.sentTime = ENET_HOST_TO_NET_16(1);
  ENetProtocolConnect c{};
  c.header.command = static_cast<enet_uint8>(int{ENET_PROTOCOL_COMMAND_CONNECT} | int{ENET_PROTOCOL_COMMAND_FLAG_ACKNOWLEDGE});
  c.header.channelID = 0xFF;
  c.header.reliableSequenceNumber = ENET_HOST_TO_NET_16(1);
  c.outgoingPeerID = ENET_HOST_TO_NET_16(0);
  c.incomingSessionID = 0xFF;
  c.outgoingSessionID = 0xFF;
  c.mtu = ENET_HOST_TO_NET_32(1400);
  c.windowSize = ENET_HOST_TO_NET_32(32768);
  c.channelCount = ENET_HOST_TO_NET_32(2);
  c.packetThrottleInterval = ENET_HOST_TO_NET_32(5000);
  c.packetThrottleAcceleration = ENET_HOST_TO_NET_32(2);
  c.packetThrottleDeceleration = ENET_HOST_TO_NET_32(2);
  // Copied without a byte swap, as ENet treats the ID as opaque; the cookie below does travel in
  // network order.
  c.connectID = connect_id;
  c.data = ENET_HOST_TO_NET_32(cookie);
  std::memcpy(d.data(), &header, sizeof header);
  std::memcpy(d.data() + sizeof header, &c, sizeof c);
  return d;
}

std::optional<std::uint32_t> FetchCookie(const UdpSocket& socket, int port, std::chrono::milliseconds timeout) {
  std::uint8_t request[net::kCookieRequestBytes];
  // The low 16 bits come from the clock: at 0x12345 ms the nonce is 0x5EED2345. Repeats keep it,
  // so a late answer to an earlier request still counts.
  const std::uint32_t nonce = 0x5EED0000u + static_cast<std::uint32_t>(NowMs() & 0xFFFF);
  net::WriteCookieRequest(nonce, request);
  for (auto end = Clock::now() + timeout; Clock::now() < end;) {
    socket.SendTo(port, request, sizeof request);  // again every 250 ms: datagrams get lost
    // A round is finished even past the deadline: with a 300 ms timeout, requests go out at about
    // 0 and 250 ms, and giving up comes at about 500 ms.
    for (auto again = Clock::now() + std::chrono::milliseconds(250); Clock::now() < again;) {
      const auto reply = socket.Receive(std::chrono::milliseconds(20));
      std::uint32_t n = 0, cookie = 0;
      if (reply && net::ReadCookieReply(*reply, n, cookie) && n == nonce) return cookie;
    }
  }
  return std::nullopt;
}

void SendUdp(int port, const net::Bytes& b) {
  UdpSocket s;
  s.SendTo(port, b);
}

}  // namespace pg::testing

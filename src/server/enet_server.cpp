#include "server/enet_server.h"

#include <enet/enet.h>
#include <enet/time.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>

namespace pg::server {

std::string HostAndPort(const std::string& host, std::uint16_t port) {
  const bool v6 = host.find(':') != std::string::npos;
  return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

std::string BindAddressProblem(const std::string& bind) {
  in_addr v4{};
  if (::inet_pton(AF_INET, bind.c_str(), &v4) == 1) return {};
  in6_addr v6{};
  if (::inet_pton(AF_INET6, bind.c_str(), &v6) == 1)
    return "cannot bind UDP [" + bind + "]: IPv6 is not supported here: the ENet library (" +
           std::to_string(ENET_VERSION_MAJOR) + "." + std::to_string(ENET_VERSION_MINOR) + "." +
           std::to_string(ENET_VERSION_PATCH) + ") speaks IPv4 only, and only pickup-garage-server adds IPv6 to it";
  return "not an IPv4 or IPv6 address: " + bind;
}

std::uint64_t MonotonicMs() {
  using namespace std::chrono;
  return static_cast<std::uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

std::string TransportCounters::Format() const {
  return "enet_service_errors " + std::to_string(serviceErrors) + "\nenet_send_failures " +
         std::to_string(sendFailures) + "\n";
}

namespace {

std::string AddressText(const ENetAddress& a) {
  char ip[64] = "?";
  enet_address_get_host_ip(&a, ip, sizeof ip);
  return std::string(ip) + ":" + std::to_string(a.port);
}

// Why the system refuses to bind a UDP socket to `bind`:`port`, in its own words ("address already
// in use"), asked again with a socket of our own: ENet's host creation only says that it failed.
std::string BindRefusal(const std::string& bind, std::uint16_t port) {
  sockaddr_storage where{};
  socklen_t size = 0;
  int family = AF_INET;
  if (auto* v6 = reinterpret_cast<sockaddr_in6*>(&where); ::inet_pton(AF_INET6, bind.c_str(), &v6->sin6_addr) == 1) {
    family = v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(port);
    size = sizeof *v6;
  } else {
    auto* v4 = reinterpret_cast<sockaddr_in*>(&where);
    v4->sin_family = AF_INET;
    ::inet_pton(AF_INET, bind.c_str(), &v4->sin_addr);
    v4->sin_port = htons(port);
    size = sizeof *v4;
  }
  const int fd = ::socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::strerror(errno);
  if (family == AF_INET6) {
    // As the host's socket: `::` takes IPv4 too.
    const int v6only = bind == "::" ? 0 : 1;
    ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &v6only, sizeof v6only);
  }
  std::string why = "ENet could not set up the host";
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&where), size) != 0) why = std::strerror(errno);
  ::close(fd);
  if (!why.empty()) why[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(why[0])));
  return why;
}

net::PeerId IdOf(const ENetPeer* peer) {
  return static_cast<net::PeerId>(reinterpret_cast<std::uintptr_t>(peer->data));
}

enet_uint32 PacketFlags(net::Channel channel) {
  switch (channel) {
    case net::Channel::kReliable: return ENET_PACKET_FLAG_RELIABLE;
    case net::Channel::kState: return 0;  // unreliable, sequenced
    case net::Channel::kVoice: return ENET_PACKET_FLAG_UNSEQUENCED;
  }
  return ENET_PACKET_FLAG_RELIABLE;
}

// Events handed over by one Service() call; the rest waits for the next call so that ticks
// and signals are not starved by a flood.
constexpr int kMaxEventsPerService = 4096;

}  // namespace

EnetServer::EnetServer(EnetServerOptions options, LogFn log) : options_(std::move(options)), log_(std::move(log)) {}

EnetServer::~EnetServer() {
  if (host_) enet_host_destroy(host_);
}

bool EnetServer::Start(std::string& error) {
  if (enet_initialize() != 0) {
    error = "ENet failed to initialise";
    return false;
  }
  ENetAddress address{};
  if (enet_address_set_host_ip(&address, options_.bind.c_str()) != 0) {
    error = BindAddressProblem(options_.bind);
    if (error.empty()) error = "bad bind address " + options_.bind;
    return false;
  }
  address.port = options_.port;
  host_ = enet_host_create(&address, options_.maxPeers, net::kChannelCount, 0, 0);
  if (!host_) {
    error = "cannot bind UDP " + HostAndPort(options_.bind, options_.port) + ": " + BindRefusal(options_.bind, options_.port);
    return false;
  }
  host_->maximumPacketSize = options_.maxPacketBytes;
  host_->maximumWaitingData = options_.maxWaitingBytes;
  host_->duplicatePeers = options_.maxPeersPerAddress == 0 ? std::size_t{ENET_PROTOCOL_MAXIMUM_PEER_ID}
                                                            : options_.maxPeersPerAddress;
  // Half-open peers (a connect with no acknowledgement) time out on these too.
  const std::uint32_t min_timeout = options_.peerTimeoutMs < 5000 ? options_.peerTimeoutMs : 5000;
  for (std::size_t i = 0; i < host_->peerCount; ++i)
    enet_peer_timeout(&host_->peers[i], ENET_PEER_TIMEOUT_LIMIT, min_timeout, options_.peerTimeoutMs);

  ENetAddress bound{};
  if (enet_socket_get_address(host_->socket, &bound) == 0) port_ = bound.port;
  else port_ = host_->address.port;
  return true;
}

void EnetServer::HandleServiceError(std::uint64_t now_ms) {
  ++counters_.serviceErrors;
  ++errorsSinceLog_;
  if (lastErrorLogMs_ == 0 || now_ms - lastErrorLogMs_ >= 1000) {
    if (log_)
      log_("enet_host_service failed " + std::to_string(errorsSinceLog_) +
           " time(s) (an oversized or damaged datagram); serving on");
    errorsSinceLog_ = 0;
    lastErrorLogMs_ = now_ms == 0 ? 1 : now_ms;
  }
}

void EnetServer::Service(std::uint32_t timeout_ms) {
  if (!host_ || !handler_) return;
  ENetEvent event;
  std::uint32_t wait = timeout_ms;
  for (int handled = 0; handled < kMaxEventsPerService; ++handled) {
    const int r = enet_host_service(host_, &event, wait);
    wait = 0;
    const std::uint64_t now = MonotonicMs();
    if (r < 0) {
      HandleServiceError(now);
      continue;  // the bad datagram is consumed; read on
    }
    if (r == 0) break;
    switch (event.type) {
      case ENET_EVENT_TYPE_CONNECT: {
        const net::PeerId id = nextPeer_++;
        event.peer->data = reinterpret_cast<void*>(static_cast<std::uintptr_t>(id));
        const std::uint32_t min_timeout = options_.peerTimeoutMs < 5000 ? options_.peerTimeoutMs : 5000;
        enet_peer_timeout(event.peer, ENET_PEER_TIMEOUT_LIMIT, min_timeout, options_.peerTimeoutMs);
        peers_[id] = {event.peer, false};
        handler_->OnPeerConnected(id, AddressText(event.peer->address), now);
        break;
      }
      case ENET_EVENT_TYPE_RECEIVE: {
        const net::PeerId id = IdOf(event.peer);
        auto it = peers_.find(id);
        if (it != peers_.end() && !it->second.kicked) {
          const net::Channel channel = net::ChannelOf(event.channelID);
          handler_->OnPeerMessage(id, channel, net::ByteView(event.packet->data, event.packet->dataLength), now);
        }
        enet_packet_destroy(event.packet);
        break;
      }
      case ENET_EVENT_TYPE_DISCONNECT: {
        const net::PeerId id = IdOf(event.peer);
        event.peer->data = nullptr;
        auto it = peers_.find(id);
        if (it == peers_.end()) break;
        // ENet 1.3.17 reports a time-out as a disconnect with no data; our clients say they leave.
        const net::PeerGone why = it->second.kicked ? net::PeerGone::kKicked
                                  : event.data == static_cast<std::uint32_t>(net::DisconnectCode::kClientLeft)
                                      ? net::PeerGone::kClosed
                                      : net::PeerGone::kTimedOut;
        peers_.erase(it);
        handler_->OnPeerGone(id, why, now);
        break;
      }
      case ENET_EVENT_TYPE_NONE: break;
    }
  }
  handler_->Tick(MonotonicMs());
  enet_host_flush(host_);
}

void EnetServer::Send(net::PeerId peer, net::Channel channel, net::ByteView bytes) {
  auto it = peers_.find(peer);
  if (it == peers_.end() || it->second.kicked) return;
  const enet_uint32 flags = PacketFlags(channel);
  ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), flags);
  if (!packet || enet_peer_send(it->second.peer, static_cast<std::uint8_t>(channel), packet) != 0) {
    ++counters_.sendFailures;
    if (packet) enet_packet_destroy(packet);
  }
}

void EnetServer::SendMany(std::span<const net::PeerId> peers, net::Channel channel, net::ByteView bytes) {
  // One packet, shared: ENet counts its references and frees it after the last send.
  const enet_uint32 flags = PacketFlags(channel);
  ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), flags);
  if (!packet) {
    counters_.sendFailures += peers.size();
    return;
  }
  for (net::PeerId id : peers) {
    auto it = peers_.find(id);
    if (it == peers_.end() || it->second.kicked) continue;
    if (enet_peer_send(it->second.peer, static_cast<std::uint8_t>(channel), packet) != 0) ++counters_.sendFailures;
  }
  if (packet->referenceCount == 0) enet_packet_destroy(packet);
}

void EnetServer::Disconnect(net::PeerId peer, net::DisconnectCode code) {
  auto it = peers_.find(peer);
  if (it == peers_.end() || it->second.kicked) return;
  it->second.kicked = true;
  // Queued packets are dropped; the disconnect event follows when the peer acknowledges it
  // or times out.
  enet_peer_disconnect(it->second.peer, static_cast<std::uint32_t>(code));
}

std::uint64_t EnetServer::QuietMs(net::PeerId peer) const {
  auto it = peers_.find(peer);
  if (it == peers_.end() || !host_) return 0;
  // ENet stamps a peer with its own service clock whenever an acknowledgement (of our data or
  // our pings, sent every half second) comes back.
  const enet_uint32 last = it->second.peer->lastReceiveTime;
  return ENET_TIME_DIFFERENCE(host_->serviceTime, last);
}

void EnetServer::Shutdown() {
  if (!host_) return;
  for (auto& [id, slot] : peers_) enet_peer_disconnect_now(slot.peer, static_cast<std::uint32_t>(net::DisconnectCode::kServerShutdown));
  peers_.clear();
  enet_host_flush(host_);
  handler_ = nullptr;
}

}  // namespace pg::server

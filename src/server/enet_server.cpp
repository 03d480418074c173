#include "server/enet_server.h"

#include <enet/enet.h>
#include <enet/time.h>
#include <poll.h>
#include <time.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <utility>

#include "net/connect_cookie.h"
#include "server/datagram_batch.h"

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

namespace {
constexpr std::pair<const char*, std::uint64_t TransportCounters::*> kTransportFields[] = {
    {"enet_service_errors", &TransportCounters::serviceErrors},
    {"enet_send_failures", &TransportCounters::sendFailures},
    {"cookies_issued", &TransportCounters::cookiesIssued},
    {"connects_refused_no_cookie", &TransportCounters::connectsRefusedNoCookie},
    {"connects_refused_bad_cookie", &TransportCounters::connectsRefusedBadCookie},
    {"connects_refused_expired_cookie", &TransportCounters::connectsRefusedExpiredCookie},
    {"connects_refused_replayed_cookie", &TransportCounters::connectsRefusedReplayedCookie},
    {"half_open_timed_out", &TransportCounters::halfOpenTimedOut},
    {"packets_forwarded", &TransportCounters::packetsForwarded},
    {"pumps", &TransportCounters::pumps},
    {"events_handled", &TransportCounters::eventsHandled},
    {"datagrams_in", &TransportCounters::datagramsIn},
    {"datagrams_out", &TransportCounters::datagramsOut},
    {"send_calls", &TransportCounters::sendCalls},
    {"receive_calls", &TransportCounters::receiveCalls},
    {"sends_refused", &TransportCounters::sendsRefused},
};
}  // namespace

TransportCounters& TransportCounters::operator+=(const TransportCounters& o) {
  for (const auto& [name, field] : kTransportFields) this->*field += o.*field;
  hold += o.hold;
  return *this;
}

std::string TransportCounters::Format() const {
  std::string out;
  if (hold.Percentile(100) > 0)
    for (const auto& [name, p] : {std::pair{"datagram_hold_us_p50", 50.0}, {"datagram_hold_us_p99", 99.0},
                                  {"datagram_hold_us_p999", 99.9}})
      out += std::string(name) + ' ' + std::to_string(hold.Percentile(p)) + '\n';
  for (const auto& [name, field] : kTransportFields) {
    out += name;
    out += ' ';
    out += std::to_string(this->*field);
    out += '\n';
  }
  return out;
}

namespace {

std::string AddressText(std::uint32_t ip, std::uint16_t port) {
  ENetAddress a{};
  a.host = ip;
  a.port = port;
  char text[64] = "?";
  enet_address_get_host_ip(&a, text, sizeof text);
  return std::string(text) + ":" + std::to_string(port);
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

// The host being pumped on this thread: ENet's intercept hook has no user data of its own.
thread_local EnetServer* t_pumping = nullptr;

int ENET_CALLBACK InterceptHook(ENetHost* host, ENetEvent*) { return t_pumping ? t_pumping->Intercept(host) : 0; }

constexpr std::uint64_t kHalfOpenScanMs = 100;
constexpr std::uint64_t kTimerPumpMs = 10;
constexpr int kFlushEveryEvents = 32;
constexpr int kMaxReadsPerPump = 8;

}  // namespace

EnetServer::EnetServer(EnetServerOptions options, LogFn log)
    : options_(std::move(options)), log_(std::move(log)), cookies_(options_.cookieWindowMs) {}

EnetServer::~EnetServer() {
  if (!host_) return;
  datagram_batch::Release(socketFd());
  enet_host_destroy(host_);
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
  host_->intercept = InterceptHook;
  enet_socket_set_option(host_->socket, ENET_SOCKOPT_RCVBUF, options_.socketBufferBytes);
  enet_socket_set_option(host_->socket, ENET_SOCKOPT_SNDBUF, options_.socketBufferBytes);
  halfOpen_.assign(host_->peerCount, {});
  pingedAtMs_.assign(host_->peerCount, 0);
  if (options_.batchDatagrams) datagram_batch::Adopt(socketFd(), options_.holdTimes);

  ENetAddress bound{};
  if (enet_socket_get_address(host_->socket, &bound) == 0) port_ = bound.port;
  else port_ = host_->address.port;
  return true;
}

int EnetServer::socketFd() const { return host_ ? static_cast<int>(host_->socket) : -1; }

// ---- Connect cookies -----------------------------------------------------------------------------

int EnetServer::Intercept(const ENetHost* host) {
  if (host != host_) return 0;
  const std::uint8_t* d = host_->receivedData;
  const std::size_t n = host_->receivedDataLength;
  const ENetAddress& from = host_->receivedAddress;
  const std::span<const std::uint8_t> datagram(d, n);
  if (net::IsCookieDatagram(datagram)) {
    std::uint32_t nonce = 0;
    if (net::ReadCookieRequest(datagram, nonce)) {
      std::uint8_t reply[net::kCookieReplyBytes];
      net::WriteCookieReply(nonce, cookies_.Issue(from.host, from.port, MonotonicMs()), reply);
      ENetBuffer buffer{};
      buffer.data = reply;
      buffer.dataLength = sizeof reply;
      enet_socket_send(host_->socket, &from, &buffer, 1);
      ++counters_.cookiesIssued;
    }
    return 1;
  }
  if (n < 2) return 0;
  const auto header = static_cast<std::uint16_t>((d[0] << 8) | d[1]);
  if ((header & ENET_PROTOCOL_MAXIMUM_PEER_ID) != ENET_PROTOCOL_MAXIMUM_PEER_ID) return 0;  // a peer's traffic
  // No peer yet: only a connect means anything to ENet here, and only with a cookie to us.
  const std::size_t at = (header & ENET_PROTOCOL_HEADER_FLAG_SENT_TIME) ? sizeof(ENetProtocolHeader) : 2;
  if (n < at + sizeof(ENetProtocolConnect) ||
      (d[at] & ENET_PROTOCOL_COMMAND_MASK) != ENET_PROTOCOL_COMMAND_CONNECT)
    return 1;
  ENetProtocolConnect connect;
  std::memcpy(&connect, d + at, sizeof connect);
  const std::uint64_t now = MonotonicMs();
  const CookieVerdict v = cookies_.Check(from.host, from.port, ENET_NET_TO_HOST_32(connect.data), connect.connectID, now);
  if (v == CookieVerdict::kValid) return 0;
  NoteRefusal(v, from.host, from.port, now);
  return 1;
}

void EnetServer::NoteRefusal(CookieVerdict why, std::uint32_t ip, std::uint16_t port, std::uint64_t now_ms) {
  switch (why) {
    case CookieVerdict::kMissing: ++counters_.connectsRefusedNoCookie; break;
    case CookieVerdict::kInvalid: ++counters_.connectsRefusedBadCookie; break;
    case CookieVerdict::kExpired: ++counters_.connectsRefusedExpiredCookie; break;
    case CookieVerdict::kReplayed: ++counters_.connectsRefusedReplayedCookie; break;
    case CookieVerdict::kValid: return;
  }
  if (const auto i = static_cast<std::size_t>(why); i < std::size(refusedSinceLog_)) ++refusedSinceLog_[i];
  lastRefusal_ = "refused connect from " + AddressText(ip, port) + ": " + CookieVerdictText(why);
  FlushRefusalLog(now_ms);
}

void EnetServer::FlushRefusalLog(std::uint64_t now_ms) {
  std::uint64_t total = 0;
  for (std::uint64_t c : refusedSinceLog_) total += c;
  if (total == 0 || (lastRefusalLogMs_ != 0 && now_ms - lastRefusalLogMs_ < 1000)) return;
  std::string line = lastRefusal_;
  if (total > 1) {
    line += "; " + std::to_string(total) + " connects refused since the last such line (";
    const char* names[] = {"", "no cookie", "expired", "not issued", "replayed"};
    bool first = true;
    for (int i = 1; i < 5; ++i) {
      if (refusedSinceLog_[i] == 0) continue;
      line += (first ? "" : ", ") + std::string(names[i]) + " " + std::to_string(refusedSinceLog_[i]);
      first = false;
    }
    line += ")";
  }
  if (log_) log_(line);
  std::fill(std::begin(refusedSinceLog_), std::end(refusedSinceLog_), 0);
  lastRefusalLogMs_ = now_ms == 0 ? 1 : now_ms;
}

void EnetServer::DropHalfOpen(std::uint64_t now_ms) {
  if (now_ms < nextHalfOpenScanMs_) return;
  nextHalfOpenScanMs_ = now_ms + kHalfOpenScanMs;
  for (std::size_t i = 0; i < host_->peerCount; ++i) {
    ENetPeer& p = host_->peers[i];
    if (p.state != ENET_PEER_STATE_ACKNOWLEDGING_CONNECT && p.state != ENET_PEER_STATE_CONNECTION_PENDING) {
      halfOpen_[i].connectId = 0;
      continue;
    }
    HalfOpen& h = halfOpen_[i];
    if (h.connectId != p.connectID || h.sinceMs == 0) {
      h = {p.connectID, now_ms};
    } else if (now_ms - h.sinceMs >= options_.halfOpenTimeoutMs) {
      // Never completed: the slot is free again, and the client is not told (it may be forged).
      enet_peer_reset(&p);
      h = {};
      ++counters_.halfOpenTimedOut;
    }
  }
}

// ---- Servicing -----------------------------------------------------------------------------------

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

void EnetServer::Handle(void* raw, std::uint64_t now) {
  ENetEvent& event = *static_cast<ENetEvent*>(raw);
  switch (event.type) {
    case ENET_EVENT_TYPE_CONNECT: {
      const net::PeerId id = nextPeer_++;
      event.peer->data = reinterpret_cast<void*>(static_cast<std::uintptr_t>(id));
      const std::uint32_t min_timeout = options_.peerTimeoutMs < 5000 ? options_.peerTimeoutMs : 5000;
      enet_peer_timeout(event.peer, ENET_PEER_TIMEOUT_LIMIT, min_timeout, options_.peerTimeoutMs);
      // The host pings every peer itself, at its slot's moment of the interval (SpreadPings); ENet's
      // own ping is only the fallback for a peer the round missed.
      enet_peer_ping_interval(event.peer, 2 * options_.pingIntervalMs);
      enet_peer_throttle_configure(event.peer, ENET_PEER_PACKET_THROTTLE_INTERVAL, ENET_PEER_PACKET_THROTTLE_ACCELERATION,
                                   0);
      peers_[id] = {event.peer, false};
      handler_->OnPeerConnected(id, AddressText(event.peer->address.host, event.peer->address.port), now);
      break;
    }
    case ENET_EVENT_TYPE_RECEIVE: {
      const net::PeerId id = IdOf(event.peer);
      auto it = peers_.find(id);
      if (it != peers_.end() && !it->second.kicked) {
        const net::Channel channel = net::ChannelOf(event.channelID);
        current_ = event.packet;
        handler_->OnPeerMessage(id, channel, net::ByteView(event.packet->data, event.packet->dataLength), now);
        current_ = nullptr;
      }
      // Sent on as it came, the packet is ENet's to free once it went out.
      if (event.packet->referenceCount == 0) enet_packet_destroy(event.packet);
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

// ENet pings a peer once it heard no acknowledgement from it for the ping interval, and stamps
// the acknowledgement with the time of the pump that read it. Every peer whose acknowledgement
// came in one slow pump is due again in one pump an interval later, and that pump is slow too
// (at 625 peers a host, ENet sent ~600 pings in one go, 2 ms, on every host of the process in
// turn: the once-a-second stall of the latency's tail). So the host pings its peers itself, slot
// by slot, each slot once an interval, at its own moment: pings never bunch, and they mostly
// ride in a datagram that carries a state anyway.
void EnetServer::SpreadPings(std::uint64_t now_ms) {
  const std::uint64_t interval = options_.pingIntervalMs;
  const std::size_t slots = host_->peerCount;
  if (interval == 0 || slots == 0) return;
  if (lastPingSpreadMs_ == 0 || now_ms < lastPingSpreadMs_) lastPingSpreadMs_ = now_ms;
  // Slots due since the last pump, counted in slot-milliseconds (a whole round at most).
  pingDebt_ = std::min(pingDebt_ + (now_ms - lastPingSpreadMs_) * slots, interval * slots);
  lastPingSpreadMs_ = now_ms;
  for (; pingDebt_ >= interval; pingDebt_ -= interval) {
    ENetPeer& p = host_->peers[nextPingSlot_];
    // A peer we send to (every player in a room) was pinged along with that (PingAlong): only
    // the others are pinged here, in a datagram of its own.
    if (p.state == ENET_PEER_STATE_CONNECTED && now_ms - pingedAtMs_[nextPingSlot_] >= interval + interval / 4) {
      enet_peer_ping(&p);
      pingedAtMs_[nextPingSlot_] = now_ms;
    }
    nextPingSlot_ = (nextPingSlot_ + 1) % slots;
  }
}

void EnetServer::PingAlong(ENetPeer* peer) {
  const std::uint64_t interval = options_.pingIntervalMs;
  const auto slot = static_cast<std::size_t>(peer - host_->peers);
  if (interval == 0 || slot >= pingedAtMs_.size() || pumpMs_ - pingedAtMs_[slot] < interval) return;
  enet_peer_ping(peer);
  pingedAtMs_[slot] = pumpMs_;
}

int EnetServer::ServiceOnce(void* event_out, std::uint64_t now_ms) {
  ENetEvent& event = *static_cast<ENetEvent*>(event_out);
  datagram_batch::BeginPump(socketFd());
  t_pumping = this;
  int r = enet_host_service(host_, &event, 0);
  t_pumping = nullptr;
  // ENet marks its bandwidth limits for recalculation at every connect and disconnect, and once
  // a second after one sends a reliable BANDWIDTH_LIMIT command to every connected peer: with
  // players coming and going, a burst of a datagram per peer (and as many acknowledgements) on
  // every host, every second. Our hosts have no bandwidth limits (the connect already told each
  // peer so), so the command would tell nobody anything new.
  host_->recalculateBandwidthLimits = 0;
  if (r < 0) {
    HandleServiceError(now_ms);  // the bad datagram is consumed; what came before it is queued
    r = enet_host_check_events(host_, &event);
  }
  return r;
}

void EnetServer::Pump() {
  if (!host_ || !handler_) return;
  ENetEvent event;
  const int fd = socketFd();
  std::uint64_t now = MonotonicMs();
  pumpMs_ = now;
  // One read of the socket (a batch of datagrams) and ENet's sends; then only what that batch
  // queued, without touching the socket or the peer table again.
  int r = ServiceOnce(&event, now);
  ++counters_.pumps;
  // enet_host_service stops reading the socket at a connect or a disconnect: after one, the next
  // event comes from another service (a few at most), so that a crowd joining at once does not
  // get in one a round.
  int reads = 1;
  for (int handled = 0; r > 0;) {
    ++counters_.eventsHandled;
    const bool stopped = event.type == ENET_EVENT_TYPE_CONNECT || event.type == ENET_EVENT_TYPE_DISCONNECT;
    Handle(&event, now);
    // A batch can be a few hundred datagrams: what the first ones sent does not wait for the last.
    if (++handled % kFlushEveryEvents == 0) FlushSends();
    r = stopped && reads++ < kMaxReadsPerPump ? ServiceOnce(&event, now) : enet_host_check_events(host_, &event);
  }
  now = MonotonicMs();
  pumpMs_ = now;
  SpreadPings(now);
  DropHalfOpen(now);
  FlushRefusalLog(now);
  handler_->Tick(now);
  FlushSends();
  lastPumpMs = now;
  // ENet's own tallies are 32-bit: moved into ours at every pump.
  counters_.datagramsIn += std::exchange(host_->totalReceivedPackets, 0);
  counters_.datagramsOut += std::exchange(host_->totalSentPackets, 0);
  host_->totalReceivedData = host_->totalSentData = 0;
  const datagram_batch::Totals calls = datagram_batch::TotalsOf(fd);
  counters_.sendCalls = calls.sendCalls;
  counters_.receiveCalls = calls.receiveCalls;
  counters_.sendsRefused = calls.sendsLost;
  counters_.hold = calls.hold;
}

void EnetServer::FlushSends() {
  enet_host_flush(host_);             // ENet's queues into the batch (its socket sends only queue)
  datagram_batch::Flush(socketFd());  // the batch, in one sendmmsg
}

bool EnetServer::Pending() const { return host_ && datagram_batch::Pending(socketFd()); }

void EnetServer::Service(std::uint32_t timeout_ms) {
  if (!host_) return;
  pollfd p{socketFd(), POLLIN, 0};
  poll(&p, 1, Pending() ? 0 : static_cast<int>(timeout_ms));
  Pump();
}

void ServeHosts(std::span<EnetServer* const> hosts, std::uint32_t timeout_ms, std::uint32_t min_round_us) {
  using Clock = std::chrono::steady_clock;
  thread_local Clock::time_point lastRound{};
  bool behind = false;  // datagrams read and not yet handed to ENet: no waiting then
  for (EnetServer* host : hosts) behind = behind || host->Pending();
  if (min_round_us > 0 && !behind) {
    // Traffic that comes while we wait is read in one batch at the next round: a pump (three
    // walks of ENet's peer table, a read, a send) is paid per batch, not per datagram. Rounds
    // start on a grid of the monotonic clock (a little after each multiple of the interval), so
    // the round that reads a datagram, and the millisecond the room server sees it in, follow
    // from when it came: a room's players whose states come in one millisecond of the grid are
    // relayed in one round (room_pace.cpp keeps them there).
    constexpr std::int64_t kAfterGridNs = 20'000;
    const std::int64_t step = std::int64_t{min_round_us} * 1000;
    const std::int64_t last = std::chrono::duration_cast<std::chrono::nanoseconds>(lastRound.time_since_epoch()).count();
    const Clock::time_point due{std::chrono::duration_cast<Clock::duration>(
        std::chrono::nanoseconds((last - kAfterGridNs) / step * step + step + kAfterGridNs))};
    if (Clock::now() < due) {
      const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(due.time_since_epoch()).count();
      timespec at{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
      while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
      }
    }
  }
  thread_local std::vector<pollfd> fds;
  fds.resize(hosts.size());
  for (std::size_t i = 0; i < hosts.size(); ++i) fds[i] = {hosts[i]->socketFd(), POLLIN, 0};
  poll(fds.data(), fds.size(), behind ? 0 : static_cast<int>(timeout_ms));
  lastRound = Clock::now();
  const std::uint64_t now = MonotonicMs();
  for (std::size_t i = 0; i < hosts.size(); ++i)
    if ((fds[i].revents & POLLIN) || hosts[i]->Pending() || now - hosts[i]->lastPumpMs >= kTimerPumpMs)
      hosts[i]->Pump();
}

// ---- Sending ---------------------------------------------------------------------------------------

ENetPacket* EnetServer::PacketFor(net::Channel channel, net::ByteView bytes) {
  const enet_uint32 flags = PacketFlags(channel);
  if (current_ && bytes.data() == current_->data && bytes.size() == current_->dataLength &&
      (current_->flags & (ENET_PACKET_FLAG_RELIABLE | ENET_PACKET_FLAG_UNSEQUENCED)) == flags)
    return current_;
  return enet_packet_create(bytes.data(), bytes.size(), flags);
}

void EnetServer::Release(ENetPacket* packet) {
  // ENet counts a packet's sends and frees it after the last; one that went nowhere is ours.
  if (packet != current_ && packet->referenceCount == 0) enet_packet_destroy(packet);
}

void EnetServer::Send(net::PeerId peer, net::Channel channel, net::ByteView bytes) {
  auto it = peers_.find(peer);
  if (it == peers_.end() || it->second.kicked) return;
  ENetPacket* packet = PacketFor(channel, bytes);
  if (!packet) {
    ++counters_.sendFailures;
    return;
  }
  if (enet_peer_send(it->second.peer, static_cast<std::uint8_t>(channel), packet) != 0) ++counters_.sendFailures;
  else if (packet == current_) ++counters_.packetsForwarded;
  PingAlong(it->second.peer);
  Release(packet);
}

void EnetServer::SendMany(std::span<const net::PeerId> peers, net::Channel channel, net::ByteView bytes) {
  // One packet, shared (the received one itself when the bytes are passed on as they came).
  ENetPacket* packet = PacketFor(channel, bytes);
  if (!packet) {
    counters_.sendFailures += peers.size();
    return;
  }
  if (packet == current_) ++counters_.packetsForwarded;
  for (net::PeerId id : peers) {
    auto it = peers_.find(id);
    if (it == peers_.end() || it->second.kicked) continue;
    if (enet_peer_send(it->second.peer, static_cast<std::uint8_t>(channel), packet) != 0) ++counters_.sendFailures;
    PingAlong(it->second.peer);
  }
  Release(packet);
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
  FlushSends();
  handler_ = nullptr;
}

}  // namespace pg::server

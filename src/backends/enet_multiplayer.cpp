#include "backends/enet_multiplayer.h"

#include <enet/enet.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/log.h"

namespace pg {

namespace {

net::SessionOptions WithGameLog(net::SessionOptions options) {
  if (!options.log) options.log = [](std::string_view line) { Log(line); };
  return options;
}

// Events handed over by one Poll; anything beyond waits for the next frame.
constexpr int kMaxEventsPerPoll = 1024;

// How long a closed connection may take to hand the server its last packets.
constexpr std::uint64_t kCloseGraceMs = 1000;
// How long the destructor waits for that (it blocks the caller).
constexpr std::uint64_t kCloseWaitOnExitMs = 200;

std::uint64_t NowMs() {
  using namespace std::chrono;
  return static_cast<std::uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace

EnetMultiplayer::EnetMultiplayer(EnetClientSettings settings)
    : net::ClientSession(WithGameLog(settings.session)), settings_(std::move(settings)) {}

EnetMultiplayer::~EnetMultiplayer() {
  LinkClose();
  const std::uint64_t until = NowMs() + kCloseWaitOnExitMs;
  while (!closing_.empty() && NowMs() < until) {
    ServiceClosing(0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  for (Closing& c : closing_) enet_host_destroy(c.host);  // the peer is reset unannounced
  if (sink_ >= 0) enet_socket_destroy(static_cast<ENetSocket>(sink_));
}

void EnetMultiplayer::Poll(double now) {
  if (!closing_.empty()) ServiceClosing(0);
  if (dropPending_ > 0) {
    dropUntil_ = std::max(dropUntil_, now + dropPending_);
    dropPending_ = 0;
    StartDrop();
  }
  if (dropUntil_ >= 0 && now >= dropUntil_) EndDrop(now);
  net::ClientSession::Poll(now);
}

bool EnetMultiplayer::DropTraffic(double seconds) {
  if (!(seconds > 0)) return false;
  dropPending_ = seconds;
  return true;
}

ReconnectInfo EnetMultiplayer::Reconnect() const {
  ReconnectInfo info = net::ClientSession::Reconnect();
  info.dropUntil = dropUntil_;
  info.lastDropEndAt = lastDropEndAt_;
  return info;
}

namespace {
int SwallowAll(ENetHost*, ENetEvent*) { return 1; }
}  // namespace

void EnetMultiplayer::StartDrop() {
  if (sink_ < 0) {
    const ENetSocket sock = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
    ENetAddress any{};
    enet_address_set_host_ip(&any, "127.0.0.1");
    any.port = 0;
    ENetAddress bound{};
    if (sock == ENET_SOCKET_NULL || enet_socket_bind(sock, &any) != 0 || enet_socket_get_address(sock, &bound) != 0) {
      if (sock != ENET_SOCKET_NULL) enet_socket_destroy(sock);
      LogLine("traffic drop: no socket to send into");
      return;
    }
    sink_ = static_cast<int>(sock);
    sinkPort_ = bound.port;
  }
  LogLine("dropping all traffic");
  ApplyDrop();
}

void EnetMultiplayer::ApplyDrop() {
  if (!host_ || sink_ < 0) return;
  host_->intercept = SwallowAll;
  if (peer_) {
    enet_address_set_host_ip(&peer_->address, "127.0.0.1");
    peer_->address.port = sinkPort_;
  }
}

void EnetMultiplayer::EndDrop(double now) {
  dropUntil_ = -1;
  lastDropEndAt_ = now;
  LogLine("traffic flows again");
  if (sink_ >= 0) enet_socket_destroy(static_cast<ENetSocket>(sink_));
  sink_ = -1;
  if (!host_) return;
  if (!connected_) {
    // A connect sent into the drop would wait for ENet's next resend: send a new one now.
    std::string error;
    if (!OpenTo(targetHost_, targetPort_, error)) {
      LinkLost(error);
      return;
    }
    return;
  }
  host_->intercept = nullptr;
  if (peer_) {
    enet_address_set_host(&peer_->address, targetHost_.c_str());
    peer_->address.port = targetPort_;
  }
}

void EnetMultiplayer::ServiceClosing(std::uint32_t wait_ms) {
  const std::uint64_t now = NowMs();
  std::erase_if(closing_, [&](Closing& c) {
    ENetEvent event;
    bool done = false;
    for (int i = 0; i < kMaxEventsPerPoll && !done; ++i) {
      const int r = enet_host_service(c.host, &event, i == 0 ? wait_ms : 0);
      if (r <= 0) break;
      if (event.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(event.packet);
      if (event.type == ENET_EVENT_TYPE_DISCONNECT) done = true;
    }
    if (!done && now >= c.deadlineMs) {
      // The server did not answer in time: tell it once more, unacknowledged, and go.
      for (std::size_t p = 0; p < c.host->peerCount; ++p)
        enet_peer_disconnect_now(&c.host->peers[p], static_cast<std::uint32_t>(net::DisconnectCode::kClientLeft));
      done = true;
    }
    if (done) enet_host_destroy(c.host);
    return done;
  });
}

int EnetMultiplayer::SocketFd() const { return host_ ? static_cast<int>(host_->socket) : -1; }

void EnetMultiplayer::DestroyHost() {
  connect_.Reset();
  if (host_) enet_host_destroy(host_);
  host_ = nullptr;
  peer_ = nullptr;
  connected_ = false;
}

bool EnetMultiplayer::LinkOpen(std::string& error) { return OpenTo(settings_.host, settings_.port, error); }

bool EnetMultiplayer::LinkOpenAt(const std::string& host, std::uint16_t port, std::string& error) {
  return OpenTo(host, port, error);
}

bool EnetMultiplayer::OpenTo(const std::string& host, std::uint16_t port, std::string& error) {
  DestroyHost();
  target_ = host + ":" + std::to_string(port);
  targetHost_ = host;
  targetPort_ = port;
  if (enet_initialize() != 0) {
    error = "ENet failed to initialise";
    return false;
  }
  ENetAddress address{};
  if (enet_address_set_host(&address, host.c_str()) != 0) {
    error = "cannot resolve server address " + host;
    return false;
  }
  address.port = port;
  host_ = enet_host_create(nullptr, 1, net::kChannelCount, 0, 0);
  if (!host_) {
    error = "cannot open a UDP socket";
    return false;
  }
  host_->maximumPacketSize = settings_.maxPacketBytes;
  host_->maximumWaitingData = settings_.maxWaitingBytes;
  // The connect goes out once the server's cookie is in (LinkPump).
  connectStartedMs_ = NowMs();
  connect_.Begin(host_, address.host, address.port, net::kChannelCount, connectStartedMs_);
  if (dropUntil_ >= 0) ApplyDrop();
  return true;
}

void EnetMultiplayer::LinkSend(net::Channel channel, net::ByteView bytes) {
  if (!peer_ || !connected_) return;
  const enet_uint32 flags = channel == net::Channel::kReliable ? ENET_PACKET_FLAG_RELIABLE
                            : channel == net::Channel::kVoice  ? ENET_PACKET_FLAG_UNSEQUENCED
                                                               : 0;
  ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), flags);
  if (packet && enet_peer_send(peer_, static_cast<std::uint8_t>(channel), packet) != 0) enet_packet_destroy(packet);
  // Our ping rides in the datagram of a state when one is due (ENet would send it alone, at a
  // moment of its own); the server's acknowledgement then rides with the room's states to us.
  if (channel == net::Channel::kState && settings_.pingIntervalMs > 0) {
    const enet_uint32 now = enet_time_get();
    if (now - pingedAt_ >= settings_.pingIntervalMs) {  // unsigned: right across the wrap
      enet_peer_ping(peer_);
      pingedAt_ = now;
    }
  }
}

void EnetMultiplayer::LinkClose() {
  if (peer_ && connected_) {
    // A disconnect sent at once would make the server drop what the game sent in its last
    // frame. The connection closes after its queued packets are delivered instead, serviced
    // by the next Polls (or the destructor); the session is disconnected from now on.
    enet_peer_disconnect_later(peer_, static_cast<std::uint32_t>(net::DisconnectCode::kClientLeft));
    enet_host_flush(host_);
    closing_.push_back({host_, NowMs() + kCloseGraceMs});
    connect_.Reset();
    host_ = nullptr;
    peer_ = nullptr;
    connected_ = false;
    return;
  }
  DestroyHost();
}

void EnetMultiplayer::LinkFlush() {
  if (host_) enet_host_flush(host_);
}

void EnetMultiplayer::LinkPump() {
  if (!host_) return;
  ENetEvent event;
  std::string lost;
  bool gone = false;
  if (connect_.waitingForCookie()) {
    const std::uint64_t now = NowMs();
    // In a dropped stretch nothing gets through, the cookie's request neither.
    if (dropUntil_ < 0) connect_.Service(&event, 0, now);
    if (connect_.peer()) {
      peer_ = connect_.peer();
      const std::uint64_t left = connectStartedMs_ + settings_.connectTimeoutMs > now
                                     ? connectStartedMs_ + settings_.connectTimeoutMs - now
                                     : 1;
      enet_peer_timeout(peer_, ENET_PEER_TIMEOUT_LIMIT, static_cast<enet_uint32>(left), static_cast<enet_uint32>(left));
    } else if (now - connectStartedMs_ >= settings_.connectTimeoutMs) {
      DestroyHost();
      LinkLost("no answer from " + target_);
      return;
    } else {
      return;
    }
  }
  bool final = false;
  for (int i = 0; i < kMaxEventsPerPoll && !gone; ++i) {
    const int r = enet_host_service(host_, &event, 0);
    if (r < 0) {
      if (serviceErrors_++ == 0) LogLine("ENet service error (a damaged datagram?); carrying on");
      continue;
    }
    if (r == 0) break;
    switch (event.type) {
      case ENET_EVENT_TYPE_CONNECT:
        connected_ = true;
        enet_peer_timeout(peer_, ENET_PEER_TIMEOUT_LIMIT,
                          settings_.peerTimeoutMs < 5000 ? settings_.peerTimeoutMs : 5000, settings_.peerTimeoutMs);
        enet_peer_ping_interval(peer_, settings_.pingIntervalMs);
        // ENet's packet throttle drops unreliable packets (states, voice) whenever a round trip comes
        // in slower than the last ones, which a busy machine or a Wi-Fi link does all the time. A
        // truck's state and a talker's voice are a few kilobytes a second and never the cause of a
        // congestion: keep the throttle open, on both ends (ENet tells the server the same).
        enet_peer_throttle_configure(peer_, ENET_PEER_PACKET_THROTTLE_INTERVAL, ENET_PEER_PACKET_THROTTLE_SCALE, 0);
        LinkOpened();
        break;
      case ENET_EVENT_TYPE_RECEIVE:
        LinkReceived(net::ByteView(event.packet->data, event.packet->dataLength));
        enet_packet_destroy(event.packet);
        break;
      case ENET_EVENT_TYPE_DISCONNECT:
        if (!connected_) lost = "no answer from " + target_;
        else if (event.data != 0) {
          lost = std::string("closed by the server: ") + net::DisconnectCodeText(event.data);
          // A player dropped for silence may still come back (and join afresh); the others not.
          final = event.data != static_cast<std::uint32_t>(net::DisconnectCode::kGraceOver);
        }
        else lost = "timed out";
        gone = true;
        break;
      case ENET_EVENT_TYPE_NONE: break;
    }
  }
  if (gone) {
    DestroyHost();
    LinkLost(lost, final);
  }
}

}  // namespace pg

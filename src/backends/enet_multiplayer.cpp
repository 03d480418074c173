#include "backends/enet_multiplayer.h"

#include <enet/enet.h>

#include "platform/log.h"

namespace pg {

namespace {

net::SessionOptions WithGameLog(net::SessionOptions options) {
  if (!options.log) options.log = [](std::string_view line) { Log(line); };
  return options;
}

// Events handed over by one Poll; anything beyond waits for the next frame.
constexpr int kMaxEventsPerPoll = 1024;

}  // namespace

EnetMultiplayer::EnetMultiplayer(EnetClientSettings settings)
    : net::ClientSession(WithGameLog(settings.session)), settings_(std::move(settings)) {}

EnetMultiplayer::~EnetMultiplayer() { LinkClose(); }

void EnetMultiplayer::DestroyHost() {
  if (host_) enet_host_destroy(host_);
  host_ = nullptr;
  peer_ = nullptr;
  connected_ = false;
}

bool EnetMultiplayer::LinkOpen(std::string& error) {
  DestroyHost();
  if (enet_initialize() != 0) {
    error = "ENet failed to initialise";
    return false;
  }
  ENetAddress address{};
  if (enet_address_set_host(&address, settings_.host.c_str()) != 0) {
    error = "cannot resolve server address " + settings_.host;
    return false;
  }
  address.port = settings_.port;
  host_ = enet_host_create(nullptr, 1, net::kChannelCount, 0, 0);
  if (!host_) {
    error = "cannot open a UDP socket";
    return false;
  }
  host_->maximumPacketSize = settings_.maxPacketBytes;
  host_->maximumWaitingData = settings_.maxWaitingBytes;
  peer_ = enet_host_connect(host_, &address, net::kChannelCount, 0);
  if (!peer_) {
    DestroyHost();
    error = "cannot start connecting to " + settings_.host + ":" + std::to_string(settings_.port);
    return false;
  }
  enet_peer_timeout(peer_, ENET_PEER_TIMEOUT_LIMIT, settings_.connectTimeoutMs, settings_.connectTimeoutMs);
  enet_host_flush(host_);
  return true;
}

void EnetMultiplayer::LinkSend(net::Channel channel, net::ByteView bytes) {
  if (!peer_ || !connected_) return;
  const enet_uint32 flags = channel == net::Channel::kReliable ? ENET_PACKET_FLAG_RELIABLE : 0;
  ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), flags);
  if (packet && enet_peer_send(peer_, static_cast<std::uint8_t>(channel), packet) != 0) enet_packet_destroy(packet);
}

void EnetMultiplayer::LinkClose() {
  if (peer_ && connected_) {
    // Sent at once, unacknowledged: the server removes us without waiting for a time-out.
    enet_peer_disconnect_now(peer_, static_cast<std::uint32_t>(net::DisconnectCode::kClientLeft));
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
        LinkOpened();
        break;
      case ENET_EVENT_TYPE_RECEIVE:
        LinkReceived(net::ByteView(event.packet->data, event.packet->dataLength));
        enet_packet_destroy(event.packet);
        break;
      case ENET_EVENT_TYPE_DISCONNECT:
        if (!connected_) lost = "no answer from " + settings_.host + ":" + std::to_string(settings_.port);
        else if (event.data != 0) lost = std::string("closed by the server: ") + net::DisconnectCodeText(event.data);
        else lost = "timed out";
        gone = true;
        break;
      case ENET_EVENT_TYPE_NONE: break;
    }
  }
  if (gone) {
    DestroyHost();
    LinkLost(lost);
  }
}

}  // namespace pg

#include "server/bot_host.h"

#include <enet/enet.h>
#include <time.h>

#include <chrono>
#include <cmath>
#include <random>

#include "net/client_session.h"
#include "net/connect_cookie.h"

namespace pg::server {

namespace bot_host_detail {

std::uint64_t SteadyMs() {
  using namespace std::chrono;
  return static_cast<std::uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

class BotLink;
// The link asking for its connect cookie on this thread: ENet's intercept hook has no user data.
thread_local BotLink* t_asking = nullptr;
int ENET_CALLBACK CookieHook(ENetHost* host, ENetEvent*);

// The client end of one bot's connection, on ENet. Like a game, it first asks the server for a
// connect cookie on its socket (net/connect_cookie.h) and connects with it.
class BotLink final : public net::ClientSession {
 public:
  BotLink(const BotHostOptions& o, net::SessionOptions s, std::uint32_t serial)
      : net::ClientSession(std::move(s)), options_(o), serial_(serial) {}
  ~BotLink() override { BotLink::LinkClose(); }

 protected:
  bool LinkOpen(std::string& error) override {
    LinkClose();
    ENetAddress a{};
    if (enet_address_set_host(&a, options_.host.c_str()) != 0) {
      error = "cannot resolve " + options_.host;
      return false;
    }
    a.port = options_.port;
    // The server caps connections per address, and every bot comes from this machine: on the
    // loopback network each bot takes a source address of its own (127.0.0.2 on), so bots count
    // against that cap no more than players from elsewhere do.
    ENetAddress local{};
    const bool loopback = (a.host & 0xFF) == 127;  // network byte order: the first octet
    if (loopback) {
      const std::uint32_t low = 2 + serial_ % 250, mid = (serial_ / 250) % 256;
      local.host = ENET_HOST_TO_NET_32(0x7F000000u | (mid << 8) | low);
      local.port = 0;
    }
    host_ = enet_host_create(loopback ? &local : nullptr, 1, net::kChannelCount, 0, 0);
    if (!host_) {
      error = "cannot open a UDP socket";
      return false;
    }
    server_ = a;
    cookie_ = 0;
    nonce_ = static_cast<std::uint32_t>(std::random_device{}());
    openedMs_ = SteadyMs();
    host_->intercept = CookieHook;
    AskForCookie(openedMs_);
    return true;
  }

 public:
  // A datagram on the host while the cookie is awaited: 1 when it was of the cookie exchange.
  int Intercept(ENetHost* host) {
    const std::span<const std::uint8_t> d(host->receivedData, host->receivedDataLength);
    if (!net::IsCookieDatagram(d)) return 0;
    std::uint32_t nonce = 0, cookie = 0;
    if (net::ReadCookieReply(d, nonce, cookie) && nonce == nonce_ && host->receivedAddress.host == server_.host &&
        host->receivedAddress.port == server_.port)
      cookie_ = cookie;
    return 1;
  }

 protected:
  void LinkSend(net::Channel channel, net::ByteView bytes) override {
    if (!peer_ || !connected_) return;
    const enet_uint32 flags = channel == net::Channel::kReliable ? ENET_PACKET_FLAG_RELIABLE
                              : channel == net::Channel::kVoice  ? ENET_PACKET_FLAG_UNSEQUENCED
                                                                 : 0;
    ENetPacket* p = enet_packet_create(bytes.data(), bytes.size(), flags);
    if (p && enet_peer_send(peer_, static_cast<std::uint8_t>(channel), p) != 0) enet_packet_destroy(p);
  }
  void LinkClose() override {
    if (peer_ && connected_) enet_peer_disconnect_now(peer_, static_cast<std::uint32_t>(net::DisconnectCode::kClientLeft));
    if (host_) enet_host_destroy(host_);
    host_ = nullptr;
    peer_ = nullptr;
    connected_ = false;
  }
  void LinkPump() override {
    ENetEvent e;
    if (host_ && !peer_) {
      const std::uint64_t now = SteadyMs();
      if (now - openedMs_ > 3000) {
        LinkClose();
        LinkLost("closed: no connect cookie from the server", /*final=*/true);
        return;
      }
      if (now - askedMs_ >= 250) AskForCookie(now);
      t_asking = this;
      while (host_ && enet_host_service(host_, &e, 0) > 0) {
      }
      t_asking = nullptr;
      if (!cookie_) return;
      host_->intercept = nullptr;
      peer_ = enet_host_connect(host_, &server_, net::kChannelCount, cookie_);
      if (!peer_) {
        LinkClose();
        LinkLost("closed: cannot connect", /*final=*/true);
        return;
      }
      enet_peer_timeout(peer_, ENET_PEER_TIMEOUT_LIMIT, 3000, 3000);
    }
    while (host_ && enet_host_service(host_, &e, 0) > 0) {
      if (e.type == ENET_EVENT_TYPE_CONNECT) {
        connected_ = true;
        LinkOpened();
      } else if (e.type == ENET_EVENT_TYPE_RECEIVE) {
        LinkReceived(net::ByteView(e.packet->data, e.packet->dataLength));
        enet_packet_destroy(e.packet);
      } else if (e.type == ENET_EVENT_TYPE_DISCONNECT) {
        if (host_) enet_host_destroy(host_);
        host_ = nullptr;
        peer_ = nullptr;
        connected_ = false;
        LinkLost(std::string("closed: ") + net::DisconnectCodeText(e.data), /*final=*/true);
      }
    }
  }
  void LinkFlush() override {
    if (host_) enet_host_flush(host_);
  }

 private:
  void AskForCookie(std::uint64_t now) {
    std::uint8_t request[net::kCookieRequestBytes];
    net::WriteCookieRequest(nonce_, request);
    ENetBuffer buffer{};
    buffer.data = request;
    buffer.dataLength = sizeof request;
    enet_socket_send(host_->socket, &server_, &buffer, 1);
    askedMs_ = now;
  }

  const BotHostOptions& options_;
  std::uint32_t serial_ = 0;
  ENetHost* host_ = nullptr;
  ENetPeer* peer_ = nullptr;
  bool connected_ = false;
  ENetAddress server_{};
  std::uint32_t nonce_ = 0, cookie_ = 0;
  std::uint64_t openedMs_ = 0, askedMs_ = 0;
};

int ENET_CALLBACK CookieHook(ENetHost* host, ENetEvent*) { return t_asking ? t_asking->Intercept(host) : 0; }

// The world's road loop, out of the garage and round the rectangle (x, z), driven anticlockwise.
constexpr float kLoop[][2] = {{0, 20}, {0, 320}, {160, 320}, {160, 20}};
constexpr int kCorners = 4;

float LoopLength() {
  float len = 0;
  for (int i = 0; i < kCorners; ++i) {
    const auto& a = kLoop[i];
    const auto& b = kLoop[(i + 1) % kCorners];
    len += std::hypot(b[0] - a[0], b[1] - a[1]);
  }
  return len;
}

double ThreadCpu() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

}  // namespace bot_host_detail

using namespace bot_host_detail;

class BotHost::Bot final : public MultiplayerListener, public StateObserver {
 public:
  Bot(const BotHostOptions& options, std::string nickname, net::Bytes ticket, std::uint32_t serial,
      std::mt19937_64& rng, LogFn log)
      : link_(options, Session(std::move(log), nickname), serial), nickname_(std::move(nickname)), ticket_(std::move(ticket)) {
    std::uniform_real_distribution<float> unit(0, 1);
    static constexpr const char* kTrucks[] = {"saveiro", "amarok", "hilux"};
    truck_ = kTrucks[rng() % 3];
    // The look: any paint, a wheel model, a speaker-box option, a suspension height, a decal.
    for (float& c : colours_) c = unit(rng);
    colours_[9] = 0.3f + 0.5f * unit(rng);  // window alpha: tinted, never invisible
    suspension_ = -0.5f * unit(rng);
    speakers_ = static_cast<std::int32_t>(rng() % 3);
    wheel_ = static_cast<std::int32_t>(rng() % 6);
    decal_ = static_cast<std::int32_t>(rng() % 4);
    // Where on the loop, and how fast: 40 to 70 km/h, as a calm driver on a town road.
    distance_ = unit(rng) * LoopLength();
    speedKmh_ = 40 + 30 * unit(rng);
    link_.AddListener(this);
    link_.SetNickname(nickname_);
    link_.Connect();
  }
  ~Bot() override { link_.RemoveListener(this); }

  // False once the bot is done (sent off, or its connection failed).
  bool Tick(double now) {
    if (last_ >= 0 && truck_id_ != kNoNetworkId) distance_ += static_cast<float>((now - last_) * speedKmh_ / 3.6);
    last_ = now;
    link_.Poll(now);
    return !done_;
  }

  void OnConnectedAndReady() override {
    if (!link_.JoinAsBot(ticket_)) done_ = true;
  }
  void OnJoinedRoom() override {
    float x, z, heading;
    Pose(x, z, heading);
    truck_id_ = link_.Instantiate(truck_, {x, 0, z}, Yaw(heading), 0, {});
    if (truck_id_ == kNoNetworkId) {
      done_ = true;
      return;
    }
    link_.SetObserver(truck_id_, this);
  }
  void OnDisconnected(const std::string&) override { done_ = true; }

  // The truck's stream as the game writes it: the 16 properties, then the pose.
  void OnStateStream(StateStream& s) override {
    if (!s.IsWriting()) return;
    for (int i = 0; i < 10; ++i) s.WriteFloat(colours_[i]);
    s.WriteFloat(suspension_);
    s.WriteInt(speakers_);
    s.WriteInt(wheel_);
    s.WriteFloat(1.0f);  // the stock rim size of the model (the game holds it to the model's range)
    s.WriteInt(decal_);
    s.WriteText(nickname_);
    float x, z, heading;
    Pose(x, z, heading);
    s.WriteVector({x, 0, z});
    s.WriteRotation(Yaw(heading));
    s.WriteFloat(static_cast<float>(speedKmh_));
  }

 private:
  static net::SessionOptions Session(LogFn log, const std::string& nickname) {
    net::SessionOptions o;
    if (log) o.log = [log, nickname](std::string_view l) { log(nickname + ": " + std::string(l)); };
    else o.log = [](std::string_view) {};
    return o;
  }
  static NetRotation Yaw(float degrees) {
    const float h = degrees * 3.14159265f / 360.0f;
    return {0, std::sin(h), 0, std::cos(h)};
  }
  // Position on the loop and the heading (degrees about y, 0 along +z).
  void Pose(float& x, float& z, float& heading) const {
    float d = std::fmod(distance_, LoopLength());
    for (int i = 0;; i = (i + 1) % kCorners) {
      const auto& a = kLoop[i];
      const auto& b = kLoop[(i + 1) % kCorners];
      const float len = std::hypot(b[0] - a[0], b[1] - a[1]);
      if (d <= len) {
        const float t = d / len;
        x = a[0] + (b[0] - a[0]) * t;
        z = a[1] + (b[1] - a[1]) * t;
        heading = std::atan2(b[0] - a[0], b[1] - a[1]) * 180.0f / 3.14159265f;
        return;
      }
      d -= len;
    }
  }

  BotLink link_;
  std::string nickname_;
  net::Bytes ticket_;
  std::string truck_;
  NetworkId truck_id_ = kNoNetworkId;
  float colours_[10] = {};
  float suspension_ = 0;
  std::int32_t speakers_ = 0, wheel_ = 0, decal_ = 0;
  float distance_ = 0;
  double speedKmh_ = 50;
  double last_ = -1;
  bool done_ = false;
};

BotHost::BotHost(BotHostOptions options, LogFn log) : options_(std::move(options)), log_(std::move(log)) {}

BotHost::~BotHost() { Stop(); }

void BotHost::Start() {
  if (thread_.joinable()) return;
  stop_ = false;
  thread_ = std::thread([this] { Run(); });
}

void BotHost::Stop() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

void BotHost::Launch(std::string nickname, net::Bytes ticket) {
  std::lock_guard lock(mutex_);
  requests_.push_back({std::move(nickname), std::move(ticket)});
}

void BotHost::Run() {
  std::mt19937_64 rng(options_.seed ? options_.seed
                                    : static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
  std::vector<std::unique_ptr<Bot>> bots;
  std::uint32_t serial = 0;
  const auto start = std::chrono::steady_clock::now();
  while (!stop_) {
    std::vector<Request> fresh;
    {
      std::lock_guard lock(mutex_);
      fresh.swap(requests_);
    }
    for (Request& r : fresh)
      bots.push_back(
          std::make_unique<Bot>(options_, std::move(r.nickname), std::move(r.ticket), serial++, rng, LogFn{}));
    const double now = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::erase_if(bots, [now](const std::unique_ptr<Bot>& b) { return !b->Tick(now); });
    running_ = bots.size();
    cpuSeconds_ = ThreadCpu();
    std::this_thread::sleep_for(std::chrono::milliseconds(options_.tickMs));
  }
  bots.clear();  // their connections close
  running_ = 0;
}

}  // namespace pg::server

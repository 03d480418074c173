#pragma once
// Shared by the network benchmarks: the room server on its own thread (real ENet on
// 127.0.0.1), and bot players on the game's real client back end, in rooms of four, each
// streaming its truck's 16 values. The decal value (the 15th) carries the send time in
// microseconds, so receivers can measure relay latency.
#include <time.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "backends/enet_multiplayer.h"
#include "server/enet_server.h"
#include "server/room_server.h"

namespace pg::bench {

inline std::int64_t NowUs() {
  using namespace std::chrono;
  return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

inline double ThreadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

class InProcessServer {
 public:
  explicit InProcessServer(std::size_t players) : transport_(Options(players), {}), rooms_(transport_, Limits(), {}) {
    transport_.Attach(rooms_);
    std::string error;
    if (!transport_.Start(error)) throw std::runtime_error(error);
    thread_ = std::thread([this] {
      while (!stop_) {
        transport_.Service(1);
        cpuSeconds_.store(ThreadCpuSeconds());
      }
      transport_.Shutdown();
    });
  }
  ~InProcessServer() {
    stop_ = true;
    thread_.join();
  }
  std::uint16_t port() const { return transport_.port(); }
  // CPU time the server thread has used so far.
  double cpuSeconds() const { return cpuSeconds_.load(); }

 private:
  static server::EnetServerOptions Options(std::size_t players) {
    server::EnetServerOptions o;
    o.bind = "127.0.0.1";
    o.port = 0;
    o.maxPeers = players + 16;
    o.maxPeersPerAddress = 0;  // every bot comes from 127.0.0.1
    return o;
  }
  static server::Limits Limits() {
    server::Limits l;
    l.maxMessagesPerSecond = 1e6;  // the throughput benchmark streams as fast as it can
    l.messageBurst = 1e6;
    l.maxRooms = 100000;
    return l;
  }
  server::EnetServer transport_;
  server::RoomServer rooms_;
  std::atomic<bool> stop_{false};
  std::atomic<double> cpuSeconds_{0};
  std::thread thread_;
};

struct Bot final : MultiplayerListener, NetworkObjectHost, StateObserver {
  std::unique_ptr<EnetMultiplayer> mp;
  bool ready = false, joined = false, failed = false;
  bool sending = true;
  std::int64_t sent = 0, received = 0;
  std::vector<std::uint32_t>* latencies = nullptr;  // microseconds, when measuring
  // Only states sent from this moment on are counted (NowUs() & 0x7FFFFFFF, as stamped).
  std::int32_t countFrom = 0;
  bool counting = false;

  void OnConnectedAndReady() override { ready = true; }
  void OnJoinedRoom() override { joined = true; }
  void OnJoinRandomFailed(std::int16_t, const std::string&) override { failed = true; }
  void OnNetworkInstantiate(const NetworkSpawn& s) override {
    if (!s.identity.isMine) mp->SetObserver(s.identity.id, this);
  }
  void OnNetworkDestroy(NetworkId) override {}
  void OnStateStream(StateStream& s) override {
    if (s.IsWriting()) {
      if (!sending) return;
      ++sent;
      for (int i = 0; i < 11; ++i) s.WriteFloat(0.1f * static_cast<float>(i));
      s.WriteInt(2);
      s.WriteInt(3);
      s.WriteFloat(1.2f);
      s.WriteInt(static_cast<std::int32_t>(NowUs() & 0x7FFFFFFF));
      s.WriteText("bot");
      return;
    }
    NetValue v;
    std::int32_t stamp = 0;
    for (int i = 0; i < 14; ++i) s.Read(v);
    if (!s.ReadInt(stamp)) return;
    // Stamps wrap every 35 minutes: "sent after countFrom" is a forward distance under 2^30 us.
    if (counting && ((static_cast<std::uint32_t>(stamp) - static_cast<std::uint32_t>(countFrom)) & 0x7FFFFFFF) >= (1u << 30))
      return;
    ++received;
    if (latencies) latencies->push_back(static_cast<std::uint32_t>((NowUs() - stamp) & 0x7FFFFFFF));
  }
};

// Bots in rooms of four, each with one streaming truck.
class Swarm {
 public:
  Swarm(std::uint16_t port, int players, double state_interval) {
    for (int i = 0; i < players; ++i) {
      auto b = std::make_unique<Bot>();
      EnetClientSettings s;
      s.host = "127.0.0.1";
      s.port = port;
      s.session.stateInterval = state_interval;
      s.session.log = [](std::string_view) {};
      b->mp = std::make_unique<EnetMultiplayer>(s);
      b->mp->AddListener(b.get());
      b->mp->SetObjectHost(b.get());
      b->mp->SetNickname("bot" + std::to_string(i));
      b->mp->Connect();
      bots.push_back(std::move(b));
    }
    Until([&] {
      for (auto& b : bots)
        if (!b->ready) return false;
      return true;
    });
    for (std::size_t r = 0; r * 4 < bots.size(); ++r) {
      bots[r * 4]->mp->CreateRoom("bench" + std::to_string(r), RoomOptions{true, true, 4});
      Until([&] { return bots[r * 4]->joined; });
      for (std::size_t k = r * 4 + 1; k < std::min(bots.size(), r * 4 + 4); ++k) {
        bots[k]->mp->JoinRandomRoom();
        Until([&] { return bots[k]->joined; });
      }
    }
    for (auto& b : bots) {
      const NetworkId id = b->mp->Instantiate("saveiro", {}, {}, 0, {});
      b->mp->SetObserver(id, b.get());
    }
    Run(0.3);  // every truck reaches every room mate
  }

  void PollAll() {
    const double now = Seconds();
    for (auto& b : bots) b->mp->Poll(now);
  }
  void Run(double seconds) {
    const double end = Seconds() + seconds;
    while (Seconds() < end) PollAll();
  }
  template <class F>
  void Until(F done) {
    const double end = Seconds() + 30;
    while (!done()) {
      if (Seconds() > end) throw std::runtime_error("bots did not get into their rooms");
      PollAll();
    }
  }
  double Seconds() const { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count(); }

  std::vector<std::unique_ptr<Bot>> bots;

 private:
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

}  // namespace pg::bench

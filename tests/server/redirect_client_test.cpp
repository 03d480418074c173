// The game's ENet client and redirects that go wrong: servers that send it round in circles, and
// a room's server that cannot be reached. The servers here are scripted, on the real ENet
// transport, each on its own thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "backends/enet_multiplayer.h"
#include "net/messages.h"
#include "server/enet_server.h"

namespace pg {
namespace {

using namespace std::chrono_literals;

// Welcomes every client and answers every join with a redirect to `target`.
class Redirector final : public net::PeerHandler {
 public:
  // Listens before it has a thread, so address() is known as soon as the object exists: two
  // Redirectors can be given each other's address before either of them runs.
  Redirector() : transport_(Options(), {}) {
    transport_.Attach(*this);
    std::string error;
    EXPECT_TRUE(transport_.Start(error)) << error;
  }
  // The thread uses the transport and the other members, so it is stopped and joined before they
  // are destroyed. A Redirector that was never Run() has no thread to join.
  ~Redirector() override {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  // Call it once: assigning to a std::thread that is still joinable ends the program. The target
  // is set before the thread starts, so OnPeerMessage reads it there without a lock.
  void Run(std::string target) {
    target_ = std::move(target);
    thread_ = std::thread([this] {
      while (!stop_) transport_.Service(1);
      transport_.Shutdown();
    });
  }
  std::string address() const { return "127.0.0.1:" + std::to_string(transport_.port()); }
  int joins() const { return joins_.load(); }

  void OnPeerConnected(net::PeerId, std::string_view, std::uint64_t) override {}
  void OnPeerGone(net::PeerId, net::PeerGone, std::uint64_t) override {}
  void Tick(std::uint64_t) override {}
  void OnPeerMessage(net::PeerId peer, net::Channel, net::ByteView bytes, std::uint64_t) override {
    const net::Decoded d = net::Decode(bytes);
    if (!d.ok()) return;
    const net::MsgType t = net::TypeOf(d.message);
    if (t == net::MsgType::kHello) Reply(peer, net::Welcome{net::kProtocolVersion, 1024});
    // Both kinds of join are counted and get the same fixed answer; no room exists here, so a join
    // can end only in a failure at the client.
    if (t == net::MsgType::kJoinRandom || t == net::MsgType::kJoinRoom) {
      ++joins_;
      Reply(peer, net::Redirect{target_, "321", "ticket"});
    }
  }

 private:
  static server::EnetServerOptions Options() {
    server::EnetServerOptions o;
    o.bind = "127.0.0.1";
    // Port 0 lets the system pick a free port, so several Redirectors can listen side by side.
    o.port = 0;
    return o;
  }
  void Reply(net::PeerId peer, const net::Message& m) { transport_.Send(peer, net::Channel::kReliable, net::Encode(m)); }

  server::EnetServer transport_;
  std::string target_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<int> joins_{0};
};

struct Player final : MultiplayerListener {
  explicit Player(const std::string& address) {
    EnetClientSettings s;
    s.host = "127.0.0.1";
    s.port = static_cast<std::uint16_t>(std::stoi(address.substr(address.rfind(':') + 1)));
    s.connectTimeoutMs = 1000;
    // The log callback and AddListener both hold on to this Player's address, so it must not be
    // moved or copied once built.
    s.session.log = [this](std::string_view l) { log.emplace_back(l); };
    mp = std::make_unique<EnetMultiplayer>(s);
    mp->AddListener(this);
  }
  void OnConnectedAndReady() override { ++ready; }
  void OnJoinRandomFailed(std::int16_t, const std::string&) override { ++randomFailed; }
  void OnJoinRoomFailed(std::int16_t code, const std::string&) override { byNameFailed = code; }
  void OnJoinedRoom() override { joined = true; }
  void OnDisconnected(const std::string& r) override { lost = r; }

  // Polls the client on the test's own thread before each look at the condition, and gives up
  // after 30 s, so that a client that gets stuck fails the test instead of hanging it.
  bool Until(const std::function<bool()>& done) {
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < 30s) {
      mp->Poll(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
      if (done()) return true;
      std::this_thread::sleep_for(1ms);
    }
    return false;
  }
  bool Logged(const std::string& part) const {
    for (const std::string& l : log)
      if (l.find(part) != std::string::npos) return true;
    return false;
  }

  std::unique_ptr<EnetMultiplayer> mp;
  // Counts, not flags: a redirect hop wrongly reported as a new connection would show as ready ==
  // 2.
  int ready = 0, randomFailed = 0;
  // 0 stands for "no failure yet", which is what the tests wait to see change.
  std::int16_t byNameFailed = 0;
  bool joined = false;
  std::string lost;
  std::vector<std::string> log;
};

TEST(Redirects, ALoopIsNotFollowedForever) {
  Redirector a, b;
  a.Run(b.address());
  b.Run(a.address());
  Player p(a.address());
  ASSERT_TRUE(p.mp->Connect());
  ASSERT_TRUE(p.Until([&] { return p.ready == 1; }));
  ASSERT_TRUE(p.mp->JoinRandomRoom());
  ASSERT_TRUE(p.Until([&] { return p.randomFailed == 1; })) << "a random join that goes round in circles found no room";
  EXPECT_TRUE(p.Logged("redirect loop"));
  EXPECT_EQ(p.ready, 1) << "the hops are not new connections to the game";
  EXPECT_EQ(p.mp->State(), ConnectionState::kConnectedAndReady);
  // One join for the player's own request and one for every redirect followed, summed over both
  // servers because the hops alternate between them.
  EXPECT_EQ(a.joins() + b.joins(), 1 + net::ClientSession::kMaxRedirects);
  EXPECT_TRUE(p.lost.empty());

  // Sent straight back where it is: a loop at once.
  Redirector c;
  c.Run(c.address());
  Player q(c.address());
  ASSERT_TRUE(q.mp->Connect());
  ASSERT_TRUE(q.Until([&] { return q.ready == 1; }));
  ASSERT_TRUE(q.mp->JoinRoom("321"));
  ASSERT_TRUE(q.Until([&] { return q.byNameFailed != 0; }));
  EXPECT_EQ(q.byNameFailed, netcode::kRoomNotFound);
  EXPECT_EQ(c.joins(), 2) << "once to the server it was given, once after the first redirect";
}

TEST(Redirects, AnUnreachableRoomServerSendsThePlayerBackToTheFirstServer) {
  Redirector a;
  a.Run("127.0.0.1:9");  // nobody answers there
  Player p(a.address());
  ASSERT_TRUE(p.mp->Connect());
  ASSERT_TRUE(p.Until([&] { return p.ready == 1; }));
  ASSERT_TRUE(p.mp->JoinRoom("321"));
  ASSERT_TRUE(p.Until([&] { return p.byNameFailed != 0; }));
  EXPECT_EQ(p.byNameFailed, netcode::kRoomNotFound);
  EXPECT_TRUE(p.Logged("back to the first server"));
  EXPECT_EQ(p.ready, 1);
  EXPECT_TRUE(p.lost.empty()) << p.lost;
  // Connected to the first server again, and free to ask again.
  EXPECT_EQ(p.mp->State(), ConnectionState::kConnectedAndReady);
  // The answer is the same dead address, so this join fails too. It reports through randomFailed,
  // which the join by name did not touch, so the wait cannot be met by the earlier failure.
  EXPECT_TRUE(p.mp->JoinRandomRoom());
  ASSERT_TRUE(p.Until([&] { return p.randomFailed == 1; }));
}

}  // namespace
}  // namespace pg

// What a room server's ENet host sends by itself, seen from its peers' sockets: pings spread over
// the interval rather than to every peer in one go, and nothing to everybody when a player comes
// or goes. Both used to arrive as a datagram to every peer at once, once a second: a stall of
// milliseconds on a busy host.
#include <enet/enet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "net/peer_link.h"
#include "server/enet_server.h"
#include "support/raw_enet.h"

namespace pg::server {
namespace {

using Clock = std::chrono::steady_clock;

// Takes every peer and ignores what they say.
class Doorman final : public net::PeerHandler {
 public:
  void OnPeerConnected(net::PeerId, std::string_view, std::uint64_t) override {}
  void OnPeerGone(net::PeerId, net::PeerGone, std::uint64_t) override {}
  void OnPeerMessage(net::PeerId, net::Channel, net::ByteView, std::uint64_t) override {}
  void Tick(std::uint64_t) override {}
};

// Sends every connected peer a state-sized message every 100 ms, as the relay of a room does.
class Chatter final : public net::PeerHandler {
 public:
  void OnPeerConnected(net::PeerId peer, std::string_view, std::uint64_t) override { peers_.push_back(peer); }
  void OnPeerGone(net::PeerId peer, net::PeerGone, std::uint64_t) override { std::erase(peers_, peer); }
  void OnPeerMessage(net::PeerId, net::Channel, net::ByteView, std::uint64_t) override {}
  void Tick(std::uint64_t now_ms) override {
    if (now_ms < next_) return;
    next_ = now_ms + 100;
    const std::uint8_t state[24] = {14};
    for (net::PeerId p : peers_) transport->Send(p, net::Channel::kState, state);
  }
  net::ServerTransport* transport = nullptr;

 private:
  std::vector<net::PeerId> peers_;
  std::uint64_t next_ = 0;
};

// One host on its own thread, serviced as the server's main loop does; its peers get nothing,
// or (chatty) a state every 100 ms.
class ServedHost {
 public:
  explicit ServedHost(bool chatty = false) : transport_(Options(), {}) {
    chatter_.transport = &transport_;
    if (chatty) transport_.Attach(chatter_);
    else transport_.Attach(doorman_);
    std::string error;
    EXPECT_TRUE(transport_.Start(error)) << error;
    thread_ = std::thread([this] {
      EnetServer* hosts[] = {&transport_};
      while (!stop_) ServeHosts(hosts, 1, 1000);
      transport_.Shutdown();
    });
  }
  ~ServedHost() {
    stop_ = true;
    thread_.join();
  }
  std::uint16_t port() const { return transport_.port(); }

 private:
  static EnetServerOptions Options() {
    EnetServerOptions o;
    o.bind = "127.0.0.1";
    o.port = 0;
    o.maxPeers = 32;
    o.maxPeersPerAddress = 0;
    return o;
  }
  Doorman doorman_;
  Chatter chatter_;
  EnetServer transport_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The ENet commands each peer's host received from the server, by kind, with when.
struct Heard {
  std::vector<std::pair<double, int>> commands;  // (seconds since the start, ENet command number)
  std::vector<int> datagram;                     // in step: the datagram each came in, counted from 0
  int datagrams = 0;
  int count(int command) const {
    return static_cast<int>(std::count_if(commands.begin(), commands.end(), [&](auto& c) { return c.second == command; }));
  }
};
std::map<const ENetHost*, Heard*>& Listening() {
  static std::map<const ENetHost*, Heard*> hosts;
  return hosts;
}
Clock::time_point g_start = Clock::now();

// Walks the commands of every datagram the host receives (ENet's layout: a 2-byte peer header,
// 2 more with the sent time, then the commands one after the other).
int ENET_CALLBACK Overhear(ENetHost* host, ENetEvent*) {
  auto it = Listening().find(host);
  if (it == Listening().end()) return 0;
  const enet_uint8* d = host->receivedData;
  const std::size_t n = host->receivedDataLength;
  if (n < 2) return 0;
  std::size_t at = (d[0] & 0x80) ? 4 : 2;
  const double t = std::chrono::duration<double>(Clock::now() - g_start).count();
  while (at + sizeof(ENetProtocolCommandHeader) <= n) {
    const int command = d[at] & ENET_PROTOCOL_COMMAND_MASK;
    std::size_t size = enet_protocol_command_size(d[at]);
    if (size == 0) break;
    auto data16 = [&](std::size_t offset) { return at + offset + 2 <= n ? std::size_t(d[at + offset] << 8 | d[at + offset + 1]) : n; };
    if (command == ENET_PROTOCOL_COMMAND_SEND_RELIABLE) size += data16(4);
    if (command == ENET_PROTOCOL_COMMAND_SEND_UNRELIABLE || command == ENET_PROTOCOL_COMMAND_SEND_UNSEQUENCED ||
        command == ENET_PROTOCOL_COMMAND_SEND_FRAGMENT || command == ENET_PROTOCOL_COMMAND_SEND_UNRELIABLE_FRAGMENT)
      size += data16(6);
    it->second->commands.emplace_back(t, command);
    it->second->datagram.push_back(it->second->datagrams);
    at += size;
  }
  ++it->second->datagrams;
  return 0;
}

// A bare ENet peer of the server, listening to what it is sent once it is connected (the
// cookie's exchange, before, has the hook to itself).
struct Listener {
  testing::RawPeer peer;
  Heard heard;

  explicit Listener(std::uint16_t port) : peer(port) {}
  ~Listener() { Listening().erase(peer.host()); }
  void Service() {
    peer.Service(0);
    if (peer.connected() && peer.host()->intercept != Overhear) {
      peer.host()->intercept = Overhear;
      Listening()[peer.host()] = &heard;
    }
  }
};

void ServiceFor(std::vector<std::unique_ptr<Listener>>& peers, double seconds) {
  const auto end = Clock::now() + std::chrono::duration<double>(seconds);
  while (Clock::now() < end) {
    for (auto& p : peers) p->Service();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

bool ConnectAll(std::vector<std::unique_ptr<Listener>>& peers) {
  const auto end = Clock::now() + std::chrono::seconds(10);
  while (Clock::now() < end) {
    ServiceFor(peers, 0.01);
    if (std::all_of(peers.begin(), peers.end(), [](auto& p) { return p->peer.connected(); })) return true;
  }
  return false;
}

TEST(HostTraffic, PlayersComingAndGoingSendNothingToTheOthers) {
  ServedHost server;
  std::vector<std::unique_ptr<Listener>> first;
  first.push_back(std::make_unique<Listener>(server.port()));
  ASSERT_TRUE(ConnectAll(first));

  std::vector<std::unique_ptr<Listener>> more;
  for (int i = 0; i < 4; ++i) more.push_back(std::make_unique<Listener>(server.port()));
  ASSERT_TRUE(ConnectAll(more));
  more.erase(more.begin());  // gone at once (a disconnect now)
  for (auto& p : more) first.push_back(std::move(p));
  // ENet's bandwidth throttle runs once a second: twice in this stretch.
  ServiceFor(first, 2.3);

  EXPECT_EQ(first[0]->heard.count(ENET_PROTOCOL_COMMAND_BANDWIDTH_LIMIT), 0)
      << "nothing is sent to every peer when one comes or goes";
  EXPECT_GE(first[0]->heard.count(ENET_PROTOCOL_COMMAND_PING), 1) << "the listener hears the server's pings";
}

TEST(HostTraffic, PeersThatConnectedTogetherArePingedEachAtItsOwnMoment) {
  ServedHost server;
  constexpr int kPeers = 20;
  std::vector<std::unique_ptr<Listener>> peers;
  for (int i = 0; i < kPeers; ++i) peers.push_back(std::make_unique<Listener>(server.port()));
  ASSERT_TRUE(ConnectAll(peers));
  const double from = std::chrono::duration<double>(Clock::now() - g_start).count();
  ServiceFor(peers, 3.2);

  std::vector<double> pings;
  for (auto& p : peers) {
    int mine = 0;
    for (auto [t, command] : p->heard.commands)
      if (command == ENET_PROTOCOL_COMMAND_PING && t >= from + 1.0) pings.push_back(t), ++mine;
    EXPECT_GE(mine, 1) << "every peer is pinged about once a second";
    EXPECT_LE(mine, 4);
  }
  std::sort(pings.begin(), pings.end());
  // The most pings that fell within 100 ms of each other: about two when they are spread over the
  // second, all twenty when every peer is pinged in one pump. (A stall of either thread on a busy
  // machine bunches a few; three quarters of them would take most of a second.)
  std::size_t bunch = 0;
  for (std::size_t i = 0, j = 0; i < pings.size(); ++i) {
    while (pings[i] - pings[j] > 0.1) ++j;
    bunch = std::max(bunch, i - j + 1);
  }
  EXPECT_LE(bunch, std::size_t{kPeers * 3 / 4}) << pings.size() << " pings";
}

TEST(HostTraffic, APeerThatIsSentStatesIsPingedInTheirDatagrams) {
  ServedHost server(/*chatty=*/true);
  std::vector<std::unique_ptr<Listener>> peers;
  for (int i = 0; i < 4; ++i) peers.push_back(std::make_unique<Listener>(server.port()));
  ASSERT_TRUE(ConnectAll(peers));
  const double from = std::chrono::duration<double>(Clock::now() - g_start).count();
  ServiceFor(peers, 3.2);

  int pings = 0, alone = 0;
  for (auto& p : peers) {
    const Heard& h = p->heard;
    int mine = 0;
    for (std::size_t i = 0; i < h.commands.size(); ++i) {
      if (h.commands[i].second != ENET_PROTOCOL_COMMAND_PING || h.commands[i].first < from + 1.0) continue;
      ++mine;
      bool withState = false;
      for (std::size_t j = 0; j < h.commands.size(); ++j)
        withState = withState || (h.datagram[j] == h.datagram[i] && h.commands[j].second == ENET_PROTOCOL_COMMAND_SEND_UNRELIABLE);
      alone += !withState;
    }
    EXPECT_GE(mine, 1) << "every peer is still pinged about once a second";
    EXPECT_LE(mine, 4);
    pings += mine;
  }
  // Pinged at a moment of its own, a ping shares a datagram with a state one time in a hundred;
  // a stall of a thread on a busy machine may leave one to go alone.
  EXPECT_LE(alone, pings / 4) << alone << " of " << pings << " pings went in a datagram of their own";
}

}  // namespace
}  // namespace pg::server

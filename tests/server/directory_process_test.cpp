// Three real pickup-garage-server processes sharing one private Redis, with protocol bots on the
// game's own ENet client and a headless game: random joins fill rooms to four across the servers
// before a new room opens, a game joins a room on another server by its number, a killed server's
// rooms leave the directory, and with Redis hanging or gone the rooms that exist go on.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <sstream>
#include <thread>

#include "backends/enet_multiplayer.h"
#include "server/directory.h"
#include "support/redis_process.h"
#include "support/game_process.h"
#include "support/server_process.h"

namespace pg {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr auto kServersDeadline = 30s;

struct Bot final : MultiplayerListener, NetworkObjectHost, StateObserver {
  Bot(int port, const std::string& nickname, std::uint32_t peer_timeout_ms) {
    EnetClientSettings s;
    s.host = "127.0.0.1";
    s.port = static_cast<std::uint16_t>(port);
    s.peerTimeoutMs = peer_timeout_ms;
    s.session.log = [this](std::string_view l) { log.emplace_back(l); };
    mp = std::make_unique<EnetMultiplayer>(s);
    mp->AddListener(this);
    mp->SetObjectHost(this);
    mp->SetNickname(nickname);
  }
  void OnConnectedAndReady() override { ++ready; }
  void OnJoinRandomFailed(std::int16_t, const std::string&) override { joinFailed = true; }
  void OnJoinRoomFailed(std::int16_t code, const std::string&) override { joinByNameFailed = code; }
  void OnJoinedRoom() override { joined = true; }
  void OnDisconnected(const std::string& reason) override { lost = reason; }
  // A connection lost in a room first tries to take its place back: that is losing it too here.
  void OnConnectionInterrupted() override { lost = "interrupted"; }
  void OnNetworkInstantiate(const NetworkSpawn& s) override {
    if (!s.identity.isMine) mp->SetObserver(s.identity.id, this);
  }
  void OnNetworkDestroy(NetworkId) override {}
  void OnStateStream(StateStream& s) override {
    if (s.IsWriting()) {
      s.WriteFloat(0.5f);
      return;
    }
    ++statesRead;
  }
  std::vector<std::string> Nicknames() const {
    std::vector<std::string> out;
    for (const NetPlayer& p : mp->Players()) out.push_back(p.nickname);
    return out;
  }

  std::unique_ptr<EnetMultiplayer> mp;
  int ready = 0;
  bool joined = false, joinFailed = false;
  std::int16_t joinByNameFailed = 0;
  std::string lost;
  int statesRead = 0;
  std::vector<std::string> log;
};

class ThreeServers : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(redis.Start()) << redis.error();
    char tmpl[] = "/tmp/pg-three-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    secret = (dir / "secret").string();
    std::ofstream(secret) << "a secret that every server of this test shares, long enough";
    chmod(secret.c_str(), 0600);
    for (int i = 0; i < 3; ++i) {
      auto s = std::make_unique<testing::ServerProcess>();
      ASSERT_TRUE(s->Start(PG_SERVER_BINARY, {"--port", "0", "--bind", "127.0.0.1", "--directory", redis.url(),
                                               "--server-id", "s" + std::to_string(i), "--ticket-secret-file", secret,
                                               "--directory-expiry-s", "2", "--bots-after", "0"}));
      auto port = s->WaitListening(kServersDeadline);
      ASSERT_TRUE(port) << s->output();
      ports.push_back(*port);
      servers.push_back(std::move(s));
    }
    // Every server is in the directory before the first player comes.
    ASSERT_TRUE(Until([&] {
      for (int i = 0; i < 3; ++i)
        if (!redis.Command({"GET", "pg:server:s" + std::to_string(i)})) return false;
      return true;
    }));
  }
  void TearDown() override { fs::remove_all(dir); }

  // Polls every bot until `done` or the deadline.
  bool Until(const std::function<bool()>& done, std::chrono::seconds deadline = kServersDeadline) {
    const auto end = Clock::now() + deadline;
    while (Clock::now() < end) {
      for (auto& b : bots) b->mp->Poll(Seconds());
      if (done()) return true;
      std::this_thread::sleep_for(1ms);
    }
    return done();
  }
  double Seconds() const { return std::chrono::duration<double>(Clock::now() - start).count(); }

  // The bots of a room whose server is killed notice sooner with a shorter peer timeout.
  Bot& AddBot(int server, const std::string& nickname, std::uint32_t peer_timeout_ms = 10000) {
    bots.push_back(std::make_unique<Bot>(ports[server], nickname, peer_timeout_ms));
    return *bots.back();
  }
  // Connects and joins a random room; makes one (a three-digit name, as the game does) when none is open.
  void GoOnline(Bot& b, const std::string& room_if_none) {
    const int before = b.ready;
    b.joined = b.joinFailed = false;
    ASSERT_TRUE(b.mp->Connect());
    ASSERT_TRUE(Until([&] { return b.ready > before; })) << b.lost;
    ASSERT_TRUE(b.mp->JoinRandomRoom());
    ASSERT_TRUE(Until([&] { return b.joined || b.joinFailed; }));
    if (!b.joined) {
      ASSERT_TRUE(b.mp->CreateRoom(room_if_none, RoomOptions{true, true, 4}));
      ASSERT_TRUE(Until([&] { return b.joined; }));
    }
  }

  // The rooms the directory lists now.
  std::vector<server::RoomRecord> Listed() {
    std::vector<server::RoomRecord> out;
    std::istringstream keys(redis.Command({"KEYS", "pg:room:*"}).value_or(""));
    for (std::string key; std::getline(keys, key);) {
      if (key.empty()) continue;
      std::string why;
      if (auto r = server::ParseRoomRecord(key.substr(8), redis.Command({"GET", key}).value_or(""), why))
        out.push_back(*r);
    }
    return out;
  }
  int ListedPlayers() {
    int n = 0;
    for (const auto& r : Listed()) n += r.players;
    return n;
  }
  long Counter(testing::ServerProcess& s, const std::string& name) {
    s.Signal(SIGUSR1);
    if (!s.WaitFor("directory_latency_us_max", kServersDeadline)) return -1;
    const std::string& out = s.output();
    const auto at = out.rfind("\n" + name + " ");
    return at == std::string::npos ? -1 : std::stol(out.substr(at + name.size() + 2));
  }

  testing::RedisProcess redis;
  fs::path dir;
  std::string secret;
  std::vector<std::unique_ptr<testing::ServerProcess>> servers;
  std::vector<int> ports;
  std::vector<std::unique_ptr<Bot>> bots;
  Clock::time_point start = Clock::now();
};

TEST_F(ThreeServers, PlayersSeeOneGame) {
  // ---- random joins fill rooms to four, across the servers, before a new room opens -----------
  for (int i = 0; i < 9; ++i) {
    SCOPED_TRACE("bot " + std::to_string(i));
    Bot& b = AddBot(i % 3, "bot" + std::to_string(i), i < 4 ? 2500 : 10000);
    GoOnline(b, std::to_string(100 + i));
    ASSERT_TRUE(Until([&] { return ListedPlayers() == i + 1; })) << "the directory follows every join";
    int with_place = 0;
    for (const auto& r : Listed()) with_place += r.players < r.maxPlayers;
    EXPECT_LE(with_place, 1) << "a new room opened while another had a free place";
    EXPECT_EQ(Listed().size(), static_cast<std::size_t>(i / 4 + 1));
  }
  // The first four share a room, though they came through three servers.
  for (int i = 1; i < 4; ++i) EXPECT_EQ(bots[i]->mp->RoomName(), bots[0]->mp->RoomName());
  EXPECT_EQ(bots[0]->Nicknames(), (std::vector<std::string>{"bot0", "bot1", "bot2", "bot3"}));
  EXPECT_EQ(bots[8]->mp->Players().size(), 1u);
  long followed = 0;
  for (auto& s : servers) followed += Counter(*s, "redirects_followed");
  EXPECT_GE(followed, 4) << "bots 1, 2, 5 and 6 came through another server";

  // ---- a game joins the open room on another server by its number ------------------------------
  const std::string open_room = bots[8]->mp->RoomName();
  server::RoomRecord where;
  for (const auto& r : Listed())
    if (r.name == open_room) where = r;
  const int other = where.server == "s0" ? 1 : 0;
  auto game = std::async(std::launch::async, [&] {
    return testing::RunScript(dir / "profile", dir / "game.pgs",
                              "wait 0.3\ntype inputRoomNumber \"" + open_room +
                                  "\"\npress BTNEntrarSala\n"  // no name yet: the name panel first
                                  "type inputProfileName \"Gil\"\npress BTNConfirmarNome\nwait-players 2 20\n"
                                  "dump\nwait 1\n",  // stays a moment for the room's first player to see it
                              {"--seed", "5", "--server", "127.0.0.1:" + std::to_string(ports[other])});
  });
  bool seen = false;
  Until([&] {
    seen = seen || bots[8]->Nicknames() == std::vector<std::string>{"bot8", "Gil"};
    return game.wait_for(0ms) == std::future_status::ready;
  }, 60s);
  const testing::GameRun run = game.get();
  EXPECT_TRUE(seen) << "the room's first player sees the game come in\n" << run.out;
  ASSERT_EQ(run.dumps.size(), 1u) << run.out;
  const auto& dump = run.dumps[0];
  EXPECT_EQ(dump["network"]["room"], open_room);
  EXPECT_EQ(dump["controller"]["roomToJoin"], open_room);
  EXPECT_EQ(dump["network"]["players"].size(), 2u);

  // ---- a server dies: its rooms leave the directory, its players can play again ---------------
  const std::string full_room = bots[0]->mp->RoomName();
  std::string holder;
  for (const auto& r : Listed())
    if (r.name == full_room) holder = r.server;
  ASSERT_FALSE(holder.empty());
  const int dead = holder[1] - '0';
  servers[dead]->Signal(SIGKILL);
  ASSERT_TRUE(Until([&] { return !redis.Command({"GET", "pg:room:" + full_room}); }))
      << "the room leaves the directory within its expiry";
  EXPECT_FALSE(redis.Command({"GET", "pg:server:" + holder}));
  ASSERT_TRUE(Until([&] { return !bots[0]->lost.empty(); }, 60s)) << "its players lose the connection";
  Bot& again = *bots[0];
  again.mp = std::make_unique<EnetMultiplayer>([&] {
    EnetClientSettings s;
    s.host = "127.0.0.1";
    s.port = static_cast<std::uint16_t>(ports[(dead + 1) % 3]);
    return s;
  }());
  again.mp->AddListener(&again);
  again.mp->SetObjectHost(&again);
  again.mp->SetNickname("bot0");
  GoOnline(again, "700");
  EXPECT_TRUE(again.mp->State() == ConnectionState::kInRoom);

  // ---- Redis goes: the rooms there are go on -------------------------------------------------
  // bot4 and bot5..7 share the second room; it lives on one of the servers, unless that one died.
  Bot* sender = nullptr;
  Bot* receiver = nullptr;
  for (auto& b : bots)
    for (auto& c : bots)
      if (!sender && b != c && b->mp->State() == ConnectionState::kInRoom && b->mp->RoomName() == c->mp->RoomName() &&
          c->mp->State() == ConnectionState::kInRoom) {
        sender = b.get();
        receiver = c.get();
      }
  ASSERT_NE(sender, nullptr) << "two players still share a room";
  const NetworkId truck = sender->mp->Instantiate("saveiro", {}, {}, 0, {});
  sender->mp->SetObserver(truck, sender);
  ASSERT_TRUE(Until([&] { return receiver->statesRead > 0; }));
  // A Redis that hangs holds up no server: states flow, and a newcomer is let in.
  redis.Pause();
  const int frozen = receiver->statesRead;
  ASSERT_TRUE(Until([&] { return receiver->statesRead > frozen + 5; })) << "states flow while Redis hangs";
  Bot& newcomer = AddBot((dead + 2) % 3, "newcomer");
  ASSERT_TRUE(newcomer.mp->Connect());
  ASSERT_TRUE(Until([&] { return newcomer.ready == 1; }));
  redis.Resume();
  redis.Kill();
  const int before = receiver->statesRead;
  ASSERT_TRUE(Until([&] { return receiver->statesRead > before + 5; })) << "states still flow";
  EXPECT_EQ(receiver->mp->State(), ConnectionState::kInRoom);
  for (int i = 0; i < 3; ++i) {
    if (i == dead) continue;
    EXPECT_TRUE(Until([&] { return Counter(*servers[i], "directory_connected") == 0; })) << "server " << i;
  }
}

TEST_F(ThreeServers, ABotFollowsARedirectToARoomByNameAndAMissingRoomLetsItTryAgain) {
  Bot& ana = AddBot(0, "Ana");
  GoOnline(ana, "321");
  Bot& bia = AddBot(2, "Bia");
  bia.joined = false;
  ASSERT_TRUE(bia.mp->Connect());
  ASSERT_TRUE(Until([&] { return bia.ready == 1; }));
  ASSERT_TRUE(bia.mp->JoinRoom("321"));
  ASSERT_TRUE(Until([&] { return bia.joined; })) << "joined through the redirect";
  EXPECT_EQ(bia.ready, 1) << "the second server's hello is not a new connected-and-ready";
  EXPECT_EQ(bia.mp->RoomName(), "321");
  // Ana hears of Bia a relay later than Bia hears she is in.
  EXPECT_TRUE(Until([&] { return ana.Nicknames().size() == 2; }));
  EXPECT_EQ(ana.Nicknames(), (std::vector<std::string>{"Ana", "Bia"}));

  // No such room anywhere: the join fails and the bot, still connected, may do something else.
  Bot& caio = AddBot(1, "Caio");
  ASSERT_TRUE(caio.mp->Connect());
  ASSERT_TRUE(Until([&] { return caio.ready == 1; }));
  ASSERT_TRUE(caio.mp->JoinRoom("999"));
  ASSERT_TRUE(Until([&] { return caio.joinByNameFailed != 0; }));
  EXPECT_EQ(caio.joinByNameFailed, netcode::kRoomNotFound);
  EXPECT_EQ(caio.mp->State(), ConnectionState::kConnectedAndReady);
  ASSERT_TRUE(caio.mp->JoinRoom("321"));
  ASSERT_TRUE(Until([&] { return caio.joined; }));
}

}  // namespace
}  // namespace pg

// The real pickup-garage-server binary on an ephemeral loopback port, with real ENet clients:
// the game's client back end, and raw peers that misbehave.
#include <arpa/inet.h>
#include <enet/enet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <regex>
#include <sstream>
#include <thread>

#include "backends/enet_multiplayer.h"
#include "net/messages.h"
#include "server/enet_ipv6.h"
#include "support/raw_enet.h"
#include "support/server_process.h"

namespace pg {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kDeadline = 10s;

struct Recorder final : MultiplayerListener, NetworkObjectHost {
  bool ready = false, joined = false, joinFailed = false;
  std::string disconnected;
  std::vector<NetworkSpawn> spawns;
  std::vector<NetworkId> destroyed;
  void OnConnectedAndReady() override { ready = true; }
  void OnJoinRandomFailed(std::int16_t, const std::string&) override { joinFailed = true; }
  void OnJoinedRoom() override { joined = true; }
  void OnDisconnected(const std::string& reason) override { disconnected = reason; }
  void OnNetworkInstantiate(const NetworkSpawn& s) override { spawns.push_back(s); }
  void OnNetworkDestroy(NetworkId id) override { destroyed.push_back(id); }
};

// Sixteen values in the game's order, the last one the owner's nickname.
// A driving truck also writes its position, a little further on at every state.
struct Props final : StateObserver {
  std::vector<NetValue> values;
  int reads = 0, writes = 0;
  bool driving = false;
  void OnStateStream(StateStream& s) override {
    if (s.IsWriting()) {
      for (const NetValue& v : values) s.Write(v);
      if (driving) s.WriteVector({1.5f * static_cast<float>(writes), 0.4f, -40});
      ++writes;
      return;
    }
    std::vector<NetValue> got;
    NetValue v;
    while (s.Read(v)) got.push_back(v);
    values = std::move(got);
    ++reads;
  }
};

std::vector<NetValue> TruckValues(const std::string& owner) {
  return {0.9f, 0.1f, 0.1f, 0.2f, 0.2f, 0.2f, 0.5f, 0.5f, 0.6f, 0.4f, 0.18f,
          std::int32_t{3}, std::int32_t{2}, 1.3f, std::int32_t{5}, owner};
}

struct Game {
  explicit Game(int port, const std::string& nickname) {
    EnetClientSettings s;
    s.host = "127.0.0.1";
    s.port = static_cast<std::uint16_t>(port);
    s.session.log = [this](std::string_view l) { log.emplace_back(l); };
    mp = std::make_unique<EnetMultiplayer>(s);
    mp->AddListener(&rec);
    mp->SetObjectHost(&rec);
    mp->SetNickname(nickname);
  }
  std::unique_ptr<EnetMultiplayer> mp;
  Recorder rec;
  std::vector<std::string> log;
};

class ServerProcessTest : public ::testing::Test {
 protected:
  // The server's flags; a fixture may add its own.
  // Players only: no bot comes into these rooms, however long a test runs.
  std::vector<std::string> args = {"--port", "0", "--bind", "127.0.0.1", "--bots-after", "0"};
  bool withLog = false;  // the log (standard error) in server.output() too
  void SetUp() override {
    ASSERT_TRUE(server.Start(PG_SERVER_BINARY, args, withLog));
    auto p = server.WaitListening(kDeadline);
    ASSERT_TRUE(p.has_value()) << server.output();
    port = *p;
    ASSERT_GT(port, 0);
  }

  // Polls every game on game time that follows the wall clock, until `done` or the deadline.
  bool Until(std::vector<Game*> games, const std::function<bool()>& done) {
    const auto deadline = Clock::now() + kDeadline;
    while (Clock::now() < deadline) {
      for (Game* g : games) g->mp->Poll(Seconds());
      if (done()) return true;
      std::this_thread::sleep_for(1ms);
    }
    return false;
  }
  double Seconds() const { return std::chrono::duration<double>(Clock::now() - start).count(); }

  // Connects the game and puts it in a room: a random one, or `room` when none is open.
  void GoOnline(Game& g, const std::string& room, std::vector<Game*> others = {}) {
    others.push_back(&g);
    ASSERT_TRUE(g.mp->Connect());
    ASSERT_TRUE(Until(others, [&] { return g.rec.ready; })) << g.rec.disconnected;
    ASSERT_TRUE(g.mp->JoinRandomRoom());
    ASSERT_TRUE(Until(others, [&] { return g.rec.joined || g.rec.joinFailed; }));
    if (!g.rec.joined) {
      ASSERT_TRUE(g.mp->CreateRoom(room, RoomOptions{true, true, 4}));
      ASSERT_TRUE(Until(others, [&] { return g.rec.joined; }));
    }
  }

  // A counter from the server's last counter block.
  long Counter(const std::string& name) {
    const std::string& out = server.output();
    const auto at = out.rfind("\n" + name + " ");
    if (at == std::string::npos) return -1;
    return std::stol(out.substr(at + name.size() + 2));
  }

  testing::ServerProcess server;
  int port = 0;
  Clock::time_point start = Clock::now();
};

TEST_F(ServerProcessTest, TwoGamesMeetInOneRoomAndRelayATrucksState) {
  Game ana(port, "Ana");
  Game bia(port, "Bia");
  GoOnline(ana, "321");
  GoOnline(bia, "999", {&ana});
  EXPECT_EQ(ana.mp->RoomName(), "321");
  EXPECT_EQ(bia.mp->RoomName(), "321");

  Props anaTruck;
  anaTruck.values = TruckValues("Ana");
  const NetworkId truck = ana.mp->Instantiate("saveiro", {1, 2, 3}, {}, 0, {});
  ana.mp->SetObserver(truck, &anaTruck);
  Props seenByBia;
  ASSERT_TRUE(Until({&ana, &bia}, [&] { return !bia.rec.spawns.empty(); }));
  EXPECT_EQ(bia.rec.spawns[0].resource, "saveiro");
  EXPECT_EQ(bia.rec.spawns[0].identity.ownerNickname, "Ana");
  EXPECT_FALSE(bia.rec.spawns[0].identity.isMine);
  bia.mp->SetObserver(truck, &seenByBia);
  ASSERT_TRUE(Until({&ana, &bia}, [&] { return seenByBia.reads > 0; }));
  EXPECT_EQ(seenByBia.values, TruckValues("Ana"));

  // Bia's truck, then Bia quits: Ana sees it go.
  const NetworkId biaTruck = bia.mp->Instantiate("hilux", {}, {}, 0, {});
  ASSERT_TRUE(Until({&ana, &bia}, [&] { return ana.rec.spawns.size() == 2; }));  // her own, and Bia's
  EXPECT_EQ(ana.rec.spawns[1].identity.id, biaTruck);
  bia.mp->Disconnect();
  ASSERT_TRUE(Until({&ana, &bia}, [&] { return ana.rec.destroyed == std::vector<NetworkId>{biaTruck}; }));
  EXPECT_EQ(ana.mp->Players().size(), 1u);

  // What a game sends just before it quits still goes out: the truck comes, then goes.
  Game caio(port, "Caio");
  GoOnline(caio, "555", {&ana});
  const NetworkId caioTruck = caio.mp->Instantiate("amarok", {}, {}, 0, {});
  caio.mp->Disconnect();
  ASSERT_TRUE(Until({&ana, &caio}, [&] { return ana.rec.destroyed.size() == 2; }));
  ASSERT_EQ(ana.rec.spawns.size(), 3u);
  EXPECT_EQ(ana.rec.spawns[2].identity.id, caioTruck);
  EXPECT_EQ(ana.rec.destroyed[1], caioTruck);

  server.Signal(SIGTERM);
  const auto status = server.Wait(kDeadline);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 0);
  EXPECT_GT(Counter("states_relayed"), 0);
  EXPECT_EQ(Counter("rooms_created"), 1);
  // Ana heard the server go.
  ASSERT_TRUE(Until({&ana}, [&] { return !ana.rec.disconnected.empty(); }));
  EXPECT_EQ(ana.rec.disconnected, "closed by the server: server shut down");
}

using testing::RawPeer;
using testing::SendUdp;

TEST_F(ServerProcessTest, HostileTrafficLeavesTheOtherRoomsServed) {
  Game ana(port, "Ana");
  Game bia(port, "Bia");
  GoOnline(ana, "100");
  GoOnline(bia, "100", {&ana});
  Props anaTruck;
  anaTruck.values = TruckValues("Ana");
  const NetworkId truck = ana.mp->Instantiate("amarok", {}, {}, 0, {});
  ana.mp->SetObserver(truck, &anaTruck);
  Props seen;
  ASSERT_TRUE(Until({&ana, &bia}, [&] { return !bia.rec.spawns.empty(); }));
  bia.mp->SetObserver(truck, &seen);

  // Raw datagrams: empty, one byte, over ENet's 4096-byte buffer, a junk header.
  SendUdp(port, {});
  SendUdp(port, {0x42});
  SendUdp(port, net::Bytes(5000, 0xAB));
  SendUdp(port, net::Bytes{0x00, 0x00, 0xFF, 0xFF, 0x82, 0xFF, 0x00, 0x01, 0x13, 0x37});

  // A client of another version is sent away.
  {
    RawPeer old(port);
    ASSERT_TRUE(old.WaitConnected());
    net::Bytes hello = net::Encode(net::Hello{static_cast<std::uint16_t>(net::kProtocolVersion + 7)});
    old.Send(hello);
    ASSERT_TRUE(old.WaitGone());
    EXPECT_EQ(old.disconnectCode, static_cast<std::uint32_t>(net::DisconnectCode::kVersionMismatch));
  }

  // A client in its own room that sends junk, forgeries, and finally too much.
  RawPeer evil(port);
  ASSERT_TRUE(evil.WaitConnected());
  evil.Send(net::Encode(net::Hello{net::kProtocolVersion}));
  evil.Send(net::Encode(net::CreateRoom{"666", true, true, 4}));
  net::Instantiate forged;
  forged.id = 1001;  // Ana's truck's id, but this is another room
  forged.owner = 3;  // not the sender's actor
  forged.resource = "saveiro";
  net::Bytes badType =
      net::Encode(net::StateFull{1001, 1, {net::Quantise(1.0f), net::Quantise(2.0f)}, net::WireError::kNone});
  badType[5] = 0xEE;  // the value codes
  const std::vector<net::Bytes> junk = {
      {},
      {0x01},
      {0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
      badType,
      {static_cast<std::uint8_t>(net::MsgType::kStateFull), 0xE9, 0x07, 0, 200},  // 200 values
      net::Encode(forged),
      net::Encode(net::StateFull{truck, 1, {net::Quantise(0.0f)}, net::WireError::kNone}),  // someone else's object
      net::Encode(net::Destroy{truck}),
  };
  for (const net::Bytes& b : junk) evil.Send(b, 0);
  for (const net::Bytes& b : junk) evil.Send(b, 1);
  evil.Service(20);
  EXPECT_FALSE(evil.gone);
  evil.Send(net::Bytes(3000, 0x08));
  ASSERT_TRUE(evil.WaitGone());
  EXPECT_EQ(evil.disconnectCode, static_cast<std::uint32_t>(net::DisconnectCode::kMessageTooLarge));

  // The first room never noticed: its truck is still there and its state still flows.
  const int before = seen.reads;
  ASSERT_TRUE(Until({&ana, &bia}, [&] { return seen.reads > before + 3; }));
  EXPECT_EQ(seen.values, TruckValues("Ana"));
  EXPECT_TRUE(bia.rec.destroyed.empty());
  EXPECT_EQ(bia.mp->Objects().size(), 1u);

  server.Signal(SIGUSR1);
  ASSERT_TRUE(server.WaitFor("enet_send_failures", kDeadline));
  EXPECT_GE(Counter("enet_service_errors"), 1);
  EXPECT_EQ(Counter("oversize"), 1);
  EXPECT_EQ(Counter("version_mismatches"), 1);
  EXPECT_GE(Counter("rejected_not_owner"), 2);
  EXPECT_GE(Counter("malformed"), 4);
  // Still running after the report.
  Game caio(port, "Caio");
  GoOnline(caio, "200", {&ana, &bia});
  EXPECT_EQ(caio.mp->RoomName(), "100");
}

class HiluxOnlyServerProcessTest : public ServerProcessTest {
 protected:
  HiluxOnlyServerProcessTest() { args.insert(args.end(), {"--allowed-templates", "hilux,amarok"}); }
};

TEST_F(HiluxOnlyServerProcessTest, OnlyTheTemplatesOfTheFlagAreInstantiated) {
  Game ana(port, "Ana");
  Game bia(port, "Bia");
  GoOnline(ana, "100");
  GoOnline(bia, "100", {&ana});
  ana.mp->Instantiate("saveiro", {}, {}, 0, {});
  ana.mp->Instantiate("amarok", {}, {}, 0, {});
  ana.mp->Instantiate("hilux", {}, {}, 0, {});
  ASSERT_TRUE(Until({&ana, &bia}, [&] { return bia.rec.spawns.size() >= 2; }));
  EXPECT_EQ(bia.rec.spawns[0].resource, "amarok");
  EXPECT_EQ(bia.rec.spawns[1].resource, "hilux");
  server.Signal(SIGUSR1);
  ASSERT_TRUE(server.WaitFor("enet_send_failures", kDeadline));
  EXPECT_EQ(Counter("rejected_template"), 1);
  EXPECT_EQ(Counter("instantiations"), 2);
}

TEST(ServerBinary, SilentAndSurplusConnectionsAreTurnedAway) {
  testing::ServerProcess server;
  ASSERT_TRUE(server.Start(PG_SERVER_BINARY, {"--port", "0", "--bind", "127.0.0.1", "--handshake-timeout-ms", "300",
                                              "--max-peers-per-address", "2"}));
  const auto port = server.WaitListening(kDeadline);
  ASSERT_TRUE(port.has_value());
  // A connection that never says hello is closed.
  RawPeer silent(*port);
  ASSERT_TRUE(silent.WaitConnected());
  ASSERT_TRUE(silent.WaitGone());
  EXPECT_EQ(silent.disconnectCode, static_cast<std::uint32_t>(net::DisconnectCode::kHandshakeTimeout));
  // One address holds at most two connections; the third gets no answer.
  RawPeer a(*port), b(*port), c(*port, 1000);
  ASSERT_TRUE(a.WaitConnected());
  ASSERT_TRUE(b.WaitConnected());
  EXPECT_FALSE(c.WaitConnected());
}

TEST(EnetClient, NoServerIsAConnectionFailureWithItsReason) {
  // A port nobody listens on: bind one, then let it go.
  const int s = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  close(s);
  const int port = ntohs(addr.sin_port);

  EnetClientSettings settings;
  settings.port = static_cast<std::uint16_t>(port);
  settings.connectTimeoutMs = 500;
  std::vector<std::string> log;
  settings.session.log = [&](std::string_view l) { log.emplace_back(l); };
  EnetMultiplayer mp(settings);
  Recorder rec;
  mp.AddListener(&rec);
  ASSERT_TRUE(mp.Connect());
  const auto start = Clock::now();
  while (rec.disconnected.empty() && Clock::now() - start < kDeadline) {
    mp.Poll(std::chrono::duration<double>(Clock::now() - start).count());
    std::this_thread::sleep_for(2ms);
  }
  const std::string reason = "no answer from 127.0.0.1:" + std::to_string(port);
  EXPECT_EQ(rec.disconnected, reason);
  EXPECT_FALSE(rec.ready);
  EXPECT_EQ(mp.State(), ConnectionState::kDisconnected);
  EXPECT_NE(std::find(log.begin(), log.end(), "connection lost: " + reason), log.end());
  // And it may try again.
  EXPECT_TRUE(mp.Connect());
}

TEST(ServerBinary, HelpListsEveryLimit) {
  testing::ServerProcess help;
  ASSERT_TRUE(help.Start(PG_SERVER_BINARY, {"--help"}));
  ASSERT_EQ(help.Wait(kDeadline), 0);
  for (const char* flag : {"--port", "--bind", "--max-peers", "--max-peers-per-address", "--peer-timeout-ms",
                           "--enet-max-packet-bytes", "--enet-max-waiting-bytes", "--max-message-bytes",
                           "--max-messages-per-second", "--message-burst", "--max-players-per-room", "--max-rooms",
                           "--max-objects-per-player", "--max-nickname-bytes", "--max-room-name-bytes",
                           "--max-resource-bytes", "--handshake-timeout-ms", "--rejections-logged-per-peer",
                           "--allowed-templates", "--directory", "--server-id", "--public-address",
                           "--ticket-secret-file", "--directory-password-file", "--directory-expiry-s",
                           "--directory-timeout-ms", "--ticket-lifetime-ms", "--resume-grace", "--lost-after-ms",
                           "--bots-after"})
    EXPECT_NE(help.output().find(flag), std::string::npos) << flag;
  // What an operator needs besides the flags: what it prints, its signals, where the package keeps its flags.
  for (const char* text : {"\"listening on PORT\"", "SIGUSR1          print the counters",
                           "SIGTERM, SIGINT  stop", "/etc/default/pickup-garage-server", "--version"})
    EXPECT_NE(help.output().find(text), std::string::npos) << text;

  testing::ServerProcess version;
  ASSERT_TRUE(version.Start(PG_SERVER_BINARY, {"--version"}));
  ASSERT_EQ(version.Wait(kDeadline), 0);
  const std::regex versionLine(R"(pickup-garage-server \d+\.\d+\.\d+ \(revision [^ ()]+\)\n)");
  EXPECT_TRUE(std::regex_match(version.output(), versionLine)) << version.output();
}

// A flag an operator gets wrong ends the server at once with status 2 and the reason, before it binds.
TEST(ServerBinary, BadFlagsExitWithStatusTwoAndTheReason) {
  struct Case {
    std::vector<std::string> args;
    std::string says;
  };
  for (const Case& c : std::vector<Case>{
           {{"--max-rooms", "0"}, "--max-rooms: Value 0 not in range"},
           {{"--port", "65536"}, "--port"},
           {{"--max-peers", "many"}, "--max-peers"},
           {{"--no-such-flag"}, "--no-such-flag"},
           {{"--bind", "fe80::1::2"}, "--bind: not an IPv4 or IPv6 address: fe80::1::2"},
           {{"--bind", "localhost"}, "--bind: not an IPv4 or IPv6 address: localhost"},
           {{"--port", "0", "--hosts", "2", "--directory", "unix:/nonexistent/r.sock"},
            "--directory: a server of the directory serves one port"},
       }) {
    testing::ServerProcess s;
    ASSERT_TRUE(s.Start(PG_SERVER_BINARY, c.args, /*withStderr=*/true));
    EXPECT_EQ(s.Wait(kDeadline), 2) << c.says;
    EXPECT_NE(s.output().find(c.says), std::string::npos) << s.output();
    EXPECT_EQ(s.output().find("listening on"), std::string::npos) << c.says;
  }
}

TEST(ServerBinary, APortInUseIsAnError) {
  testing::ServerProcess first;
  ASSERT_TRUE(first.Start(PG_SERVER_BINARY, {"--port", "0", "--bind", "127.0.0.1"}));
  const auto port = first.WaitListening(kDeadline);
  ASSERT_TRUE(port.has_value());
  testing::ServerProcess second;
  ASSERT_TRUE(second.Start(PG_SERVER_BINARY, {"--port", std::to_string(*port), "--bind", "127.0.0.1"}, true));
  EXPECT_EQ(second.Wait(kDeadline), 1);
  EXPECT_EQ(second.output().find("listening on"), std::string::npos);
  // The system's reason, in an error line of the log.
  const std::string refusal = "Z error cannot bind UDP 127.0.0.1:" + std::to_string(*port) + ": address already in use\n";
  EXPECT_NE(second.output().find(refusal), std::string::npos) << second.output();
}

// A server of a shared directory must say where players reach it when that cannot be told from
// its bind address, and must have the tickets' secret; without them it stops before serving.
TEST(ServerBinary, ADirectoryServerWithoutAnAddressOrASecretIsAnError) {
  struct Case {
    std::vector<std::string> args;
    std::string says;
  };
  const std::vector<std::string> dir = {"--port", "0", "--directory", "unix:/nonexistent/redis.sock"};
  for (const Case& c : std::vector<Case>{
           {{"--bind", "0.0.0.0", "--ticket-secret-file", "/nonexistent"}, "--directory needs --public-address"},
           {{"--bind", "::", "--ticket-secret-file", "/nonexistent"}, "--directory needs --public-address"},
           {{"--bind", "::1", "--ticket-secret-file", "/nonexistent"}, "--directory needs --public-address"},
           {{"--bind", "127.0.0.1"}, "--directory needs --ticket-secret-file"},
       }) {
    std::vector<std::string> args = dir;
    args.insert(args.end(), c.args.begin(), c.args.end());
    testing::ServerProcess s;
    ASSERT_TRUE(s.Start(PG_SERVER_BINARY, args, /*withStderr=*/true));
    EXPECT_EQ(s.Wait(kDeadline), 1) << c.says;
    EXPECT_NE(s.output().find(c.says), std::string::npos) << s.output();
    EXPECT_EQ(s.output().find("listening on"), std::string::npos) << c.says;
  }
}

class LoggedServerProcessTest : public ServerProcessTest {
 protected:
  LoggedServerProcessTest() {
    args.insert(args.end(), {"--max-rooms", "7", "--allowed-templates", "hilux"});
    withLog = true;
  }
};

// Every line of the log has its time and level; the first gives the address, the port and every
// limit in force; a nickname that is no UTF-8 and tries to start a line of its own is escaped.
TEST_F(LoggedServerProcessTest, TheLogIsTimedLevelledAndStaysValidUtf8) {
  Game forger(port, "Jo\xE3o\n2000-01-01T00:00:00.000Z info room \"x\" closed");
  GoOnline(forger, "sala");
  ASSERT_TRUE(server.WaitFor(" joined room ", kDeadline)) << server.output();
  server.Signal(SIGTERM);
  ASSERT_EQ(server.Wait(kDeadline), 0);
  const std::string& out = server.output();

  const std::regex logLine(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z (info|warning|error) .+)");
  std::vector<std::string> log;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (std::regex_match(line, logLine)) log.push_back(line);
    // The output is valid UTF-8: no byte of the nickname's Latin-1 "ã" is left bare.
    EXPECT_EQ(line.find('\xE3'), std::string::npos) << line;
  }
  ASSERT_GE(log.size(), 4u) << out;
  const std::string& start = log.front();
  EXPECT_NE(start.find(" info pickup-garage-server "), std::string::npos) << start;
  EXPECT_NE(start.find(" started on UDP 127.0.0.1:" + std::to_string(port) + "; limits: "), std::string::npos) << start;
  for (const char* limit :
       {"--max-peers 256", "--max-peers-per-address ", "--peer-timeout-ms ", "--enet-max-packet-bytes ",
        "--enet-max-waiting-bytes ", "--max-message-bytes ", "--max-messages-per-second ", "--message-burst ",
        "--max-players-per-room 4", "--max-rooms 7", "--max-objects-per-player ", "--max-nickname-bytes ",
        "--max-room-name-bytes ", "--max-resource-bytes ", "--handshake-timeout-ms ", "--rejections-logged-per-peer ",
        "--max-voice-frame-bytes ", "--max-voice-frames-per-second ", "--allowed-templates hilux"})
    EXPECT_NE(start.find(limit), std::string::npos) << limit;
  EXPECT_NE(out.find(" info peer 1 \"Jo\\xe3o\\x0a2000-01-01T00:00:00.000Z info room \\\"x\\\" closed\" (127.0.0.1:"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("\n2000-01-01"), std::string::npos) << "a line forged by a nickname";
  EXPECT_TRUE(std::regex_search(log.back(), std::regex(" info shutting down$"))) << log.back();
}

// Whether this machine can bind the IPv6 loopback.
bool HasIpv6Loopback() {
  const int s = socket(AF_INET6, SOCK_DGRAM, 0);
  if (s < 0) return false;
  sockaddr_in6 a{};
  a.sin6_family = AF_INET6;
  a.sin6_addr = in6addr_loopback;
  const bool ok = bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(s);
  return ok;
}

// `--bind ::` takes IPv6 and IPv4 peers on one port, and the log names each by its own address;
// `--bind ::1` takes the IPv6 loopback only.
TEST(ServerBinary, BindsIpv6) {
  if (!HasIpv6Loopback()) GTEST_SKIP() << "no IPv6 loopback on this machine";
  std::string why;
  ASSERT_TRUE(server::EnableIpv6("::", &why)) << why;  // this process's ENet clients reach IPv6 too

  testing::ServerProcess both;
  ASSERT_TRUE(both.Start(PG_SERVER_BINARY, {"--port", "0", "--bind", "::"}, true));
  const auto port = both.WaitListening(kDeadline);
  ASSERT_TRUE(port.has_value()) << both.output();
  EXPECT_NE(both.output().find(" started on UDP [::]:" + std::to_string(*port) + "; limits: "), std::string::npos);
  RawPeer v6(*port, 5000, "::1");
  ASSERT_TRUE(v6.WaitConnected());
  RawPeer v4(*port, 5000, "127.0.0.1");
  ASSERT_TRUE(v4.WaitConnected());
  EXPECT_TRUE(both.WaitFor(" info connected peer 1 ([::1]:", kDeadline)) << both.output();
  EXPECT_TRUE(both.WaitFor(" info connected peer 2 (127.0.0.1:", kDeadline)) << both.output();
  both.Signal(SIGTERM);  // every peer is told the server goes: traffic both ways
  EXPECT_TRUE(v6.WaitGone());
  EXPECT_TRUE(v4.WaitGone());
  EXPECT_EQ(both.Wait(kDeadline), 0);

  testing::ServerProcess only6;
  ASSERT_TRUE(only6.Start(PG_SERVER_BINARY, {"--port", "0", "--bind", "::1"}, true));
  const auto port6 = only6.WaitListening(kDeadline);
  ASSERT_TRUE(port6.has_value()) << only6.output();
  RawPeer ipv4(*port6, 500, "127.0.0.1");
  EXPECT_FALSE(ipv4.WaitConnected());
  RawPeer ipv6(*port6, 5000, "::1");
  EXPECT_TRUE(ipv6.WaitConnected());
  // The port in use, in IPv6 too, with the system's reason.
  testing::ServerProcess second;
  ASSERT_TRUE(second.Start(PG_SERVER_BINARY, {"--port", std::to_string(*port6), "--bind", "::1"}, true));
  EXPECT_EQ(second.Wait(kDeadline), 1);
  EXPECT_NE(second.output().find("error cannot bind UDP [::1]:" + std::to_string(*port6) + ": address already in use"),
            std::string::npos)
      << second.output();
}


// ---- The connect check under a flood ----------------------------------------------------------

class FloodTest : public ServerProcessTest {
 protected:
  FloodTest() { withLog = true; }
};

// Half-open connects from 64 loopback addresses, 1,000 a second for 10 s, while Ana and Bia
// stream their trucks: connects with no cookie (an old client, or a forged address), with a
// made-up cookie, with another address's cookie, and the sender's own cookie spent again and
// again (its first connect takes a slot and never completes). None of it keeps a real game out
// or costs the room its states.
TEST_F(FloodTest, HalfOpenConnectsFromSixtyFourAddressesLockNobodyOut) {
  Game ana(port, "Ana");
  Game bia(port, "Bia");
  GoOnline(ana, "100");
  GoOnline(bia, "100", {&ana});
  Props anaTruck, biaTruck, anaSeen, biaSeen;
  anaTruck.values = TruckValues("Ana");
  biaTruck.values = TruckValues("Bia");
  anaTruck.driving = biaTruck.driving = true;  // a state on the wire at every tick
  const NetworkId a = ana.mp->Instantiate("saveiro", {}, {}, 0, {});
  const NetworkId b = bia.mp->Instantiate("hilux", {}, {}, 0, {});
  ana.mp->SetObserver(a, &anaTruck);
  bia.mp->SetObserver(b, &biaTruck);
  ASSERT_TRUE(Until({&ana, &bia}, [&] { return ana.rec.spawns.size() == 2 && bia.rec.spawns.size() == 2; }));
  ana.mp->SetObserver(b, &biaSeen);
  bia.mp->SetObserver(a, &anaSeen);
  ASSERT_TRUE(Until({&ana, &bia}, [&] { return anaSeen.reads > 0 && biaSeen.reads > 0; }));

  constexpr int kAddresses = 64;
  std::vector<std::unique_ptr<testing::UdpSocket>> sockets;
  std::vector<std::uint32_t> cookies;
  for (int i = 1; i <= kAddresses; ++i) {
    const std::string ip = "127.0.0." + std::to_string(i + 1);
    sockets.push_back(std::make_unique<testing::UdpSocket>(ip.c_str()));
    ASSERT_TRUE(sockets.back()->ok()) << ip;
    const auto cookie = testing::FetchCookie(*sockets.back(), port, 5s);
    ASSERT_TRUE(cookie.has_value()) << ip;
    cookies.push_back(*cookie);
  }

  std::atomic<bool> flooding{true};
  // Joined on every way out of the test (an assertion that fails returns early).
  std::jthread flood([&] {
    std::uint32_t connect_id = 1;
    auto next = Clock::now();
    for (int i = 0; i < 10000; ++i) {
      const int s = i % kAddresses;
      std::uint32_t cookie = 0;
      switch ((i / kAddresses) % 4) {
        case 0: cookie = 0; break;                                           // none
        case 1: cookie = 0x9E3779B9u * static_cast<std::uint32_t>(i + 1); break;  // made up
        case 2: cookie = cookies[static_cast<std::size_t>(s + 1) % kAddresses]; break;  // another address's
        case 3: cookie = cookies[static_cast<std::size_t>(s)]; break;         // its own, spent again
      }
      sockets[static_cast<std::size_t>(s)]->SendTo(port, testing::ConnectDatagram(connect_id++, cookie));
      next += 1ms;
      std::this_thread::sleep_until(next);
    }
    flooding = false;
  });
  const int anaWrites = anaTruck.writes, biaWrites = biaTruck.writes;
  const int anaReads = anaSeen.reads, biaReads = biaSeen.reads;

  // A second into the flood a real game comes, and gets into the room within 2 s.
  const auto started = Clock::now();
  Until({&ana, &bia}, [&] { return Clock::now() - started > 1s; });
  Game caio(port, "Caio");
  const auto connecting = Clock::now();
  ASSERT_TRUE(caio.mp->Connect());
  ASSERT_TRUE(Until({&ana, &bia, &caio}, [&] { return caio.rec.ready || !caio.rec.disconnected.empty(); }));
  ASSERT_TRUE(caio.rec.ready) << caio.rec.disconnected;
  ASSERT_TRUE(caio.mp->JoinRandomRoom());
  ASSERT_TRUE(Until({&ana, &bia, &caio}, [&] { return caio.rec.joined || caio.rec.joinFailed; }));
  EXPECT_TRUE(caio.rec.joined);
  EXPECT_LT(std::chrono::duration<double>(Clock::now() - connecting).count(), 2.0);
  EXPECT_EQ(caio.mp->RoomName(), "100");

  const auto deadline = Clock::now() + 30s;
  while (flooding && Clock::now() < deadline) {
    for (Game* g : {&ana, &bia, &caio}) g->mp->Poll(Seconds());
    std::this_thread::sleep_for(1ms);
  }
  flood.join();
  const int anaSent = anaTruck.writes - anaWrites, biaSent = biaTruck.writes - biaWrites;
  const auto settle = Clock::now();
  Until({&ana, &bia, &caio}, [&] { return Clock::now() - settle > 500ms; });
  // Each state written during the flood reached the room mate (at least 99.9 % of them).
  ASSERT_GT(anaSent, 80);
  ASSERT_GT(biaSent, 80);
  EXPECT_GE(anaSeen.reads - anaReads, std::ceil(0.999 * anaSent));
  EXPECT_GE(biaSeen.reads - biaReads, std::ceil(0.999 * biaSent));
  ASSERT_EQ(anaSeen.values.size(), 17u);
  anaSeen.values.pop_back();  // the position
  EXPECT_EQ(anaSeen.values, TruckValues("Ana"));

  server.Signal(SIGUSR1);
  ASSERT_TRUE(server.WaitFor("datagrams_out", kDeadline));
  EXPECT_GT(Counter("connects_refused_no_cookie"), 1000);
  EXPECT_GT(Counter("connects_refused_bad_cookie"), 2000);
  EXPECT_GT(Counter("connects_refused_replayed_cookie"), 1000);
  EXPECT_GE(Counter("half_open_timed_out"), 1) << "the connects that spent their cookie never completed";
  // Refusals are logged at most once a second, and an old client's says what it lacks.
  std::size_t lines = 0;
  for (auto at = server.output().find("refused connect from"); at != std::string::npos;
       at = server.output().find("refused connect from", at + 1))
    ++lines;
  EXPECT_GE(lines, 5u);
  EXPECT_LE(lines, 13u);
  EXPECT_NE(server.output().find(" warning refused connect from 127.0.0."), std::string::npos);
  EXPECT_NE(server.output().find("no connect cookie"), std::string::npos);
}


// ---- Several hosts in one process ---------------------------------------------------------------

class TwoHostTest : public ServerProcessTest {
 protected:
  TwoHostTest() {
    args.insert(args.end(), {"--hosts", "2"});
    withLog = true;
  }
  // The second port of the "listening on P1 P2" line.
  int SecondPort() {
    const std::string& out = server.output();
    const auto at = out.find("listening on ");
    if (at == std::string::npos) return -1;
    std::istringstream line(out.substr(at + 13, out.find('\n', at) - at - 13));
    int first = 0, second = -1;
    line >> first >> second;
    return second;
  }
};

TEST_F(TwoHostTest, EachHostHasRoomsOfItsOwnAndRelaysOnItsOwnPort) {
  const int other = SecondPort();
  ASSERT_GT(other, 0);
  ASSERT_NE(other, port);
  Game ana(port, "Ana");
  Game bia(other, "Bia");
  Game caio(other, "Caio");
  GoOnline(ana, "100");
  GoOnline(bia, "100", {&ana});  // no open room on Bia's host: she makes her own "100"
  GoOnline(caio, "200", {&ana, &bia});
  EXPECT_TRUE(Until({&ana, &bia, &caio}, [&] { return bia.mp->Players().size() == 2; })) << "Caio in Bia's room";
  EXPECT_EQ(ana.mp->Players().size(), 1u);
  EXPECT_EQ(caio.mp->RoomName(), "100");

  Props biaTruck, seen;
  biaTruck.values = TruckValues("Bia");
  const NetworkId truck = bia.mp->Instantiate("amarok", {}, {}, 0, {});
  bia.mp->SetObserver(truck, &biaTruck);
  ASSERT_TRUE(Until({&ana, &bia, &caio}, [&] { return !caio.rec.spawns.empty(); }));
  caio.mp->SetObserver(truck, &seen);
  ASSERT_TRUE(Until({&ana, &bia, &caio}, [&] { return seen.reads > 0; }));
  EXPECT_EQ(seen.values, TruckValues("Bia"));
  EXPECT_EQ(ana.rec.spawns.size(), 0u) << "nothing crosses to the other host's rooms";

  server.Signal(SIGUSR1);
  ASSERT_TRUE(server.WaitFor("datagrams_out", kDeadline));
  EXPECT_EQ(Counter("rooms_created"), 2);
  EXPECT_EQ(Counter("peers_connected"), 3);
  // Each host numbers its peers from 1: the log says which host a line is about.
  EXPECT_NE(server.output().find(" info port " + std::to_string(port) + ": connected peer 1 "), std::string::npos);
  EXPECT_NE(server.output().find(" info port " + std::to_string(other) + ": connected peer 2 "), std::string::npos);
}

}  // namespace
}  // namespace pg

// The multiplayer service as the game sees it, over the loopback test network: connection and
// matchmaking callbacks, the player list, networked objects and their state streams.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

#include "support/loopback_test_network.h"
#include "server/room_server.h"

namespace pg::net {
namespace {

// Every callback a client receives, as text, in order.
struct Recorder final : MultiplayerListener, NetworkObjectHost {
  std::vector<std::string> events;
  std::vector<NetworkSpawn> spawns;

  void OnConnectedAndReady() override { events.push_back("ready"); }
  void OnJoinRandomFailed(std::int16_t code, const std::string&) override {
    events.push_back("join-random-failed " + std::to_string(code));
  }
  void OnJoinedRoom() override { events.push_back("joined"); }
  void OnCreateRoomFailed(std::int16_t code, const std::string&) override {
    events.push_back("create-failed " + std::to_string(code));
  }
  void OnDisconnected(const std::string& reason) override { events.push_back("disconnected: " + reason); }
  void OnConnectionInterrupted() override { events.push_back("interrupted"); }
  void OnRoomResumed() override { events.push_back("resumed"); }
  void OnRoomLost() override { events.push_back("room-lost"); }
  void OnNetworkInstantiate(const NetworkSpawn& s) override {
    spawns.push_back(s);
    events.push_back("spawn " + s.resource + " " + std::to_string(s.identity.id) + (s.identity.isMine ? " mine " : " theirs ") +
                     s.identity.ownerNickname);
  }
  void OnNetworkDestroy(NetworkId id) override { events.push_back("destroy " + std::to_string(id)); }

  std::vector<std::string> Take() { return std::exchange(events, {}); }
};

// A truck's streamed properties, written and read in the game's order.
struct TruckProps final : StateObserver {
  float colour[10] = {};
  float altura = 0;
  std::int32_t som = 0, wheel = 0, decal = 0;
  float size = 0;
  std::optional<std::string> name;
  int writes = 0, reads = 0;
  bool lastFailed = false;
  bool textForSom = false;  // a faulty writer: sends the sound option as text

  void OnStateStream(StateStream& s) override {
    if (s.IsWriting()) {
      ++writes;
      for (float c : colour) s.WriteFloat(c);
      s.WriteFloat(altura);
      if (textForSom) s.WriteText(std::to_string(som));
      else s.WriteInt(som);
      s.WriteInt(wheel);
      s.WriteFloat(size);
      s.WriteInt(decal);
      if (name) s.WriteText(*name);
      else s.WriteNull();
      return;
    }
    ++reads;
    for (float& c : colour) s.ReadFloat(c);
    s.ReadFloat(altura);
    s.ReadInt(som);
    s.ReadInt(wheel);
    s.ReadFloat(size);
    s.ReadInt(decal);
    s.ReadText(name);
    lastFailed = s.Failed();
  }
};

TruckProps Customised(const std::string& owner) {
  TruckProps p;
  for (int i = 0; i < 10; ++i) p.colour[i] = 0.05f * static_cast<float>(i + 1);
  p.altura = 0.3f;
  p.som = 2;
  p.wheel = 4;
  p.size = 1.25f;
  p.decal = 6;
  p.name = owner;
  return p;
}

struct Player {
  ClientSession* mp = nullptr;
  Recorder rec;
  std::vector<std::string> log;
};

class LoopbackTest : public ::testing::Test {
 protected:
  Player& AddPlayer(const std::string& nickname) {
    auto p = std::make_unique<Player>();
    SessionOptions o;
    o.log = [raw = p.get()](std::string_view l) { raw->log.emplace_back(l); };
    p->mp = &net.AddClient(o);
    p->mp->AddListener(&p->rec);
    p->mp->SetObjectHost(&p->rec);
    if (!nickname.empty()) p->mp->SetNickname(nickname);
    players.push_back(std::move(p));
    return *players.back();
  }
  // Frames of 1/60 s for every client.
  void Run(double seconds) {
    const int frames = static_cast<int>(seconds * 60 + 0.5);
    for (int f = 0; f < frames; ++f) {
      now += 1.0 / 60;
      for (auto& p : players) p->mp->Poll(now);
    }
  }
  // Connects and joins a random room, creating `room` when none is open.
  void GoOnline(Player& p, const std::string& room) {
    ASSERT_TRUE(p.mp->Connect());
    Run(0.05);
    ASSERT_TRUE(p.mp->JoinRandomRoom());
    Run(0.05);
    if (p.mp->State() != ConnectionState::kInRoom) {
      ASSERT_TRUE(p.mp->CreateRoom(room, RoomOptions{true, true, 4}));
      Run(0.05);
    }
    ASSERT_EQ(p.mp->State(), ConnectionState::kInRoom);
    p.rec.Take();
  }
  static std::vector<std::string> Names(const std::vector<NetPlayer>& list) {
    std::vector<std::string> out;
    for (const NetPlayer& p : list) out.push_back(p.nickname + (p.isLocal ? "*" : ""));
    return out;
  }

  // A lost player leaves at once here (no grace), unless a fixture asks for the server's own limits.
  static server::Limits NoResumes() {
    server::Limits l;
    l.resumeGraceMs = 0;
    return l;
  }
  explicit LoopbackTest(server::Limits limits = NoResumes()) : net{server::RoomServer::Factory(limits)} {}
  LoopbackTestNetwork net;
  std::vector<std::unique_ptr<Player>> players;
  double now = 0;
};

TEST_F(LoopbackTest, CallbacksComeOnlyInsidePollInTheOrderOfTheConnectionSequence) {
  Player& ana = AddPlayer("Ana");
  EXPECT_EQ(ana.mp->State(), ConnectionState::kDisconnected);
  ASSERT_TRUE(ana.mp->Connect());
  EXPECT_FALSE(ana.mp->Connect());  // already connecting
  EXPECT_TRUE(ana.rec.events.empty());
  Run(0.05);  // a few frames: the loopback answers one round trip a frame
  EXPECT_EQ(ana.rec.Take(), std::vector<std::string>{"ready"});

  ASSERT_TRUE(ana.mp->JoinRandomRoom());
  EXPECT_FALSE(ana.mp->JoinRandomRoom());  // one request at a time
  net.Pump();                              // the server has answered; the client has not polled
  EXPECT_TRUE(ana.rec.events.empty());
  Run(0.05);
  EXPECT_EQ(ana.rec.Take(), std::vector<std::string>{"join-random-failed " + std::to_string(netcode::kNoRoomFound)});

  ASSERT_TRUE(ana.mp->CreateRoom("512", RoomOptions{true, true, 4}));
  net.Pump();
  EXPECT_TRUE(ana.rec.events.empty());
  EXPECT_EQ(ana.mp->State(), ConnectionState::kJoining);
  Run(0.05);
  EXPECT_EQ(ana.rec.Take(), std::vector<std::string>{"joined"});
  EXPECT_EQ(ana.mp->RoomName(), "512");
  EXPECT_EQ(Names(ana.mp->Players()), std::vector<std::string>{"Ana*"});
}

TEST_F(LoopbackTest, TakenRoomNameIsACreateFailure) {
  Player& ana = AddPlayer("Ana");
  Player& bia = AddPlayer("Bia");
  GoOnline(ana, "300");
  ASSERT_TRUE(bia.mp->Connect());
  Run(0.05);
  ASSERT_TRUE(bia.mp->CreateRoom("300", RoomOptions{true, true, 4}));
  Run(0.05);
  EXPECT_EQ(bia.rec.Take(), (std::vector<std::string>{"ready", "create-failed " + std::to_string(netcode::kRoomNameInUse)}));
  EXPECT_EQ(bia.mp->State(), ConnectionState::kConnectedAndReady);
}

TEST_F(LoopbackTest, FourPlayersShareOneRoomInJoinOrderAndAFifthIsTurnedAway) {
  for (const char* n : {"Ana", "Bia", "Caio", "Duda", "Eva"}) AddPlayer(n);
  for (int i = 0; i < 4; ++i) GoOnline(*players[static_cast<std::size_t>(i)], "100");
  const std::vector<std::string> order = {"Ana", "Bia", "Caio", "Duda"};
  for (int i = 0; i < 4; ++i) {
    std::vector<std::string> want = order;
    want[static_cast<std::size_t>(i)] += "*";
    EXPECT_EQ(Names(players[static_cast<std::size_t>(i)]->mp->Players()), want);
    EXPECT_EQ(players[static_cast<std::size_t>(i)]->mp->RoomName(), "100");
  }
  Player& eva = *players[4];
  ASSERT_TRUE(eva.mp->Connect());
  Run(0.05);
  ASSERT_TRUE(eva.mp->JoinRandomRoom());
  Run(0.05);
  EXPECT_EQ(eva.rec.Take(), (std::vector<std::string>{"ready", "join-random-failed " + std::to_string(netcode::kNoRoomFound)}));
}

TEST_F(LoopbackTest, InstantiateBuildsTheObjectOnEveryClientAlsoOnLateJoiners) {
  Player& ana = AddPlayer("Ana");
  Player& bia = AddPlayer("Bia");
  Player& caio = AddPlayer("Caio");
  GoOnline(ana, "100");
  GoOnline(bia, "100");

  const NetVector at{10, 0.5f, -3};
  const NetRotation turn{0, 0.7071f, 0, 0.7071f};
  const NetworkId truck = ana.mp->Instantiate("saveiro", at, turn, 0, {});
  ASSERT_NE(truck, kNoNetworkId);
  // The owner has its copy when Instantiate returns.
  EXPECT_EQ(ana.rec.Take(), std::vector<std::string>{"spawn saveiro " + std::to_string(truck) + " mine Ana"});
  EXPECT_TRUE(bia.rec.events.empty());
  Run(0.05);
  EXPECT_EQ(bia.rec.Take(), std::vector<std::string>{"spawn saveiro " + std::to_string(truck) + " theirs Ana"});
  EXPECT_EQ(bia.rec.spawns.back().position, at);
  EXPECT_EQ(bia.rec.spawns.back().rotation, turn);

  const NetworkId other = bia.mp->Instantiate("hilux", {}, {}, 3, {std::int32_t{7}, std::string("x")});
  Run(0.05);
  EXPECT_EQ(ana.rec.Take(), std::vector<std::string>{"spawn hilux " + std::to_string(other) + " theirs Bia"});
  EXPECT_EQ(ana.rec.spawns.back().group, 3);
  EXPECT_EQ(ana.rec.spawns.back().data, (std::vector<NetValue>{std::int32_t{7}, std::string("x")}));

  // A late joiner receives every live object, in creation order.
  GoOnline(caio, "100");
  ASSERT_EQ(caio.rec.spawns.size(), 2u);
  EXPECT_EQ(caio.rec.spawns[0].identity.id, truck);
  EXPECT_EQ(caio.rec.spawns[1].identity.id, other);

  const auto id = caio.mp->Identity(truck);
  ASSERT_TRUE(id.has_value());
  EXPECT_FALSE(id->isMine);
  EXPECT_EQ(id->ownerNickname, "Ana");
  EXPECT_TRUE(ana.mp->Identity(truck)->isMine);
  EXPECT_FALSE(ana.mp->Identity(999999).has_value());
  ASSERT_EQ(bia.mp->Objects().size(), 2u);
  EXPECT_EQ(bia.mp->Objects()[0].id, truck);
}

TEST_F(LoopbackTest, InstantiateOutsideARoomBuildsNothing) {
  Player& ana = AddPlayer("Ana");
  EXPECT_EQ(ana.mp->Instantiate("saveiro", {}, {}, 0, {}), kNoNetworkId);
  ASSERT_TRUE(ana.mp->Connect());
  Run(0.05);
  EXPECT_EQ(ana.mp->Instantiate("saveiro", {}, {}, 0, {}), kNoNetworkId);
  EXPECT_EQ(ana.rec.spawns.size(), 0u);
}

TEST_F(LoopbackTest, TheStateStreamCarriesSixteenValuesFromOwnerToOthers) {
  Player& ana = AddPlayer("Ana");
  Player& bia = AddPlayer("Bia");
  GoOnline(ana, "100");
  GoOnline(bia, "100");
  TruckProps mine = Customised("Ana");
  TruckProps theirs;  // template values: all zero
  const NetworkId truck = ana.mp->Instantiate("amarok", {}, {}, 0, {});
  ana.mp->SetObserver(truck, &mine);
  Run(0.05);
  bia.mp->SetObserver(truck, &theirs);
  Run(1.0);

  EXPECT_GE(mine.writes, 9);
  EXPECT_GT(theirs.reads, 0);
  EXPECT_FALSE(theirs.lastFailed);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(theirs.colour[i], mine.colour[i]) << "colour " << i;
  EXPECT_EQ(theirs.altura, mine.altura);
  EXPECT_EQ(theirs.som, mine.som);
  EXPECT_EQ(theirs.wheel, mine.wheel);
  EXPECT_EQ(theirs.size, mine.size);
  EXPECT_EQ(theirs.decal, mine.decal);
  EXPECT_EQ(theirs.name, "Ana");
  EXPECT_EQ(theirs.writes, 0);  // the reader never writes
  EXPECT_EQ(mine.reads, 0);     // the owner never reads its own state

  // With no observer nothing is written.
  ana.mp->SetObserver(truck, nullptr);
  const int writes = mine.writes;
  Run(0.5);
  EXPECT_EQ(mine.writes, writes);
}

TEST_F(LoopbackTest, AnInvalidTypeStopsTheReadMidMessage) {
  Player& ana = AddPlayer("Ana");
  Player& bia = AddPlayer("Bia");
  GoOnline(ana, "100");
  GoOnline(bia, "100");
  TruckProps mine = Customised("Ana");
  mine.textForSom = true;
  TruckProps theirs;
  theirs.name = "kept";
  const NetworkId truck = ana.mp->Instantiate("saveiro", {}, {}, 0, {});
  ana.mp->SetObserver(truck, &mine);
  Run(0.05);
  bia.mp->SetObserver(truck, &theirs);
  Run(2.5);  // an unchanged state travels whole once a second

  ASSERT_GT(theirs.reads, 1);
  EXPECT_TRUE(theirs.lastFailed);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(theirs.colour[i], mine.colour[i]);
  EXPECT_EQ(theirs.altura, mine.altura);  // value 11, before the bad one
  EXPECT_EQ(theirs.som, 0);               // value 12 and after keep their old values
  EXPECT_EQ(theirs.wheel, 0);
  EXPECT_EQ(theirs.size, 0.0f);
  EXPECT_EQ(theirs.decal, 0);
  EXPECT_EQ(theirs.name, "kept");
  // Logged once for the object, not at every message.
  int failures = 0;
  for (const std::string& l : bia.log) failures += l.find("value 12: expected int32, got text") != std::string::npos;
  EXPECT_EQ(failures, 1);
}

// Three players with a truck each; Bia goes, by Disconnect() or by a lost connection.
class LeavingTest : public LoopbackTest {
 protected:
  void Check(bool timed_out) {
    Player& ana = AddPlayer("Ana");
    Player& bia = AddPlayer("Bia");
    Player& caio = AddPlayer("Caio");
    GoOnline(ana, "100");
    GoOnline(bia, "100");
    GoOnline(caio, "100");
    const NetworkId a = ana.mp->Instantiate("saveiro", {}, {}, 0, {});
    const NetworkId b = bia.mp->Instantiate("hilux", {}, {}, 0, {});
    const NetworkId c = caio.mp->Instantiate("amarok", {}, {}, 0, {});
    Run(0.05);
    for (Player* p : {&ana, &bia, &caio}) p->rec.Take();

    if (timed_out) net.DropClient(*bia.mp);
    else bia.mp->Disconnect();
    Run(0.05);

    for (Player* p : {&ana, &caio}) {
      EXPECT_EQ(p->rec.Take(), std::vector<std::string>{"destroy " + std::to_string(b)});
      ASSERT_EQ(p->mp->Objects().size(), 2u);
    }
    EXPECT_EQ(Names(ana.mp->Players()), (std::vector<std::string>{"Ana*", "Caio"}));
    EXPECT_EQ(Names(caio.mp->Players()), (std::vector<std::string>{"Ana", "Caio*"}));
    if (timed_out) {
      // The lost client loses the others' trucks; its own stays with the game.
      EXPECT_EQ(bia.rec.Take(), (std::vector<std::string>{"destroy " + std::to_string(a), "destroy " + std::to_string(c),
                                                          "disconnected: timed out"}));
    } else {
      EXPECT_TRUE(bia.rec.events.empty());  // no callback follows Disconnect()
    }
    EXPECT_EQ(bia.mp->State(), ConnectionState::kDisconnected);
    EXPECT_TRUE(bia.mp->Players().empty());

    // The freed place goes to the next player, who gets the two trucks that are left.
    Player& duda = AddPlayer("Duda");
    GoOnline(duda, "unused");
    EXPECT_EQ(duda.mp->RoomName(), "100");
    ASSERT_EQ(duda.rec.spawns.size(), 2u);
    EXPECT_EQ(duda.rec.spawns[0].identity.id, a);
    EXPECT_EQ(duda.rec.spawns[1].identity.id, c);
    EXPECT_EQ(Names(duda.mp->Players()), (std::vector<std::string>{"Ana", "Caio", "Duda*"}));
  }
};

TEST_F(LeavingTest, DisconnectTakesTheTruckFromEveryOtherClient) { Check(false); }
TEST_F(LeavingTest, ATimedOutPlayersTruckGoesFromEveryOtherClient) { Check(true); }

TEST_F(LoopbackTest, AMessageOverTheServersCapIsNeverSent) {
  Player& ana = AddPlayer("Ana");
  Player& bia = AddPlayer("Bia");
  GoOnline(ana, "100");
  GoOnline(bia, "100");
  std::vector<NetValue> big(40, NetValue(std::string(40, 'x')));  // about 1.7 kB, over the 1 kB cap
  EXPECT_EQ(ana.mp->Instantiate("saveiro", {}, {}, 0, big), kNoNetworkId);
  EXPECT_TRUE(ana.rec.spawns.empty());
  // A very long nickname travels cut, and costs nobody the connection.
  ana.mp->SetNickname(std::string(5000, 'n'));
  Run(0.1);
  EXPECT_EQ(ana.mp->State(), ConnectionState::kInRoom);
  EXPECT_EQ(bia.mp->Players().at(0).nickname, std::string(64, 'n'));
  EXPECT_TRUE(bia.rec.spawns.empty());
}

TEST_F(LoopbackTest, AListenerMayRemoveItselfFromInsideACallback) {
  Player& ana = AddPlayer("Ana");
  struct Once final : MultiplayerListener {
    Multiplayer* mp = nullptr;
    int calls = 0;
    void OnConnectedAndReady() override {
      ++calls;
      mp->RemoveListener(this);
    }
  } once;
  once.mp = ana.mp;
  ana.mp->RemoveListener(&ana.rec);
  ana.mp->AddListener(&once);
  ana.mp->AddListener(&ana.rec);  // after the one that goes
  ASSERT_TRUE(ana.mp->Connect());
  Run(0.05);
  ana.mp->Disconnect();
  ASSERT_TRUE(ana.mp->Connect());
  Run(0.05);
  EXPECT_EQ(once.calls, 1);
  EXPECT_EQ(ana.rec.Take(), (std::vector<std::string>{"ready", "ready"}));
}

// The server's own limits: a lost player's place waits for it.
class ResumeTest : public LoopbackTest {
 protected:
  ResumeTest() : LoopbackTest(server::Limits{}) {}
};

TEST_F(ResumeTest, ADroppedClientComesBackToItsPlaceWithNothingSpawnedOrDestroyed) {
  Player& ana = AddPlayer("Ana");
  Player& bia = AddPlayer("Bia");
  GoOnline(ana, "100");
  GoOnline(bia, "100");
  const NetworkId a = ana.mp->Instantiate("saveiro", {}, {}, 0, {});
  const NetworkId b = bia.mp->Instantiate("hilux", {}, {}, 0, {});
  Run(0.05);
  for (Player* p : {&ana, &bia}) p->rec.Take();
  ASSERT_TRUE(bia.mp->Reconnect().hasToken);

  net.DropClient(*bia.mp);
  Run(0.05);
  EXPECT_EQ(bia.mp->State(), ConnectionState::kReconnecting);
  EXPECT_EQ(bia.rec.Take(), std::vector<std::string>{"interrupted"});
  EXPECT_EQ(bia.mp->Objects().size(), 2u);  // the room as it was, Ana's truck too
  ASSERT_EQ(ana.mp->Players().size(), 2u);
  EXPECT_TRUE(ana.mp->Players()[1].lost);
  EXPECT_TRUE(ana.rec.Take().empty());  // no destroy: the truck stands

  Run(0.5);  // the first attempt goes after 0.25 s
  EXPECT_EQ(bia.mp->State(), ConnectionState::kInRoom);
  EXPECT_EQ(bia.rec.Take(), std::vector<std::string>{"resumed"});
  EXPECT_EQ(bia.mp->LocalActor(), 2u);
  ASSERT_EQ(bia.mp->Objects().size(), 2u);
  for (const NetworkIdentity& o : bia.mp->Objects()) {
    EXPECT_TRUE(o.id == a || o.id == b) << o.id;
    EXPECT_EQ(o.isMine, o.id == b);
  }
  EXPECT_EQ(bia.mp->Reconnect().resumes, 1);
  EXPECT_TRUE(bia.mp->Reconnect().hasToken);  // a new one for the next drop
  EXPECT_FALSE(ana.mp->Players()[1].lost);
  EXPECT_TRUE(ana.rec.Take().empty());
  // And it streams again to Ana.
  TruckProps sent = Customised("Bia"), got;
  bia.mp->SetObserver(b, &sent);
  ana.mp->SetObserver(b, &got);
  Run(0.3);
  EXPECT_GT(got.reads, 0);
}

TEST_F(ResumeTest, AServerThatNeverAnswersIsGivenUpAfterAMinuteAsALostRoom) {
  Player& ana = AddPlayer("Ana");
  GoOnline(ana, "100");
  ana.mp->Instantiate("saveiro", {}, {}, 0, {});
  Run(0.05);
  ana.rec.Take();
  net.SetLoss(Channel::kReliable, [](ByteView) { return true; });  // no hello gets through
  net.DropClient(*ana.mp);
  Run(30);
  EXPECT_EQ(ana.mp->State(), ConnectionState::kReconnecting);
  Run(45);
  EXPECT_EQ(ana.mp->State(), ConnectionState::kDisconnected);
  const auto events = ana.rec.Take();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0], "interrupted");
  EXPECT_EQ(events[1].rfind("disconnected: ", 0), 0u);
  EXPECT_GE(ana.mp->Reconnect().attempts, 5);  // 0.25, 0.5, 1, 2 s apart, then every 2 s, each 10 s long
}


// ---- The compact state stream ---------------------------------------------------------------------

// A truck as it streams: its sixteen values in the game's order, then its pose. The owner
// records every state it wrote; a receiver every state it read.
struct StreamingTruck final : StateObserver {
  std::vector<NetValue> values = {0.8f, 0.1f, 0.1f, 0.2f, 0.2f, 0.2f, 0.5f, 0.5f, 0.6f, 0.4f, -0.18f,
                                  std::int32_t{3}, std::int32_t{2}, 1.3f, std::int32_t{5}, std::string("Ana")};
  NetVector position{120.5f, 0.42f, -40.25f};
  NetRotation rotation{0, 0.1494f, 0, 0.98878f};
  float speed = 0;
  std::vector<std::vector<NetValue>> written, read;
  double firstReadAt = -1;
  double* clock = nullptr;
  bool failed = false;

  void OnStateStream(StateStream& s) override {
    if (s.IsWriting()) {
      for (const NetValue& v : values) s.Write(v);
      s.WriteVector(position);
      s.WriteRotation(rotation);
      s.WriteTenths(speed);
      written.push_back(values);
      return;
    }
    std::vector<NetValue> got(values.size());
    for (NetValue& v : got) s.Read(v);
    s.ReadVector(position);
    s.ReadRotation(rotation);
    s.ReadFloat(speed);
    failed = failed || s.Failed();
    if (read.empty() && clock) firstReadAt = *clock;
    read.push_back(std::move(got));
  }
};

// Each case streams Ana's truck for three seconds, a state every 0.1 s, changing it as the case
// says and losing what the case loses on the way to the server. Whatever happens, every state
// the receiver reads has exactly the sixteen values of a state Ana wrote (a delta is never read
// against the wrong full state), and the last one read is the last one written.
TEST_F(LoopbackTest, EveryStateReadHasTheOwnersSixteenValues) {
  struct Case {
    const char* what;
    std::function<void(StreamingTruck&, int tick)> change;
    std::function<bool(ByteView, int& count)> lose;  // a state message of Ana's that is lost
    bool lateJoiner = false;
    int maxStateMessages = -1;  // of Ana's, over the run; -1: no bound
  };
  const auto type = [](ByteView b) { return static_cast<MsgType>(b.empty() ? 0 : b[0]); };
  const Case cases[] = {
      // A parked truck: only the full states travel, one a second.
      {"unchanged", [](StreamingTruck&, int) {}, {}, false, 4},
      {"pose only",
       [](StreamingTruck& t, int tick) {
         t.position.x += 1.7f;
         t.position.z -= 0.35f * static_cast<float>(tick % 3);
         const double yaw = 0.3 + 0.02 * tick;
         t.rotation = NetRotation{0, static_cast<float>(std::sin(yaw / 2)), 0, static_cast<float>(std::cos(yaw / 2))};
         t.speed = 61.2f + static_cast<float>(tick % 5);
       },
       {}},
      {"one colour", [](StreamingTruck& t, int tick) { if (tick == 5) t.values[3] = 0.77f; }, {}},
      {"the name", [](StreamingTruck& t, int tick) { if (tick == 12) t.values[15] = std::string("Ana Paula"); }, {}},
      {"a late joiner", [](StreamingTruck& t, int tick) { if (tick == 4) t.values[11] = std::int32_t{1}; }, {}, true},
      {"a lost delta",
       [](StreamingTruck& t, int tick) {
         t.position.x += 1.7f;
         if (tick == 7) t.values[0] = 0.33f;
       },
       [&](ByteView b, int& n) { return type(b) == MsgType::kStateDelta && ++n % 3 == 0; }},
      {"a lost full state",
       [](StreamingTruck& t, int tick) {
         t.position.x += 1.7f;
         if (tick == 9) t.values[8] = 0.91f;
       },
       [&](ByteView b, int& n) { return type(b) == MsgType::kStateFull && ++n == 2; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LoopbackTestNetwork network{server::RoomServer::Factory()};
    int lost = 0, stateMessages = 0;
    network.SetLoss(Channel::kState, [&](ByteView b) {
      ++stateMessages;
      return c.lose && c.lose(b, lost);
    });
    // A game builds another player's truck, and gives it its observer, as the truck comes.
    struct Spawner final : NetworkObjectHost {
      ClientSession* mp = nullptr;
      StateObserver* observer = nullptr;
      void OnNetworkInstantiate(const NetworkSpawn& s) override {
        if (!s.identity.isMine) mp->SetObserver(s.identity.id, observer);
      }
      void OnNetworkDestroy(NetworkId) override {}
    };
    auto online = [&](const std::string& name, StateObserver* observer) {
      ClientSession& mp = network.AddClient();
      auto host = std::make_unique<Spawner>();
      host->mp = &mp;
      host->observer = observer;
      mp.SetObjectHost(host.get());
      mp.SetNickname(name);
      mp.Connect();
      return std::make_pair(&mp, std::move(host));
    };
    double t = 0;
    std::vector<ClientSession*> polled;
    auto run = [&](double seconds) {
      for (const double until = t + seconds; t < until - 1e-9;) {
        t += 1.0 / 60;
        for (ClientSession* mp : polled) mp->Poll(t);
      }
    };
    StreamingTruck mine, theirs, late;
    theirs.clock = late.clock = &t;
    auto [ana, anaHost] = online("Ana", nullptr);
    auto [bia, biaHost] = online("Bia", &theirs);
    polled = {ana, bia};
    run(0.05);
    ASSERT_TRUE(ana->CreateRoom("100", RoomOptions{true, true, 4}));
    ASSERT_TRUE(bia->JoinRandomRoom());
    run(0.05);
    ASSERT_EQ(bia->State(), ConnectionState::kInRoom);

    const NetworkId truck = ana->Instantiate("saveiro", {}, {}, 0, {});
    ana->SetObserver(truck, &mine);
    stateMessages = 0;
    ClientSession* caio = nullptr;
    std::unique_ptr<Spawner> caioHost;
    double joinedAt = 0;
    for (int tick = 0; tick < 30; ++tick) {
      c.change(mine, tick);
      if (c.lateJoiner && tick == 14) {
        auto g = online("Caio", &late);
        caio = g.first;
        caioHost = std::move(g.second);
        polled.push_back(caio);
        run(0.02);
        ASSERT_TRUE(caio->JoinRandomRoom());
        joinedAt = t;
        run(0.02);
        ASSERT_EQ(caio->State(), ConnectionState::kInRoom);
      }
      run(0.1);
    }
    run(0.3);  // what is on its way arrives

    std::vector<StreamingTruck*> receivers = {&theirs};
    if (caio) receivers.push_back(&late);
    for (StreamingTruck* r : receivers) {
      ASSERT_FALSE(r->read.empty());
      EXPECT_FALSE(r->failed);
      for (const auto& got : r->read)
        EXPECT_NE(std::find(mine.written.begin(), mine.written.end(), got), mine.written.end())
            << "a state read that Ana never wrote";
      EXPECT_EQ(r->read.back(), mine.values);
      EXPECT_NEAR(r->position.x, mine.position.x, 0.001);
      EXPECT_NEAR(r->position.z, mine.position.z, 0.001);
      EXPECT_NEAR(r->rotation.y, mine.rotation.y, 0.001);
      EXPECT_NEAR(r->speed, mine.speed, 0.05);
    }
    // A late joiner has the truck's state at once, not at the next full state.
    if (caio) {
      EXPECT_LT(late.firstReadAt - joinedAt, 0.2);
    }
    if (c.maxStateMessages >= 0) {
      EXPECT_LE(stateMessages, c.maxStateMessages);
    }
  }
}


// A client session whose server is the test: the session gets the messages the test queues, and
// the test sees what the session sends.
class ScriptedServer final : public ClientSession {
 public:
  ScriptedServer() : ClientSession(SessionOptions{}) {}
  void Queue(const Message& m) { inbox_.push_back(Encode(m)); }
  void Queue(Bytes b) { inbox_.push_back(std::move(b)); }
  std::vector<Message> sent;

 protected:
  bool LinkOpen(std::string&) override { return opening_ = true; }
  void LinkSend(Channel, ByteView bytes) override { sent.push_back(Decode(bytes).message); }
  void LinkClose() override {}
  void LinkPump() override {
    if (std::exchange(opening_, false)) LinkOpened();
    for (const Bytes& b : inbox_) LinkReceived(b);
    inbox_.clear();
  }

 private:
  bool opening_ = false;
  std::vector<Bytes> inbox_;
};

TEST(StateStreamReceiver, ADeltaIsReadOnlyAgainstItsOwnFullStateAndAMissingOneIsAskedFor) {
  ScriptedServer bia;
  Recorder rec;
  bia.SetObjectHost(&rec);
  bia.SetNickname("Bia");
  double t = 0;
  bia.Connect();
  bia.Poll(t);
  bia.Queue(Welcome{kProtocolVersion, 1024});
  bia.Poll(t += 0.02);
  ASSERT_TRUE(bia.JoinRandomRoom());
  Instantiate truck;
  truck.id = 1001;
  truck.owner = 1;
  truck.resource = "saveiro";
  bia.Queue(JoinedRoom{"100", 2, 4, {{1, "Ana"}, {2, "Bia"}}});
  bia.Queue(truck);
  bia.Poll(t += 0.02);
  ASSERT_EQ(bia.State(), ConnectionState::kInRoom);
  StreamingTruck seen;
  bia.SetObserver(1001, &seen);

  StreamingTruck ana;
  auto quantised = [](const StreamingTruck& truck) {
    std::vector<StateValue> q;
    for (const NetValue& v : truck.values) q.push_back(Quantise(v));
    q.push_back(Quantise(truck.position));
    q.push_back(Quantise(truck.rotation));
    q.push_back(Quantise(truck.speed, true));
    return q;
  };
  auto delta = [](std::uint8_t seq, const std::vector<StateValue>& base, const std::vector<StateValue>& now) {
    Writer w;
    WriteDelta(w, base, now);
    return StateDelta{1001, seq, w.Take()};
  };
  auto requests = [&] {
    int n = 0;
    for (const Message& m : std::exchange(bia.sent, {}))
      if (const auto* r = std::get_if<StateRequest>(&m)) n += r->id == 1001;
    return n;
  };
  const auto one = quantised(ana);
  bia.Queue(StateFull{1001, 1, one, WireError::kNone});
  bia.Poll(t += 0.1);
  ASSERT_EQ(seen.read.size(), 1u);
  EXPECT_EQ(seen.read.back(), ana.values);

  // A delta against full state 2, which never came: not read, and the server is asked for it.
  StreamingTruck painted = ana;
  painted.values[2] = 0.95f;
  bia.Queue(delta(2, one, quantised(painted)));
  bia.Poll(t += 0.1);
  EXPECT_EQ(seen.read.size(), 1u);
  EXPECT_EQ(requests(), 1);

  // Full state 2 arrives; its deltas are read against it.
  const auto two = quantised(painted);
  bia.Queue(StateFull{1001, 2, two, WireError::kNone});
  StreamingTruck renamed = painted;
  renamed.values[15] = std::string("Ana Paula");
  renamed.position.x += 3;
  bia.Queue(delta(2, two, quantised(renamed)));
  bia.Poll(t += 0.1);
  ASSERT_EQ(seen.read.size(), 3u);
  EXPECT_EQ(seen.read[1], painted.values);
  EXPECT_EQ(seen.read[2], renamed.values);
  EXPECT_NEAR(seen.position.x, renamed.position.x, 0.001);
  EXPECT_EQ(requests(), 0);

  // A full state held longer than kBaseLifetime is no base any more.
  bia.Poll(t += kBaseLifetime + 0.5);
  bia.Queue(delta(2, two, quantised(ana)));
  bia.Poll(t += 0.1);
  EXPECT_EQ(seen.read.size(), 3u);
  EXPECT_EQ(requests(), 1);
  EXPECT_FALSE(seen.failed);
}

TEST(StatePace, MovesTheNextStatesOntoTheRoomsBeatAndKeepsTheRhythmFromThere) {
  struct Moving final : StateObserver {  // a value that changes at every write: every state goes out
    float x = 0;
    void OnStateStream(StateStream& s) override {
      if (s.IsWriting()) s.WriteFloat(x += 1.0f);
    }
  } truck;
  ScriptedServer ana;
  double t = 0;
  ana.Connect();
  ana.Poll(t);
  ana.Queue(Welcome{kProtocolVersion, 1024});
  ana.Queue(StatePace{20});  // outside a room: nothing to move
  ana.Poll(t += 0.001);
  ASSERT_TRUE(ana.JoinRandomRoom());
  ana.Queue(JoinedRoom{"100", 1, 4, {{1, "Ana"}}});
  ana.Poll(t += 0.001);
  ASSERT_EQ(ana.State(), ConnectionState::kInRoom);
  ana.SetObserver(ana.Instantiate("saveiro", {}, {}, 0, {}), &truck);

  // Polled every millisecond; the server says "30 ms later" after the third state and "40 ms
  // earlier" after the sixth.
  std::vector<double> writes;
  std::size_t pacedAt = 0;
  for (int ms = 0; ms < 900; ++ms) {
    ana.Poll(t += 0.001);
    for (const Message& m : std::exchange(ana.sent, {}))
      if (std::holds_alternative<StateFull>(m) || std::holds_alternative<StateDelta>(m)) writes.push_back(t);
    if ((writes.size() == 3 || writes.size() == 6) && pacedAt != writes.size()) {
      pacedAt = writes.size();
      ana.Queue(StatePace{static_cast<std::int16_t>(writes.size() == 3 ? 30 : -40)});
    }
  }
  ASSERT_GE(writes.size(), 9u);
  const std::vector<double> want = {0, 0.1, 0.2, 0.33, 0.43, 0.53, 0.59, 0.69, 0.79};
  for (std::size_t i = 0; i < want.size(); ++i)
    EXPECT_NEAR(writes[i] - writes[0], want[i], 0.0015) << "state " << i;
}

}  // namespace
}  // namespace pg::net

// The room server's rules, driven through its transport seam with raw protocol messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <random>

#include "server/room_server.h"

namespace pg::server {
namespace {

using net::Channel;
using net::DisconnectCode;
using net::Message;
using net::PeerId;

// Records what the server sends and whom it disconnects.
class FakeTransport final : public net::ServerTransport {
 public:
  // The channel is kept next to the bytes because the relay tests check both: a state or voice
  // must go on over the channel it came by, with its bytes unchanged.
  struct Sent {
    Channel channel;
    net::Bytes bytes;
  };
  // Copies the bytes out of the view, so a test can compare them long after the server's buffer is
  // gone. Messages pile up per peer in sending order until Take() clears them.
  void Send(PeerId peer, Channel channel, net::ByteView bytes) override {
    sent[peer].push_back({channel, net::Bytes(bytes.begin(), bytes.end())});
  }
  // Only notes the code: it does not call OnPeerGone back, so whatever the server does to a kicked
  // peer's room is its own doing. Ask kicked.count() before kicked[peer], since the index operator
  // puts an entry in the map for a peer that was never kicked.
  void Disconnect(PeerId peer, DisconnectCode code) override { kicked[peer] = code; }
  // A peer without an entry counts as heard from just now (0 ms), so a test that sets nothing in
  // `quiet` never sees a player lost through silence.
  std::uint64_t QuietMs(PeerId peer) const override {
    auto it = quiet.find(peer);
    return it == quiet.end() ? 0 : it->second;
  }

  std::map<PeerId, std::uint64_t> quiet;  // what QuietMs says
  std::map<PeerId, std::vector<Sent>> sent;
  std::map<PeerId, DisconnectCode> kicked;
};

// Drives one server in made-up time. Calls are synchronous, so the server's answers are in
// `transport` once Send() returns, and no time passes unless a test moves `now` and, for timed
// rules, calls server.Tick(now).
class RoomServerTest : public ::testing::Test {
 protected:
  // The server is given the transport and a callback that writes to `log`, so both must be
  // declared before `server`: members are built in declaration order and destroyed in reverse.
  explicit RoomServerTest(Limits limits = {}) : server(transport, limits, [this](std::string_view l) { log.emplace_back(l); }) {}

  // Ids start at 1 and go up by one for each connection of a test. The log test counts on its
  // first peer being "peer 1" at the address "test".
  PeerId Connect() {
    const PeerId id = next++;
    server.OnPeerConnected(id, "test", now);
    return id;
  }
  // A peer that said hello (and its nickname); its welcome is taken.
  PeerId Greet(const std::string& nickname = "") {
    // Of<Welcome>() empties the whole queue, so a greeted peer starts clean. Without a nickname
    // just one message is sent, which matters to the tests that count tokens of the rate limit.
    const PeerId id = Connect();
    Send(id, net::Hello{net::kProtocolVersion});
    if (!nickname.empty()) Send(id, net::SetNickname{nickname});
    EXPECT_EQ(Of<net::Welcome>(id).size(), 1u);
    return id;
  }
  PeerId Creator(const std::string& room, const std::string& nickname = "", bool visible = true, bool open = true,
                 std::uint8_t max = 4) {
    // Checks that the room was made and throws away everything the creator was sent up to then. As
    // long as the creator stays alone in it, the room's first player is actor 1.
    const PeerId id = Greet(nickname);
    Send(id, net::CreateRoom{room, visible, open, max});
    EXPECT_EQ(Of<net::JoinedRoom>(id).size(), 1u) << "creating " << room;
    return id;
  }
  // Leaves the answer unread, unlike Creator(), because callers expect either JoinedRoom or
  // JoinRandomFailed. Which room it enters depends on the rooms the test has made by then.
  PeerId Joiner(const std::string& nickname = "") {
    const PeerId id = Greet(nickname);
    Send(id, net::JoinRandom{});
    return id;
  }

  void Send(PeerId peer, const Message& m, Channel channel = Channel::kReliable) {
    const net::Bytes b = net::Encode(m);
    server.OnPeerMessage(peer, channel, b, now);
  }
  // Skips Encode(), so a test can send bytes that no proper message would give, such as an empty
  // or oversized one.
  void SendRaw(PeerId peer, const net::Bytes& b) { server.OnPeerMessage(peer, Channel::kReliable, b, now); }

  // Every message sent to the peer since the last Take, decoded, and forgotten.
  std::vector<Message> Take(PeerId peer) {
    // Also checks that each message the server sent can be decoded. A peer that was sent nothing
    // gives an empty list, as the map lookup makes an empty entry for it.
    std::vector<Message> out;
    for (const auto& s : transport.sent[peer]) {
      net::Decoded d = net::Decode(s.bytes);
      EXPECT_TRUE(d.ok());
      out.push_back(std::move(d.message));
    }
    transport.sent[peer].clear();
    return out;
  }
  // Takes everything and drops the messages of other types, so a second Of() with another type
  // finds nothing. Where two types or their order matter, call Take() once and look through its
  // result.
  template <class T>
  std::vector<T> Of(PeerId peer) {
    std::vector<T> out;
    for (Message& m : Take(peer))
      if (T* t = std::get_if<T>(&m)) out.push_back(std::move(*t));
    return out;
  }

  std::vector<std::string> RoomNames() const {
    std::vector<std::string> out;
    for (const auto& r : server.Rooms()) out.push_back(r.name);
    return out;
  }
  // The pointer goes into `rooms`, a snapshot that the next Room() call replaces. Use it at once
  // and call again after each change; a name with no room gives nullptr.
  const RoomServer::RoomView* Room(const std::string& name) {
    rooms = server.Rooms();
    for (const auto& r : rooms)
      if (r.name == name) return &r;
    return nullptr;
  }

  // An object id is the owner's actor number times 1000 plus a serial from 1: 1001 is actor 1's
  // first truck and 2002 is actor 2's second. Ids outside that pattern are used on purpose, to be
  // refused.
  static net::Instantiate Truck(NetworkId id, std::uint32_t owner, std::string resource = "saveiro") {
    net::Instantiate m;
    m.id = id;
    m.owner = owner;
    m.resource = std::move(resource);
    return m;
  }
  // A full state of three values (a float, an int, a name), numbered `seq`.
  static net::StateFull State(NetworkId id, float value = 0.5f, std::uint8_t seq = 1) {
    return net::StateFull{id, seq, {net::Quantise(value), net::Quantise(std::int32_t{2}), net::Quantise(std::string("Ana"))},
                          net::WireError::kNone};
  }
  // A delta against full state `seq` of State(): the int became `value`.
  static net::StateDelta Delta(NetworkId id, std::uint8_t seq, std::int32_t value) {
    // The base is built with the default float 0.5 whatever the full state really had. That does
    // no harm, because the float is equal on both sides and only the int differs. `value` must not
    // be 2, the base's own int, or the delta would hold no change and be rejected.
    net::Writer w;
    const std::vector<net::StateValue> base = State(id).values;
    std::vector<net::StateValue> now = base;
    now[1] = net::Quantise(value);
    net::WriteDelta(w, base, now);
    return net::StateDelta{id, seq, w.Take()};
  }

  FakeTransport transport;
  std::vector<std::string> log;
  RoomServer server;
  std::vector<RoomServer::RoomView> rooms;
  PeerId next = 1;
  std::uint64_t now = 1000;
};

// ---- Matchmaking ----------------------------------------------------------------------------

TEST_F(RoomServerTest, RandomJoinTakesTheOldestOpenVisibleRoomWithSpace) {
  // The first three rooms are older than "400" and each fails one condition: visible, open or with
  // space. Landing in one of them would show which check is gone, and landing in "500" would show
  // that age is not respected.
  Creator("100", "hidden", /*visible=*/false);
  Creator("200", "shut", true, /*open=*/false);
  Creator("300", "full", true, true, /*max=*/1);
  Creator("400", "first");
  Creator("500", "second");

  const PeerId ana = Joiner("Ana");
  const auto joined = Of<net::JoinedRoom>(ana);
  ASSERT_EQ(joined.size(), 1u);
  EXPECT_EQ(joined[0].name, "400");
  EXPECT_EQ(joined[0].actor, 2u);
  EXPECT_EQ(joined[0].players, (std::vector<net::PlayerEntry>{{1, "first"}, {2, "Ana"}}));
}

TEST_F(RoomServerTest, RandomJoinWithNoRoomFails) {
  Creator("100", "hidden", false);
  Creator("200", "shut", true, false);
  const PeerId ana = Joiner("Ana");
  const auto failed = Of<net::JoinRandomFailed>(ana);
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].code, netcode::kNoRoomFound);
  EXPECT_EQ(server.counters().randomJoinsFailed, 1u);
  // The refused client is still connected and may create its own room.
  Send(ana, net::CreateRoom{"300", true, true, 4});
  EXPECT_EQ(Of<net::JoinedRoom>(ana).size(), 1u);
}

TEST_F(RoomServerTest, CreatingARoomWhoseNameIsInUseFails) {
  Creator("123", "Ana");
  const PeerId bia = Greet("Bia");
  Send(bia, net::CreateRoom{"123", true, true, 4});
  const auto refused = Of<net::RequestRefused>(bia);
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0].request, net::MsgType::kCreateRoom);
  EXPECT_EQ(refused[0].code, netcode::kRoomNameInUse);
  // The failed creation must not slip Bia into the existing room either: Ana is still alone there.
  EXPECT_EQ(Room("123")->players.size(), 1u);
  // Two rooms never share a name, and the first stays joinable.
  Send(bia, net::JoinRandom{});
  EXPECT_EQ(Of<net::JoinedRoom>(bia).at(0).name, "123");
  EXPECT_EQ(RoomNames(), std::vector<std::string>{"123"});
}

TEST_F(RoomServerTest, ARoomTakesAtMostFourPlayers) {
  Creator("777", "p1", true, true, /*max=*/10);  // asks for more than the server allows
  // The creator asked for 10 places and got 4, so exactly three more fit. Each of them must get in
  // before the fifth is tried.
  for (const char* n : {"p2", "p3", "p4"}) ASSERT_EQ(Of<net::JoinedRoom>(Joiner(n)).size(), 1u);
  EXPECT_EQ(Room("777")->maxPlayers, 4);
  EXPECT_EQ(Room("777")->players.size(), 4u);

  const PeerId fifth = Joiner("p5");
  EXPECT_EQ(Of<net::JoinRandomFailed>(fifth).size(), 1u);
  EXPECT_EQ(Room("777")->players.size(), 4u);

  // Made only after p5 was turned away: with this room standing, the random join above would have
  // found a place in it.
  Creator("888", "q1", true, true, /*max=*/0);  // "no limit" means the server's cap
  EXPECT_EQ(Room("888")->maxPlayers, 4);
}

TEST_F(RoomServerTest, PlayerListFollowsJoinOrderAndNicknames) {
  const PeerId ana = Creator("100", "Ana");
  const PeerId bia = Joiner("Bia");
  const PeerId caio = Joiner("Caio");
  EXPECT_EQ(Of<net::JoinedRoom>(caio).at(0).players,
            (std::vector<net::PlayerEntry>{{1, "Ana"}, {2, "Bia"}, {3, "Caio"}}));
  // Ana's queue can hold a list for each of the two joins. The last one is the one that counts,
  // with all three players.
  EXPECT_EQ(Of<net::PlayerList>(ana).back().players.size(), 3u);
  Take(bia);

  Send(bia, net::SetNickname{"Beatriz"});
  // One rename gives one list, and Bia keeps actor number 2 and her place in the order; only the
  // text changes.
  const auto lists = Of<net::PlayerList>(ana);
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(lists[0].players, (std::vector<net::PlayerEntry>{{1, "Ana"}, {2, "Beatriz"}, {3, "Caio"}}));
}

TEST_F(RoomServerTest, NicknamesAreCutAtACharacterBoundary) {
  const PeerId p = Greet();
  // With a cap of N bytes the name is N-1 letters plus a two-byte character, N+1 in all. A plain
  // cut at N would leave the first half of that character, which is not valid UTF-8, so the cut
  // must fall back to N-1.
  std::string name(server.limits().maxNicknameBytes - 1, 'a');
  name += "\xC3\xA3";  // one two-byte character across the cap
  Send(p, net::SetNickname{name});
  Send(p, net::CreateRoom{"100", true, true, 4});
  const auto joined = Of<net::JoinedRoom>(p);
  ASSERT_EQ(joined.size(), 1u);
  EXPECT_EQ(joined[0].players.at(0).nickname, std::string(server.limits().maxNicknameBytes - 1, 'a'));
}

TEST_F(RoomServerTest, PlayerTextsCannotForgeLogLines) {
  const PeerId p = Greet("Ana\nroom \"1\" closed");
  Send(p, net::CreateRoom{"7\r\n7", true, true, 4});
  ASSERT_FALSE(log.empty());
  for (const std::string& line : log) EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << line;
  // Line breaks come out as \x0d and \x0a, and quotes inside a text get a backslash, so a nickname
  // can neither start a log line nor close its own quotes early.
  EXPECT_NE(std::find(log.begin(), log.end(),
                      "room \"7\\x0d\\x0a7\" created by peer 1 \"Ana\\x0aroom \\\"1\\\" closed\" (test), visible, open, max 4"),
            log.end());
}

TEST_F(RoomServerTest, EmptyRoomIsClosed) {
  const PeerId ana = Creator("100", "Ana");
  const PeerId bia = Joiner("Bia");
  // The creator goes first, to show that a room lives as long as anyone is in it, not just as long
  // as its maker. Bia then goes by a closed connection, which gives up her place at once; a
  // timed-out one would hold the room open for the grace.
  Send(ana, net::LeaveRoom{});
  EXPECT_EQ(RoomNames(), std::vector<std::string>{"100"});
  server.OnPeerGone(bia, net::PeerGone::kClosed, now);
  EXPECT_TRUE(RoomNames().empty());
  EXPECT_EQ(server.counters().roomsClosed, 1u);
  // The name is free again.
  Send(ana, net::CreateRoom{"100", true, true, 4});
  EXPECT_EQ(Of<net::JoinedRoom>(ana).size(), 1u);
}

// ---- Objects --------------------------------------------------------------------------------

TEST_F(RoomServerTest, LateJoinerGetsEveryLiveObjectInCreationOrder) {
  const PeerId ana = Creator("100", "Ana");
  Send(ana, Truck(1001, 1));
  Send(ana, Truck(1002, 1, "hilux"));
  Send(ana, Truck(1003, 1, "amarok"));
  // Destroyed from the middle, so a joiner's replay has to skip 1002 and still keep 1001 before
  // 1003.
  Send(ana, net::Destroy{1002});

  const PeerId bia = Joiner("Bia");
  auto got = Take(bia);
  // The order is part of the rule: the room first, then its live objects, then the resume token.
  // 1002 is not sent at all, not even as a create followed by a destroy.
  ASSERT_EQ(got.size(), 4u);
  EXPECT_TRUE(std::holds_alternative<net::JoinedRoom>(got[0]));
  EXPECT_EQ(std::get<net::Instantiate>(got[1]), Truck(1001, 1));
  EXPECT_EQ(std::get<net::Instantiate>(got[2]), Truck(1003, 1, "amarok"));
  EXPECT_TRUE(std::holds_alternative<net::ResumeToken>(got[3]));

  Send(bia, Truck(2001, 2, "hilux"));
  EXPECT_EQ(Of<net::Instantiate>(ana), std::vector<net::Instantiate>{Truck(2001, 2, "hilux")});
  const PeerId caio = Joiner("Caio");
  const auto late = Of<net::Instantiate>(caio);
  // Creation order runs across owners: Bia's 2001 comes after Ana's trucks because it was made
  // later.
  ASSERT_EQ(late.size(), 3u);
  EXPECT_EQ(late[0].id, 1001);
  EXPECT_EQ(late[1].id, 1003);
  EXPECT_EQ(late[2].id, 2001);
}

TEST_F(RoomServerTest, StateGoesToEveryOtherPlayerOfTheRoomOnly) {
  const PeerId ana = Creator("100", "Ana");
  const PeerId bia = Joiner("Bia");
  const PeerId caio = Joiner("Caio");
  const PeerId elsewhere = Creator("200", "Duda");
  Send(ana, Truck(1001, 1));
  Take(ana);
  Take(bia);
  Take(caio);

  // Encoded here instead of through Send(), so the same bytes can be compared with what arrives.
  // The queues were emptied above, which lets the checks below ask for exactly one message.
  const net::Bytes state = net::Encode(State(1001, 0.75f));
  server.OnPeerMessage(ana, Channel::kState, state, now);
  for (PeerId p : {bia, caio}) {
    ASSERT_EQ(transport.sent[p].size(), 1u);
    EXPECT_EQ(transport.sent[p][0].channel, Channel::kState);
    EXPECT_EQ(transport.sent[p][0].bytes, state);
  }
  EXPECT_TRUE(transport.sent[ana].empty());
  EXPECT_TRUE(Take(elsewhere).empty());
  // The counter goes up once for each state taken in, not for each receiver: two players got this
  // one and it still reads 1.
  EXPECT_EQ(server.counters().statesRelayed, 1u);
}

// ---- Voice ------------------------------------------------------------------------------------

net::Voice VoiceFrame(std::uint32_t actor, std::uint32_t sequence, std::size_t bytes = 60) {
  // `bytes` is the size of the voice data alone, without the message fields around it. The size
  // cap counts the same way, as a frame with 100 bytes of data passes a cap of 100.
  return net::Voice{actor, sequence, 0, net::Bytes(bytes, 0x5A)};
}

TEST_F(RoomServerTest, AVoiceGoesAsItCameToTheOtherPlayersOfTheRoomOnly) {
  const PeerId ana = Creator("100", "Ana");
  const PeerId bia = Joiner("Bia");
  const PeerId caio = Joiner("Caio");
  const PeerId elsewhere = Creator("200", "Duda");
  const PeerId lobby = Greet("Eva");  // in no room
  // Eva is not in this list because Greet() has already emptied her queue, and she must stay
  // silent through all of this.
  for (PeerId p : {ana, bia, caio, elsewhere}) Take(p);

  const net::Bytes frame = net::Encode(VoiceFrame(1, 7));
  server.OnPeerMessage(ana, Channel::kVoice, frame, now);
  for (PeerId p : {bia, caio}) {
    ASSERT_EQ(transport.sent[p].size(), 1u);
    EXPECT_EQ(transport.sent[p][0].channel, Channel::kVoice);
    EXPECT_EQ(transport.sent[p][0].bytes, frame);
  }
  EXPECT_TRUE(transport.sent[ana].empty());
  EXPECT_TRUE(Take(elsewhere).empty());
  EXPECT_TRUE(Take(lobby).empty());
  EXPECT_EQ(server.counters().voiceFramesRelayed, 1u);
}

TEST_F(RoomServerTest, AVoiceFrameForAnotherPlayersVoiceOrFromOutsideARoomIsRejected) {
  const PeerId ana = Creator("100", "Ana");
  const PeerId bia = Joiner("Bia");
  const PeerId lobby = Greet("Eva");
  Take(ana);
  Take(bia);
  // Both frames claim actor 1 but fail for different reasons. Bia is in the room and is not that
  // actor, so hers counts as not the owner's; Eva is in no room, so hers counts as a bad request.
  // Neither sender is disconnected.
  Send(bia, VoiceFrame(1, 0), Channel::kVoice);  // Bia speaking as Ana (actor 1)
  Send(lobby, VoiceFrame(1, 0), Channel::kVoice);
  EXPECT_TRUE(Take(ana).empty());
  EXPECT_TRUE(Take(bia).empty());
  EXPECT_EQ(server.counters().rejectedNotOwner, 1u);
  EXPECT_EQ(server.counters().rejectedBadRequest, 1u);
  EXPECT_EQ(server.counters().voiceFramesRelayed, 0u);
  EXPECT_EQ(transport.kicked.count(bia), 0u);
}

class VoiceCappedServerTest : public RoomServerTest {
 protected:
  // Static because it makes the argument for the base class constructor and so runs before this
  // object's own part exists. The other capped fixtures do the same.
  static Limits Capped() {
    Limits l;
    l.maxVoiceFrameBytes = 100;
    l.maxVoiceFramesPerSecond = 20;  // a bucket of 5 frames
    return l;
  }
  VoiceCappedServerTest() : RoomServerTest(Capped()) {}
};

TEST_F(VoiceCappedServerTest, VoiceFramesOverTheSizeOrRateCapAreDroppedAndCounted) {
  const PeerId ana = Creator("100", "Ana");
  const PeerId bia = Joiner("Bia");
  Take(bia);
  // The oversized frame takes nothing from the rate bucket. The 100-byte frame is the first to use
  // one of the 5, which leaves 4 for the eight frames below: 4 go through and 4 are dropped.
  Send(ana, VoiceFrame(1, 0, 101), Channel::kVoice);
  Send(ana, VoiceFrame(1, 1, 100), Channel::kVoice);
  EXPECT_EQ(Of<net::Voice>(bia).size(), 1u);
  EXPECT_EQ(server.counters().voiceOversize, 1u);
  EXPECT_EQ(transport.kicked.count(ana), 0u);  // dropped, not disconnected

  for (std::uint32_t i = 2; i < 10; ++i) Send(ana, VoiceFrame(1, i), Channel::kVoice);
  EXPECT_EQ(Of<net::Voice>(bia).size(), 4u);  // the bucket had 4 of its 5 left
  EXPECT_EQ(server.counters().voiceRateDropped, 4u);
  now += 100;  // 2 frames back at 20 a second
  // Five frames meet the 2 that came back, so 2 go through. With the 1 and the 4 from before, that
  // makes the 7 relayed frames checked at the end.
  for (std::uint32_t i = 10; i < 15; ++i) Send(ana, VoiceFrame(1, i), Channel::kVoice);
  EXPECT_EQ(Of<net::Voice>(bia).size(), 2u);
  // A talker at 50 frames a second stays under a cap of 60 for as long as it talks.
  Limits normal;
  EXPECT_GT(normal.maxVoiceFramesPerSecond, 50);
  EXPECT_EQ(server.counters().voiceFramesRelayed, 7u);
}

TEST_F(RoomServerTest, OnlyTheOwnerMaySendStateOrDestroy) {
  const PeerId ana = Creator("100", "Ana");
  const PeerId bia = Joiner("Bia");
  const PeerId caio = Joiner("Caio");
  Send(ana, Truck(1001, 1));
  Take(ana);
  Take(bia);
  Take(caio);

  // A foreign state is dropped without an answer, as states come in a stream, while a foreign
  // destroy is answered with a refusal. Hence one refusal for two messages, though both are
  // counted.
  Send(bia, State(1001), Channel::kState);
  Send(bia, net::Destroy{1001});
  EXPECT_TRUE(Take(ana).empty());
  EXPECT_TRUE(Take(caio).empty());
  const auto refused = Of<net::RequestRefused>(bia);
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0].code, netcode::kNotOwner);
  EXPECT_EQ(Room("100")->objects, std::vector<NetworkId>{1001});
  EXPECT_EQ(server.counters().rejectedNotOwner, 2u);

  // Forged instantiations: naming someone else as owner, or using someone else's id range.
  struct Case {
    const char* what;
    net::Instantiate m;
    std::int16_t code;
  };
  // Sent by Bia, who is actor 2. A clash over owner or id is answered with kNotOwner, and a bad
  // resource name with kBadRequest. Serial 0 is refused although 2000 looks like it belongs to
  // her, because serials start at 1.
  const Case cases[] = {
      {"owner field names Ana", Truck(2001, 1), netcode::kNotOwner},
      {"id in Ana's range", Truck(1005, 2), netcode::kNotOwner},
      {"id with serial 0", Truck(2000, 2), netcode::kNotOwner},
      {"id in use", Truck(1001, 2), netcode::kNotOwner},
      {"no resource name", Truck(2002, 2, ""), netcode::kBadRequest},
      {"resource name over the cap", Truck(2003, 2, std::string(65, 'r')), netcode::kBadRequest},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Send(bia, c.m);
    const auto r = Of<net::RequestRefused>(bia);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].code, c.code);
    EXPECT_TRUE(Take(ana).empty());
  }
  EXPECT_EQ(Room("100")->objects, std::vector<NetworkId>{1001});

  // The owner may.
  Send(ana, State(1001), Channel::kState);
  Send(ana, net::Destroy{1001});
  // The state and the destroy, each passed on once. The refused messages from before have left
  // nothing behind that would stop the owner.
  EXPECT_EQ(Take(bia).size(), 2u);
  EXPECT_TRUE(Room("100")->objects.empty());
}

// Only the online trucks may be instantiated: any other name would be built by every game of the
// room (an offline truck takes the receiving player's controls). The list is the server's setting.
TEST_F(RoomServerTest, OnlyTheAllowedTemplatesMayBeInstantiated) {
  const PeerId ana = Creator("100", "Ana");
  const PeerId mal = Joiner("Mal");
  Take(ana);
  Take(mal);
  // The names differ from allowed ones by a suffix or a capital letter, so the match has to be
  // exact. All of them use id 2001, and a refused truck must not take up its id: the proper one
  // below uses it again.
  for (const char* name : {"saveiroOFF", "hiluxOFF", "Saveiro", "saveiro(Clone)", "crate"}) {
    SCOPED_TRACE(name);
    Send(mal, Truck(2001, 2, name));
    const auto r = Of<net::RequestRefused>(mal);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].code, netcode::kBadRequest);
    EXPECT_TRUE(Take(ana).empty()) << "nothing reaches the room";
  }
  EXPECT_EQ(server.counters().rejectedTemplate, 5u);
  // The text form has one counter to a line: name, space, number. The line end in the search keeps
  // a 5 from matching 50 or 51.
  EXPECT_NE(server.counters().Format().find("rejected_template 5\n"), std::string::npos);
  EXPECT_TRUE(Room("100")->objects.empty());
  Send(mal, Truck(2001, 2, "saveiro"));
  Send(mal, Truck(2002, 2, "amarok"));
  Send(mal, Truck(2003, 2, "hilux"));
  EXPECT_EQ(Of<net::Instantiate>(ana).size(), 3u);
}

class HiluxOnlyServerTest : public RoomServerTest {
 protected:
  static Limits HiluxOnly() {
    Limits l;
    // Replaces the default list instead of adding to it, which is why "saveiro", allowed in the
    // other tests, is refused here.
    l.allowedTemplates = {"hilux"};
    return l;
  }
  HiluxOnlyServerTest() : RoomServerTest(HiluxOnly()) {}
};

TEST_F(HiluxOnlyServerTest, TheAllowListIsTheServersSetting) {
  const PeerId ana = Creator("100", "Ana");
  Send(ana, Truck(1001, 1, "saveiro"));
  Send(ana, Truck(1002, 1, "hilux"));
  EXPECT_EQ(Of<net::RequestRefused>(ana).size(), 1u);
  EXPECT_EQ(Room("100")->objects, std::vector<NetworkId>{1002});
  EXPECT_EQ(server.counters().rejectedTemplate, 1u);
}

// ---- The state stream ---------------------------------------------------------------------------

TEST_F(RoomServerTest, DeltasGoOnOnlyAfterTheirFullStateAndFitIt) {
  const PeerId ana = Creator("100", "Ana");
  const PeerId bia = Joiner("Bia");
  Send(ana, Truck(1001, 1));
  Take(ana);
  Take(bia);

  // No full state yet: the delta is dropped and the owner asked for one.
  Send(ana, Delta(1001, 1, 7), Channel::kState);
  EXPECT_TRUE(Take(bia).empty());
  const auto asked = Of<net::StateRequest>(ana);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].id, 1001);
  EXPECT_EQ(server.counters().statesWithoutBase, 1u);

  Send(ana, State(1001, 0.5f, 1), Channel::kState);
  const net::Bytes delta = net::Encode(Delta(1001, 1, 7));
  server.OnPeerMessage(ana, Channel::kState, delta, now);
  // The full state and then the delta. The full state must reach Bia first, as the delta means
  // nothing without it.
  ASSERT_EQ(transport.sent[bia].size(), 2u);
  EXPECT_EQ(transport.sent[bia][1].bytes, delta) << "relayed as it came";

  struct Case {
    const char* what;
    net::StateDelta m;
  };
  const Case cases[] = {
      {"a delta of another full state", Delta(1001, 2, 7)},
      {"a change of a fourth value", {1001, 1, {0x08, 0x01}}},
      {"no changes", {1001, 1, {0x00}}},
      {"a change cut short", {1001, 1, {0x04, 0x40}}},
      {"bytes after the changes", {1001, 1, {0x02, 0x04, 0x05}}},
  };
  Take(bia);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Send(ana, c.m, Channel::kState);
    EXPECT_TRUE(Take(bia).empty());
  }
  // The first case names full state 2 while the server has number 1, so it counts as lacking its
  // base, the second one after the delta at the start. The other four name the right base but do
  // not fit it and count as malformed. None is relayed, so the relayed count stays at the two good
  // ones.
  EXPECT_EQ(server.counters().statesWithoutBase, 2u);
  EXPECT_EQ(server.counters().malformed, 4u);
  EXPECT_EQ(server.counters().statesRelayed, 2u);
}

TEST_F(RoomServerTest, LateJoinersAndThoseWhoAskGetTheLatestFullState) {
  const PeerId ana = Creator("100", "Ana");
  const PeerId bia = Joiner("Bia");
  Send(ana, Truck(1001, 1));
  Send(ana, State(1001, 0.25f, 1), Channel::kState);
  Send(ana, State(1001, 0.75f, 2), Channel::kState);
  // The server keeps the last full state as it came and does not work deltas into it. Later askers
  // therefore get the int as 2, not 9, and hold exactly the base that the owner's next deltas are
  // written against.
  Send(ana, Delta(1001, 2, 9), Channel::kState);
  Take(bia);

  // The joiner gets the truck, then its latest full state, before anything else of it.
  const PeerId caio = Joiner("Caio");
  const auto got = Take(caio);
  ASSERT_GE(got.size(), 3u);
  ASSERT_TRUE(std::holds_alternative<net::Instantiate>(got[1]));
  ASSERT_TRUE(std::holds_alternative<net::StateFull>(got[2]));
  EXPECT_EQ(std::get<net::StateFull>(got[2]), State(1001, 0.75f, 2));
  Take(bia);  // Caio in the player list
  Take(ana);

  // A receiver that lost the base asks, and gets the server's copy on the state channel.
  Send(bia, net::StateRequest{1001}, Channel::kState);
  ASSERT_EQ(transport.sent[bia].size(), 1u);
  EXPECT_EQ(transport.sent[bia][0].channel, Channel::kState);
  EXPECT_EQ(transport.sent[bia][0].bytes, net::Encode(State(1001, 0.75f, 2)));
  EXPECT_TRUE(Take(ana).empty()) << "the owner is not bothered while the server has the state";
  EXPECT_EQ(server.counters().stateRequests, 1u);

  // For an object with no full state yet, the owner is asked, at most every 250 ms.
  Send(bia, Truck(2001, 2));
  Take(ana);
  // Caio's question is passed on to Bia, the owner. Ana's comes at the same `now` and is
  // swallowed, so the 250 ms count for the object, whoever asks. After 300 ms more the owner is
  // asked again.
  Send(caio, net::StateRequest{2001}, Channel::kState);
  Send(ana, net::StateRequest{2001}, Channel::kState);
  EXPECT_EQ(Of<net::StateRequest>(bia).size(), 1u);
  now += 300;
  Send(caio, net::StateRequest{2001}, Channel::kState);
  EXPECT_EQ(Of<net::StateRequest>(bia).size(), 1u);
  Send(caio, net::StateRequest{4242}, Channel::kState);
  EXPECT_EQ(server.counters().rejectedUnknownObject, 1u);
}

// ---- The rooms' state beats -----------------------------------------------------------------

TEST_F(RoomServerTest, RoomsGetBeatsSpreadOverTheCycleAndAClosedRoomsBeatIsReused) {
  std::vector<PeerId> creators;
  for (const char* name : {"1", "2", "3", "4"}) creators.push_back(Creator(name));
  std::vector<int> beats;
  for (const auto& r : server.Rooms()) beats.push_back(r.beat);
  // Each new room's beat is 37 ms after the one before, within a cycle of 100 ms: 0, 37, 74, then
  // 111 - 100 = 11. Closing the second room frees 37, and the next room takes that gap instead of
  // going on to 48.
  EXPECT_EQ(beats, (std::vector<int>{0, 37, 74, 11}));
  Send(creators[1], net::LeaveRoom{});
  Creator("5");
  EXPECT_EQ(Room("5")->beat, 37);
}

TEST_F(RoomServerTest, PlayersWhoseStatesKeepComingOffTheBeatAreToldHowFarToMove) {
  // Room "100" is the first: its beat is 0 ms of the cycle, which `now` = 1000 is on. Ana made it
  // and leads it: she is kept near the beat, the others in her read.
  struct Player {
    const char* name;
    std::uint16_t version;
    std::function<int(int)> offMs;                // when its state of tick k comes, against the beat
    std::vector<std::pair<int, int>> wantPaces;  // (tick, shift) of the paces it gets
  };
  // The offsets are fixed in advance: nobody here obeys a pace, so the drift goes on. Ana is 5 ms
  // late at ticks 0, 1 and 2 and is paced at 2. After 1 s of quiet, ticks 12, 13 and 14 give the
  // next one at 14; after 2 s more, ticks 34 to 36 give the last at 36.
  std::vector<Player> players = {
      // Always 5 ms late: paced after three, then again after 1 s and 2 s of quiet.
      {"Ana", net::kProtocolVersion, [](int) { return 5; }, {{2, -5}, {14, -5}, {36, -5}}},
      // In Ana's read, then 10 ms early of it, by turns (left alone); then early by 12 to 14 ms of
      // it: moved by the nearest, 12.
      {"Bia", net::kProtocolVersion,
       [](int k) { return k < 10 ? (k % 2 ? 5 : -5) : std::array{-8, -9, -7}[static_cast<std::size_t>((k - 10) % 3)]; },
       {{12, 12}, {25, 12}}},
      // In Ana's read after a pace: the next drift is paced after 1 s of quiet again, not 2.
      {"Caio", net::kProtocolVersion, [](int k) { return k < 3 ? 10 : k == 13 ? 5 : 8; }, {{2, -5}, {16, -3}, {28, -3}}},
      // A game of the protocol before the beats never gets the message.
      {"Dani", net::kOldestProtocolVersion, [](int) { return 20; }, {}},
  };
  std::vector<PeerId> ids;
  std::vector<std::vector<std::pair<int, int>>> paces(players.size());
  for (std::size_t i = 0; i < players.size(); ++i) {
    ids.push_back(Connect());
    Send(ids[i], net::Hello{players[i].version});
    // Ana makes the room and the others join in table order, so player i is actor i + 1 and the
    // truck ids below fit their owners. Both sides are wrapped in Message because the two results
    // of ?: need a common type.
    Send(ids[i], i == 0 ? Message(net::CreateRoom{"100", true, true, 4}) : Message(net::JoinRandom{}));
    Send(ids[i], Truck(static_cast<NetworkId>((i + 1) * 1000 + 1), static_cast<std::uint32_t>(i + 1)));
  }
  ASSERT_EQ(Room("100")->players.size(), 4u);
  ASSERT_EQ(Room("100")->beat, 0);
  for (PeerId id : ids) Take(id);

  // A multiple of 100, so tick k falls on the room's beat, and far enough after the setup that an
  // early offset does not take `now` back before it.
  const std::uint64_t base = 2000;
  for (int tick = 0; tick < 40; ++tick) {
    // An early state has a negative offset, which wraps in the unsigned sum and still gives the
    // right moment: 2000 and -5 make 1995.
    std::vector<std::pair<std::uint64_t, std::size_t>> due;
    for (std::size_t i = 0; i < players.size(); ++i)
      due.emplace_back(base + 100 * static_cast<std::uint64_t>(tick) + players[i].offMs(tick), i);
    // The states must come in time order, or `now` would run backwards. At tick 0 that is Bia
    // (-5), Ana (5), Caio (10) and Dani (20), not the order of the table.
    std::sort(due.begin(), due.end());
    for (auto [at, i] : due) {
      now = at;
      Send(ids[i], State(static_cast<NetworkId>((i + 1) * 1000 + 1)), Channel::kState);
    }
    // Read after every tick, so each pace is noted with the tick of the state that brought it on.
    for (std::size_t i = 0; i < players.size(); ++i)
      for (const auto& pace : Of<net::StatePace>(ids[i])) paces[i].emplace_back(tick, pace.shiftMs);
  }
  std::uint64_t total = 0;
  // Bia is measured against Ana's 5 ms: from tick 10 she comes at -8, -9, -7, which is 13, 14 and
  // 12 ms early, so she is moved by 12 at tick 12. That pace falls at 3193 ms and tick 22 at 4192,
  // one millisecond short of the 1 s of quiet. Ticks 23, 24 and 25 therefore make the next three.
  for (std::size_t i = 0; i < players.size(); ++i) {
    // Caio comes at 10, 5 ms after Ana, and is paced by -5 at tick 2. At tick 13 he is level with
    // her, which puts the wait back to 1 s; ticks 14 to 16, 3 ms late, bring -3 at 16. Tick 26
    // comes exactly 1 s later, so 28 is next.
    EXPECT_EQ(paces[i], players[i].wantPaces) << players[i].name;
    total += players[i].wantPaces.size();
  }
  EXPECT_EQ(server.counters().statePaces, total);
  // Every state still went to the three others.
  EXPECT_EQ(server.counters().statesRelayed, 4u * 40u);
}

TEST_F(RoomServerTest, ALeaderWithinTwoMillisecondsOfTheBeatIsLeftAlone) {
  const PeerId ana = Creator("100", "Ana");
  Send(ana, Truck(1001, 1));
  // The first tick after the setup: 1000 / 100 + 1 = 11, so the first state comes at 1100 plus the
  // offset. The lambda moves `tick` on across its calls, which keeps time going forward.
  std::uint64_t tick = now / 100 + 1;
  auto states = [&](int ticks, int off) {
    for (int i = 0; i < ticks; ++i, ++tick) {
      // 100 is added before the cast and taken off after it so that a negative offset stays
      // positive while it is converted: -2 becomes 98, and the sum ends 2 ms before the tick.
      now = tick * 100 + static_cast<std::uint64_t>(100 + off) - 100;  // `off` ms from the beat (0)
      Send(ana, State(1001), Channel::kState);
    }
    return Of<net::StatePace>(ana);
  };
  // Five states in a row are more than the three that bring on a pace, so getting none means that
  // 2 ms is tolerated and not merely still being counted.
  EXPECT_TRUE(states(5, 2).empty());
  EXPECT_TRUE(states(5, -2).empty());
  const auto paces = states(3, 3);
  ASSERT_EQ(paces.size(), 1u);
  EXPECT_EQ(paces[0].shiftMs, -3);
}

TEST_F(RoomServerTest, APlayerOwnsAtMostItsCapOfObjects) {
  const PeerId ana = Creator("100", "Ana");
  for (int i = 1; i <= server.limits().maxObjectsPerPlayer; ++i) Send(ana, Truck(1000 + i, 1));
  EXPECT_TRUE(Of<net::RequestRefused>(ana).empty());
  // 1999 is an unused id in Ana's own range with an allowed template, so the number of objects is
  // the one thing left to refuse. kLimitReached confirms that reason.
  Send(ana, Truck(1999, 1));
  const auto r = Of<net::RequestRefused>(ana);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].code, netcode::kLimitReached);
}

// How a player goes: leaving the room, closing the connection, timing out, being cut off.
TEST_F(RoomServerTest, AGoingPlayersObjectsAreRemovedOnEveryOtherClient) {
  enum class How { kLeave, kClose, kTimeOut, kOversize };
  // Each round has a room of its own name and must close it at the end. Joiner() takes the oldest
  // open room, so one left over would draw in the players of the next round.
  for (How how : {How::kLeave, How::kClose, How::kTimeOut, How::kOversize}) {
    SCOPED_TRACE(static_cast<int>(how));
    const std::string room = "room" + std::to_string(static_cast<int>(how));
    const PeerId ana = Creator(room, "Ana");
    const PeerId bia = Joiner("Bia");
    const PeerId caio = Joiner("Caio");
    const std::uint32_t bia_actor = 2;
    Send(ana, Truck(1001, 1));
    Send(bia, Truck(2001, 2));
    Send(bia, Truck(2002, 2));
    Take(ana);
    Take(caio);

    switch (how) {
      case How::kLeave: Send(bia, net::LeaveRoom{}); break;
      case How::kClose: server.OnPeerGone(bia, net::PeerGone::kClosed, now); break;
      case How::kTimeOut:
        // A lost player keeps its place and trucks for the grace: the others are only told.
        server.OnPeerGone(bia, net::PeerGone::kTimedOut, now);
        for (PeerId p : {ana, caio})
          EXPECT_EQ(Of<net::PlayerStatus>(p), (std::vector<net::PlayerStatus>{{bia_actor, net::playerflag::kLost}}));
        EXPECT_EQ(Room(room)->lost, std::vector<std::uint32_t>{bia_actor});
        // The wait is exactly the grace, so the place is given up when the grace is reached, not
        // only once it has been passed.
        now += server.limits().resumeGraceMs;
        server.Tick(now);
        break;
      // The server cuts the connection itself and OnPeerGone is not called here. The room must be
      // tidied all the same, without waiting for the transport to report the peer gone.
      case How::kOversize: SendRaw(bia, net::Bytes(server.limits().maxMessageBytes + 1, 0)); break;
    }
    for (PeerId p : {ana, caio}) {
      const auto got = Take(p);
      // The same four messages in the same order for every way of going: the trucks in creation
      // order, then the player, then the new list. Caio stays actor 3, as numbers do not move up
      // to fill a gap.
      ASSERT_EQ(got.size(), 4u);
      EXPECT_EQ(std::get<net::Destroy>(got[0]).id, 2001);
      EXPECT_EQ(std::get<net::Destroy>(got[1]).id, 2002);
      EXPECT_EQ(std::get<net::PlayerLeft>(got[2]).actor, bia_actor);
      EXPECT_EQ(std::get<net::PlayerList>(got[3]).players,
                (std::vector<net::PlayerEntry>{{1, "Ana"}, {3, "Caio"}}));
    }
    EXPECT_EQ(Room(room)->objects, std::vector<NetworkId>{1001});
    Send(ana, net::LeaveRoom{});
    Send(caio, net::LeaveRoom{});
    ASSERT_EQ(Room(room), nullptr);
  }
  // One out of four rounds: leaving, closing and being cut off do not count as timing out.
  EXPECT_EQ(server.counters().peersTimedOut, 1u);
}

// ---- Limits and hostile input -----------------------------------------------------------------

TEST_F(RoomServerTest, AMessageOverTheSizeCapCostsTheConnection) {
  const PeerId ana = Creator("100", "Ana");
  const PeerId bia = Joiner("Bia");
  Take(ana);
  // Exactly at the cap: dropped as junk, but the sender stays.
  SendRaw(bia, net::Bytes(server.limits().maxMessageBytes, 0));
  EXPECT_EQ(transport.kicked.count(bia), 0u);
  SendRaw(bia, net::Bytes(server.limits().maxMessageBytes + 1, 0));
  ASSERT_EQ(transport.kicked.count(bia), 1u);
  EXPECT_EQ(transport.kicked[bia], DisconnectCode::kMessageTooLarge);
  EXPECT_EQ(server.counters().oversize, 1u);
  // Bia's place is free as soon as she is kicked, although nothing has yet reported her connection
  // gone.
  EXPECT_EQ(Room("100")->players.size(), 1u);
  // Nothing more is heard from a peer being disconnected.
  Send(bia, net::CreateRoom{"200", true, true, 4});
  EXPECT_EQ(RoomNames(), std::vector<std::string>{"100"});
}

class RateCappedServerTest : public RoomServerTest {
 protected:
  static Limits Capped() {
    Limits l;
    l.maxMessagesPerSecond = 10;
    l.messageBurst = 5;
    return l;
  }
  RateCappedServerTest() : RoomServerTest(Capped()) {}
};

TEST_F(RateCappedServerTest, MessagesOverTheRateAreDropped) {
  const PeerId ana = Creator("100");  // hello, create: 2 of the 5
  const PeerId bia = Joiner("Bia");
  Send(ana, Truck(1001, 1));                 // 3 of 5
  Take(bia);
  // Each sender has a bucket of its own, so Bia's hello, nickname and join cost Ana nothing. Ana
  // has 2 of her 5 left: two states go through and three are dropped.
  for (int i = 0; i < 5; ++i) Send(ana, State(1001), Channel::kState);
  EXPECT_EQ(Take(bia).size(), 2u);
  EXPECT_EQ(server.counters().rateDropped, 3u);
  EXPECT_EQ(transport.kicked.count(ana), 0u);  // dropped, not disconnected

  now += 300;  // 3 tokens back at 10 a second
  for (int i = 0; i < 5; ++i) Send(ana, State(1001), Channel::kState);
  EXPECT_EQ(Take(bia).size(), 3u);
  now += 10000;  // never more than the burst
  // Ten seconds at 10 a second would bring back 100 tokens, but the bucket holds 5, so 5 of these
  // 8 go through.
  for (int i = 0; i < 8; ++i) Send(ana, State(1001), Channel::kState);
  EXPECT_EQ(Take(bia).size(), 5u);
}

TEST_F(RoomServerTest, HelloComesFirstWithTheRightVersion) {
  const PeerId early = Connect();
  Send(early, net::JoinRandom{});
  EXPECT_EQ(transport.kicked[early], DisconnectCode::kProtocolError);

  const PeerId junk = Connect();
  SendRaw(junk, {0xde, 0xad});
  EXPECT_EQ(transport.kicked[junk], DisconnectCode::kProtocolError);

  // Versions from the oldest the server still speaks up to its own get in, each welcomed in its own.
  for (std::uint16_t v : {static_cast<std::uint16_t>(net::kOldestProtocolVersion - 1),
                          static_cast<std::uint16_t>(net::kProtocolVersion + 1)}) {
    const PeerId other = Connect();
    Send(other, net::Hello{v});
    EXPECT_EQ(transport.kicked[other], DisconnectCode::kVersionMismatch) << v;
    EXPECT_TRUE(Of<net::Welcome>(other).empty()) << v;
  }
  for (std::uint16_t v = net::kOldestProtocolVersion; v <= net::kProtocolVersion; ++v) {
    const PeerId other = Connect();
    Send(other, net::Hello{v});
    EXPECT_EQ(transport.kicked.count(other), 0u) << v;
    const auto welcome = Of<net::Welcome>(other);
    ASSERT_EQ(welcome.size(), 1u) << v;
    EXPECT_EQ(welcome[0].version, v);
  }

  const PeerId silent = Connect();
  const PeerId polite = Greet("Ana");
  // One millisecond before the limit the silent peer is still let be. The next step goes well past
  // the limit, because the server only looks now and then and might not act on the exact
  // millisecond.
  now += server.limits().handshakeTimeoutMs - 1;
  server.Tick(now);
  EXPECT_EQ(transport.kicked.count(silent), 0u);
  now += 100;  // the server looks every 100 ms
  server.Tick(now);
  EXPECT_EQ(transport.kicked[silent], DisconnectCode::kHandshakeTimeout);
  EXPECT_EQ(transport.kicked.count(polite), 0u);
}

TEST_F(RoomServerTest, HostileMessagesAreDroppedAndOtherRoomsGoOn) {
  // Two places, so that Ana and Bia fill the room. Otherwise "mate" would join here by age instead
  // of going to the room of "evil".
  const PeerId ana = Creator("100", "Ana", true, true, /*max=*/2);
  const PeerId bia = Joiner("Bia");
  Send(ana, Truck(1001, 1));
  const PeerId evil = Creator("666", "evil");
  const PeerId mate = Joiner("mate");
  Send(evil, Truck(1001, 1));  // same id in another room: rooms are apart
  for (PeerId p : {ana, bia, evil, mate}) Take(p);

  net::Bytes bad_type = net::Encode(State(1001));
  bad_type[5] = 0xFF;  // the value type codes
  net::Bytes over_count = {static_cast<std::uint8_t>(net::MsgType::kStateFull), 0xE9, 0x07, 0, 65};
  net::Bytes cut_instantiate = net::Encode(Truck(1002, 1));
  cut_instantiate.resize(cut_instantiate.size() - 3);
  const std::vector<net::Bytes> hostile = {
      {},
      {0x01},
      {0xFF, 0xFF, 0xFF},
      bad_type,
      over_count,
      cut_instantiate,
      net::Encode(net::Welcome{1, 99}),                // server-only message from a client
      net::Encode(net::Hello{net::kProtocolVersion}),  // a second hello
      net::Encode(net::PlayerLeft{1}),
  };
  // None of these costs the connection, because "evil" has already said hello. The same kind of
  // junk before a hello is a protocol error and ends it.
  for (const net::Bytes& b : hostile) SendRaw(evil, b);
  EXPECT_EQ(transport.kicked.count(evil), 0u);
  // Nothing came through to the one player who shares the room, neither as it was nor in part.
  EXPECT_TRUE(Take(mate).empty());
  EXPECT_EQ(Room("666")->players.size(), 2u);

  // The other room still relays.
  const net::Bytes state = net::Encode(State(1001, 0.9f));
  server.OnPeerMessage(ana, Channel::kState, state, now);
  ASSERT_EQ(transport.sent[bia].size(), 1u);
  EXPECT_EQ(transport.sent[bia][0].bytes, state);
}

TEST_F(RoomServerTest, RandomBytesFromPeersNeverBreakTheServer) {
  const PeerId ana = Creator("100", "Ana");
  const PeerId bia = Joiner("Bia");
  Send(ana, Truck(1001, 1));
  std::vector<PeerId> noisy;
  // By turns a room's creator and a random joiner. The first two joiners land in room "100", which
  // still has two places, so the noise also comes from inside Ana's own room.
  for (int i = 0; i < 6; ++i) noisy.push_back(i % 2 ? Joiner("n") : Creator("r" + std::to_string(i), "n"));
  noisy.push_back(Connect());  // one that never said hello

  // A fixed seed: mt19937 gives the same numbers everywhere, so a failing run can be repeated.
  std::mt19937 rng(5);
  for (int i = 0; i < 20000; ++i) {
    net::Bytes b(rng() % 40);
    for (auto& x : b) x = static_cast<std::uint8_t>(rng());
    // The first byte is the message type. Keeping it between 1 and 21 takes far more of the noise
    // past the type check and into the reading of message bodies. Empty messages are left empty,
    // as they are a case too.
    if (!b.empty()) b[0] = static_cast<std::uint8_t>(1 + rng() % 21);
    SendRaw(noisy[rng() % noisy.size()], b);
    // Time goes on by 0 to 2 ms a message, about 20 s over the loop, so the server's timed rules
    // run in the middle of the noise.
    now += rng() % 3;
    server.Tick(now);
  }
  // Clears what the noise caused, so that the state just below must be the one new message.
  Take(bia);
  const net::Bytes state = net::Encode(State(1001, 0.9f));
  server.OnPeerMessage(ana, Channel::kState, state, now);
  ASSERT_EQ(transport.sent[bia].size(), 1u);
  EXPECT_EQ(transport.sent[bia][0].bytes, state);
}

// ---- Lost players and bots ------------------------------------------------------------------

TEST_F(RoomServerTest, ASilentPlayerIsLostUntilHeardAndGoesAfterTheGrace) {
  const PeerId ana = Creator("100", "Ana");
  const PeerId bia = Joiner("Bia");
  Send(bia, Truck(2001, 2));
  Take(ana);
  const auto lost = std::vector<net::PlayerStatus>{{2, net::playerflag::kLost}};
  const auto back = std::vector<net::PlayerStatus>{{2, 0}};

  // The limit is tried from both sides: one millisecond less is not yet lost, the exact value is.
  // Each tick goes 200 ms on because the server checks at intervals and might skip a shorter step.
  transport.quiet[bia] = server.limits().lostAfterMs - 1;
  server.Tick(now += 200);
  EXPECT_TRUE(Take(ana).empty());
  transport.quiet[bia] = server.limits().lostAfterMs;
  server.Tick(now += 200);
  EXPECT_EQ(Of<net::PlayerStatus>(ana), lost);
  // Heard again (a late acknowledgement): back, with its truck as it was.
  transport.quiet[bia] = 0;
  server.Tick(now += 200);
  EXPECT_EQ(Of<net::PlayerStatus>(ana), back);
  // Silent for good: the place and the truck are kept for the grace, then go.
  transport.quiet[bia] = 60000;
  server.Tick(now += 200);
  EXPECT_EQ(Of<net::PlayerStatus>(ana), lost);
  // The grace runs from the tick at which Bia was found lost. This step ends 100 ms before it is
  // over, with nothing changed; the next ends 100 ms after it, and truck and place are gone.
  server.Tick(now += server.limits().resumeGraceMs - 100);
  EXPECT_TRUE(Take(ana).empty());
  EXPECT_EQ(Room("100")->objects, (std::vector<NetworkId>{2001}));
  server.Tick(now += 200);
  EXPECT_EQ(Of<net::Destroy>(ana).size(), 1u);
  // Her connection never closed, it only fell silent, so the server has to end it as well when it
  // gives up the place.
  EXPECT_EQ(transport.kicked[bia], DisconnectCode::kGraceOver);
  EXPECT_EQ(Room("100")->players.size(), 1u);
  EXPECT_EQ(server.counters().lostRemoved, 1u);
}

// Starts no bot, only keeps the nickname and ticket of each launch. The tests then play the bot
// themselves by showing that ticket through BotWith().
struct Launcher final : BotLauncher {
  std::vector<std::pair<std::string, net::Bytes>> launched;
  void Launch(std::string nickname, net::Bytes ticket) override { launched.emplace_back(std::move(nickname), ticket); }
};

Limits BotLimits() {
  Limits l;
  l.botsAfterMs = 1000;
  return l;
}

class BotServerTest : public RoomServerTest {
 protected:
  // The launcher is handed over in the body, when both it and the base class's server exist. It is
  // destroyed before the server, so nothing may be launched while the server shuts down.
  BotServerTest() : RoomServerTest(BotLimits()) { server.SetBotLauncher(&launcher); }
  Launcher launcher;
  // A bot that shows the ticket of launch `i`; its messages are taken.
  PeerId BotWith(const net::Bytes& ticket) {
    // Greets like any other peer and only then shows the ticket, so the ticket alone makes it a
    // bot. The answer is left for the caller to read, since some tickets are refused.
    const PeerId id = Greet("bot");
    Send(id, net::JoinAsBot{ticket});
    return id;
  }
};

TEST_F(BotServerTest, AQuietRoomGetsBotsForItsFreePlacesButNotForALostPlayersPlace) {
  const PeerId ana = Creator("100", "Ana");
  const PeerId bia = Joiner("Bia");
  server.OnPeerGone(bia, net::PeerGone::kTimedOut, now);  // lost: her place waits for her
  server.Tick(now += 200);
  // The tick at 1200 is the first to see the room quiet. This one comes 999 ms later, one short of
  // the 1000 ms wait, and the one after it is past the wait.
  server.Tick(now += 999);
  EXPECT_TRUE(launcher.launched.empty());
  server.Tick(now += 200);
  ASSERT_EQ(launcher.launched.size(), 2u);  // four places: Ana, Bia's kept one, two bots
  EXPECT_EQ(launcher.launched[0].first.rfind("BOT ", 0), 0u);
  EXPECT_NE(launcher.launched[0].first, launcher.launched[1].first);
  server.Tick(now += 5000);
  EXPECT_EQ(launcher.launched.size(), 2u);  // the launched ones are awaited, not launched again
  Take(ana);

  const PeerId zeca = BotWith(launcher.launched[0].second);
  ASSERT_EQ(Of<net::JoinedRoom>(zeca).size(), 1u);
  const auto flags = Of<net::PlayerStatus>(ana);
  // The bot is actor 3 because Bia, though lost, still holds number 2. It is searched for, as Ana
  // may be told about other players' status in the same batch.
  EXPECT_NE(std::find(flags.begin(), flags.end(), net::PlayerStatus{3, net::playerflag::kBot}), flags.end());
  EXPECT_EQ(Room("100")->bots, std::vector<std::uint32_t>{3});
  // A ticket is good once, and a made-up one not at all.
  const PeerId again = BotWith(launcher.launched[0].second);
  // One bit is changed in a copy, so the real ticket remains for the second bot. That it still
  // works below shows that a refused forgery does not use up the ticket it was made from.
  net::Bytes forged = launcher.launched[1].second;
  forged[10] ^= 0x40;
  const PeerId fake = BotWith(forged);
  for (PeerId p : {again, fake}) {
    const auto refused = Of<net::RequestRefused>(p);
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].code, netcode::kBadToken);
  }
  EXPECT_EQ(server.counters().botTicketsRefused, 2u);
  const PeerId tonho = BotWith(launcher.launched[1].second);
  EXPECT_EQ(Of<net::JoinedRoom>(tonho).size(), 1u);
  // Four with Bia's kept place counted in: Ana, Bia and the two bots. The room is full when Caio
  // looks for one, so he can only get in if a bot makes way.
  EXPECT_EQ(Room("100")->players.size(), 4u);

  // A real player looking for a room takes the latest bot's place at once.
  const PeerId caio = Joiner("Caio");
  const auto joined = Of<net::JoinedRoom>(caio);
  ASSERT_EQ(joined.size(), 1u);
  EXPECT_EQ(joined[0].name, "100");
  EXPECT_EQ(transport.kicked[tonho], DisconnectCode::kReplaced);
  EXPECT_EQ(server.counters().botsReplaced, 1u);
  EXPECT_EQ(Room("100")->bots, std::vector<std::uint32_t>{3});

  // No real player left (Bia's place ran out, Ana and Caio went): the bots go, and the room.
  Send(ana, net::LeaveRoom{});
  Send(caio, net::LeaveRoom{});
  server.Tick(now += server.limits().resumeGraceMs);
  server.Tick(now += 200);
  EXPECT_EQ(transport.kicked[zeca], DisconnectCode::kReplaced);
  EXPECT_EQ(Room("100"), nullptr);
}


TEST_F(BotServerTest, AJoinByNameIntoARoomFullOfBotsTakesABotsPlace) {
  const PeerId ana = Creator("100", "Ana", true, true, /*max=*/2);
  // With two places and Ana in one of them, a single bot is called for. The first tick lets the
  // server see the room quiet, and the second is 1200 ms later, past the wait.
  server.Tick(now += 200);
  server.Tick(now += 1200);
  ASSERT_EQ(launcher.launched.size(), 1u);
  const PeerId zeca = BotWith(launcher.launched[0].second);
  ASSERT_EQ(Of<net::JoinedRoom>(zeca).size(), 1u);
  Take(ana);

  const PeerId bia = Greet("Bia");
  // An empty ticket is a plain join by name. A room full of real players answers this with
  // kRoomFull; here the bot has to give way instead.
  Send(bia, net::JoinRoom{"100", ""});
  const auto joined = Of<net::JoinedRoom>(bia);
  ASSERT_EQ(joined.size(), 1u);
  EXPECT_EQ(joined[0].name, "100");
  EXPECT_EQ(transport.kicked[zeca], DisconnectCode::kReplaced);
  EXPECT_TRUE(Room("100")->bots.empty());
  // Ana and Bia: the newcomer took the bot's place, so the room did not grow past its limit of
  // two.
  EXPECT_EQ(Room("100")->players.size(), 2u);
}

}  // namespace
}  // namespace pg::server

// Writes the fuzzers' seed corpora (fuzz/corpus/*): a few well-formed inputs each, so that the
// fuzzers start from messages and sequences that go deep (a room with a truck streaming its
// state) instead of from noise. Run by `make fuzz-seeds` when the protocol changes:
//   make_seeds DIR    writes DIR/wire/*, DIR/room_server/*, DIR/client_session/*
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "net/messages.h"
#include "net/protocol.h"
#include "net/state_codec.h"

namespace {

using namespace pg;
using namespace pg::net;

// Builds nineteen values in the order and kinds that FuzzSession::OnStateStream writes: eleven
// floats, two whole numbers, a float, a whole number, the name, then position, rotation and a last
// float. The order is part of the format, because a delta is read against the values of a full
// state place by place. With the kinds fixed here, two results differ just in x, name or red, so a
// delta between them has little to carry.
std::vector<StateValue> TruckState(float x, const std::string& name, float red = 0.8f) {
  std::vector<StateValue> v;
  for (float f : {red, 0.1f, 0.1f, 0.2f, 0.2f, 0.2f, 0.5f, 0.5f, 0.6f, 0.4f, -0.18f}) v.push_back(Quantise(f));
  v.push_back(Quantise(std::int32_t{3}));
  v.push_back(Quantise(std::int32_t{2}));
  v.push_back(Quantise(1.3f));
  v.push_back(Quantise(std::int32_t{5}));
  v.push_back(Quantise(name));
  v.push_back(Quantise(NetVector{x, 0.42f, -40}));
  v.push_back(Quantise(NetRotation{0, 0.15f, 0, 0.99f}));
  v.push_back(Quantise(61.3f, true));
  return v;
}

// The number seq is what later deltas name to say which full state they build on. WireError::kNone
// marks the list of values as undamaged.
Bytes Full(NetworkId id, std::uint8_t seq, const std::vector<StateValue>& values) {
  return Encode(StateFull{id, seq, values, WireError::kNone});
}

// Here seq is the number of the full state that base stands for, not a number of the delta itself.
// A receiver can rebuild now only from the same base, so pass the values that Full sent under that
// number.
Bytes Delta(NetworkId id, std::uint8_t seq, const std::vector<StateValue>& base, const std::vector<StateValue>& now) {
  Writer w;
  WriteDelta(w, base, now);
  return Encode(StateDelta{id, seq, w.Take()});
}

// Ids go with owners in these seeds: 1001 belongs to player 1 and 2001 to player 2. The resource
// and data are those of the game's own Instantiate call in the client session fuzzer.
Instantiate Truck(NetworkId id, std::uint32_t owner) {
  Instantiate m;
  m.id = id;
  m.owner = owner;
  m.resource = "saveiro";
  m.data = {std::int32_t{7}};
  return m;
}

// One step of a sequence (fuzz_records.h): control byte, length, bytes.
struct Sequence {
  Bytes bytes;
  // Returns the sequence itself so that steps chain. An empty message still takes two bytes, the
  // control byte and a zero length, which Steps::Next reads back as a step without bytes.
  Sequence& Step(std::uint8_t control, const Bytes& b) {
    bytes.push_back(control);
    bytes.push_back(static_cast<std::uint8_t>(b.size()));
    bytes.insert(bytes.end(), b.begin(), b.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(b.size(), 255)));
    return *this;
  }
};

// Room server steps: peer 0..3, and what happens.
constexpr std::uint8_t kReliable = 0 << 2, kState = 3 << 2, kVoice = 4 << 2, kGone = 5 << 2, kTick = 6 << 2;
// Client session steps.
constexpr std::uint8_t kFromServer = 0 << 2, kTime = 5 << 2, kGame = 6 << 2, kLose = 7 << 2;
// The game's action sits in the top three bits and counts only beside kGame. For example kGame |
// kTalk is 24 + 128 = 152: bits 2 to 4 give 6, a game step, and 152 >> 5 gives 4, SendVoice.
constexpr std::uint8_t kInstantiate = 0 << 5, kJoinRandom = 1 << 5, kCreate = 2 << 5, kRename = 3 << 5, kTalk = 4 << 5,
                       kReconnect = 5 << 5;

// Replaces a file of the same name but deletes no others, so a seed that was renamed or dropped
// here stays in the directory until it is removed by hand. Binary mode keeps bytes that look like
// line ends unchanged.
void Write(const std::filesystem::path& dir, const std::string& name, const Bytes& b) {
  std::filesystem::create_directories(dir);
  std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  const std::filesystem::path root = argv[1];
  // Each variant below departs from this state in one value, so that every delta made from it
  // exercises one kind of change.
  const auto base = TruckState(120.5f, "Ana");
  auto moved = TruckState(121.7f, "Ana");
  auto painted = TruckState(120.5f, "Ana", 0.3f);
  auto renamed = TruckState(120.5f, "Ana Paula");
  const Bytes voice = Encode(Voice{1, 4, 0, Bytes(40, 0x5A)});

  // The decoder: one of each message, states of every kind.
  const std::filesystem::path wire = root / "wire";
  // Files are numbered by place in the list, message-0 to message-22. A message put in the middle
  // renames the ones after it, so add new ones at the end.
  int n = 0;
  for (const Message& m : std::vector<Message>{
           Hello{kProtocolVersion}, Welcome{kProtocolVersion, 1024}, SetNickname{"Ana"}, JoinRandom{},
           CreateRoom{"100", true, true, 4}, LeaveRoom{}, Truck(1001, 1), Destroy{1001}, StateRequest{1001},
           JoinRandomFailed{32760, "no room"}, RequestRefused{MsgType::kInstantiate, 2, "not yours"}, JoinedRoom{"100", 2, 4, {{1, "Ana"}, {2, "Bia"}}},
           PlayerList{{{1, "Ana"}, {2, "Bia"}}}, PlayerLeft{2}, Voice{1, 4, 0, Bytes(40, 0x5A)}, JoinRoom{"512", {}},
           Redirect{"127.0.0.1:7778", "512", std::string(40, 't')}, Resume{Bytes(kResumeTokenBytes, 7)},
           ResumeToken{Bytes(kResumeTokenBytes, 7)}, Resumed{"512", 2, 4, {{1, "Ana"}, {2, "Bia"}}, {1001, 2001}},
           PlayerStatus{2, playerflag::kLost}, JoinAsBot{Bytes(kResumeTokenBytes, 9)}, StatePace{-12}})
    Write(wire, "message-" + std::to_string(n++), Encode(m));
  // Covers what a truck never sends: an empty value, a bool, a negative number, and a vector with
  // 1e30 in it, far from the positions used elsewhere.
  std::vector<StateValue> kinds = {Quantise(NetValue{}), Quantise(true), Quantise(std::int32_t{-5}), Quantise(2.5f),
                                   Quantise(std::string("x")), Quantise(NetVector{1, 2, 3}), Quantise(NetRotation{}),
                                   Quantise(NetVector{1e30f, 0, 0}), Quantise(12.3f, true)};
  Write(wire, "full-kinds", Full(1001, 1, kinds));
  Write(wire, "full-truck", Full(1001, 1, base));
  // The pose delta moves x from 120.5 to 121.7, the colour delta takes the first float from 0.8 to
  // 0.3, and the name delta turns Ana into Ana Paula.
  Write(wire, "delta-pose", Delta(1001, 1, base, moved));
  Write(wire, "delta-colour", Delta(1001, 1, base, painted));
  Write(wire, "delta-name", Delta(1001, 1, base, renamed));

  // The room server: Ana creates a room, the others join, Ana's truck streams, Bia asks for a
  // full state, Caio talks, Dani leaves and comes back.
  Sequence room;
  // The low two bits of the control byte pick the peer. No Hello appears, since the fuzzer sends
  // one for each peer on arrival, also when peer 3 returns after kGone. A tick uses just the
  // number of its bytes: four advance the clock by 1 + 50 * 4 = 201. The second "moved" delta
  // names full state 1 after full state 2 was sent, which tries a late delta.
  room.Step(kReliable | 0, Encode(SetNickname{"Ana"}))
      .Step(kReliable | 0, Encode(CreateRoom{"100", true, true, 4}))
      .Step(kReliable | 1, Encode(JoinRandom{}))
      .Step(kReliable | 2, Encode(JoinRandom{}))
      .Step(kReliable | 0, Encode(Truck(1001, 1)))
      .Step(kState | 0, Full(1001, 1, base))
      .Step(kState | 0, Delta(1001, 1, base, moved))
      .Step(kTick | 0, Bytes(4))
      .Step(kState | 0, Delta(1001, 1, base, painted))
      .Step(kState | 1, Encode(StateRequest{1001}))
      .Step(kReliable | 3, Encode(JoinRoom{"100", {}}))
      .Step(kVoice | 3, Encode(Voice{4, 0, 0, Bytes(40, 0x5A)}))
      .Step(kState | 0, Full(1001, 2, renamed))
      .Step(kState | 0, Delta(1001, 1, base, moved))
      .Step(kGone | 3, {})
      .Step(kReliable | 3, Encode(JoinRandom{}))
      .Step(kReliable | 0, Encode(Destroy{1001}))
      .Step(kReliable | 0, Encode(LeaveRoom{}));
  Write(root / "room_server", "room-of-four", room.bytes);
  Sequence two;
  // The room takes two, so the third peer asks to join when it should be full. The delta for truck
  // 2001 comes with no full state before it, and sixty tick bytes advance the clock by 3001. In
  // the kGone step, 1 << 5 selects PeerGone value 1 as the reason.
  two.Step(kReliable | 0, Encode(CreateRoom{"200", true, true, 2}))
      .Step(kReliable | 1, Encode(JoinRandom{}))
      .Step(kReliable | 2, Encode(JoinRandom{}))
      .Step(kReliable | 1, Encode(Truck(2001, 2)))
      .Step(kState | 1, Delta(2001, 1, base, moved))
      .Step(kTick | 0, Bytes(60))
      .Step(kGone | (1 << 5) | 0, {})
      .Step(kVoice | 1, voice);
  Write(root / "room_server", "full-room-and-a-lost-owner", two.bytes);

  // The client session: welcomed, in a room with Bia, Bia's truck streams (a full state, deltas,
  // one against a full state never seen), the game builds its own truck and talks, Bia leaves.
  Sequence client;
  // Each step ends in one Poll, so server messages arrive one per poll, in this order. Three kTime
  // bytes pass 0.15 s on top of the usual 0.02 s. The status of player 2 comes after that player
  // left, to try a message about someone unknown. After kLose a second Welcome precedes Resumed,
  // because LinkOpen clears the first one.
  client.Step(kFromServer, Encode(Welcome{kProtocolVersion, 1024}))
      .Step(kGame | kJoinRandom, {})
      .Step(kFromServer, Encode(JoinedRoom{"100", 1, 4, {{1, "Ana"}, {2, "Bia"}}}))
      .Step(kGame | kInstantiate, {})
      .Step(kFromServer, Encode(Truck(2001, 2)))
      .Step(kFromServer, Full(2001, 1, base))
      .Step(kFromServer, Delta(2001, 1, base, moved))
      .Step(kFromServer, Encode(StatePace{-12}))
      .Step(kTime, Bytes(3))
      .Step(kFromServer, Delta(2001, 7, base, painted))
      .Step(kFromServer, Encode(StateRequest{1001}))
      .Step(kFromServer, voice)
      .Step(kGame | kTalk, Bytes(30, 0x11))
      .Step(kFromServer, Full(2001, 2, renamed))
      .Step(kFromServer, Encode(PlayerList{{{1, "Ana"}, {2, "Bia Luz"}}}))
      .Step(kFromServer, Encode(PlayerLeft{2}))
      .Step(kFromServer, Encode(ResumeToken{Bytes(kResumeTokenBytes, 7)}))
      .Step(kFromServer, Encode(PlayerStatus{2, playerflag::kLost}))
      .Step(kLose, {})
      .Step(kFromServer, Encode(Welcome{kProtocolVersion, 1024}))
      .Step(kFromServer, Encode(Resumed{"100", 1, 4, {{1, "Ana"}, {2, "Bia"}}, {2001}}))
      .Step(kFromServer, Encode(Destroy{2001}));
  Write(root / "client_session", "room-with-bia", client.bytes);
  Sequence refused;
  // The cap of 200 is what the fuzzer then holds the client's messages to, and a name of 150
  // letters comes near it. The last Welcome names a protocol version one above ours, and the final
  // step disconnects and connects again at once.
  refused.Step(kFromServer, Encode(Welcome{kProtocolVersion, 200}))
      .Step(kGame | kCreate, Bytes{'1', '0', '0'})
      .Step(kFromServer, Encode(RequestRefused{MsgType::kCreateRoom, 3, "room name in use"}))
      .Step(kGame | kRename, Bytes(150, 'a'))
      .Step(kGame | kJoinRandom, {})
      .Step(kFromServer, Encode(JoinRandomFailed{32760, "no room"}))
      .Step(kGame | kJoinRandom, {})
      .Step(kFromServer, Encode(Redirect{"127.0.0.1:7778", "512", std::string(40, 't')}))
      .Step(kLose, {})
      .Step(kFromServer, Encode(Welcome{static_cast<std::uint16_t>(kProtocolVersion + 1), 1024}))
      .Step(kGame | kReconnect, {});
  Write(root / "client_session", "refusals-and-a-lost-line", refused.bytes);
  return 0;
}

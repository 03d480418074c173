#pragma once
// The messages of the game's protocol and their encoding. One message is one ENet packet: a
// type byte, then the fields of that type in the order given here (see wire.h for the field
// encodings). Decoding is strict: unknown types, out-of-range fields and trailing bytes are
// errors, reported as a value (never thrown).
//
// Client to server: Hello, SetNickname, JoinRandom, CreateRoom, LeaveRoom, Instantiate, Destroy,
// StateFull, StateDelta, StateRequest, Voice, JoinRoom, Resume, JoinAsBot. Server to client: Welcome,
// JoinRandomFailed, RequestRefused, JoinedRoom, PlayerList, PlayerLeft, Instantiate, Destroy, StateFull,
// StateDelta, StateRequest, Voice, Redirect, ResumeToken, Resumed, PlayerStatus (see net/state_codec.h
// for the state stream).
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "net/state_codec.h"
#include "net/wire.h"
#include "platform/multiplayer.h"

namespace pg::net {

enum class MsgType : std::uint8_t {
  kHello = 1,
  kSetNickname = 2,
  kJoinRandom = 3,
  kCreateRoom = 4,
  kLeaveRoom = 5,
  kInstantiate = 6,
  kDestroy = 7,
  // 8 was the whole state of protocols 1 to 3, every tick.
  kVoice = 9,
  kJoinRoom = 10,
  kResume = 11,
  kJoinAsBot = 12,
  kStateFull = 13,
  kStateDelta = 14,
  kStateRequest = 15,
  kWelcome = 16,
  kJoinRandomFailed = 17,
  kRequestRefused = 18,
  kJoinedRoom = 19,
  kPlayerList = 20,
  kPlayerLeft = 21,
  kRedirect = 22,
  kResumeToken = 23,
  kResumed = 24,
  kPlayerStatus = 25,
  kStatePace = 26,
};

// A resume token: a public handle that finds the place, then the secret that proves it is yours.
inline constexpr std::size_t kResumeHandleBytes = 8;
inline constexpr std::size_t kResumeSecretBytes = 16;
inline constexpr std::size_t kResumeTokenBytes = kResumeHandleBytes + kResumeSecretBytes;
// Objects a Resumed message may list.
inline constexpr std::uint32_t kMaxResumedObjects = 1024;

// PlayerStatus flags.
namespace playerflag {
inline constexpr std::uint8_t kLost = 1;  // the player's game stopped answering; its place is kept for a while
inline constexpr std::uint8_t kBot = 2;   // a bot the server put in the room
inline constexpr std::uint8_t kAll = kLost | kBot;
}  // namespace playerflag

const char* MsgTypeName(MsgType t);

struct Hello {
  std::uint16_t version = 0;  // the magic is checked by the decoder
  friend bool operator==(const Hello&, const Hello&) = default;
};

// The answer to a hello of the right version: the client is connected and ready.
struct Welcome {
  std::uint16_t version = 0;
  std::uint32_t maxMessageBytes = 0;  // the server's size cap; bigger messages get the sender cut off
  friend bool operator==(const Welcome&, const Welcome&) = default;
};

struct SetNickname {
  std::string nickname;
  friend bool operator==(const SetNickname&, const SetNickname&) = default;
};

struct JoinRandom {
  friend bool operator==(const JoinRandom&, const JoinRandom&) = default;
};

struct CreateRoom {
  std::string name;
  bool visible = true;
  bool open = true;
  std::uint8_t maxPlayers = 0;  // 0: the server's cap
  friend bool operator==(const CreateRoom&, const CreateRoom&) = default;
};

// Joins the room of that name (a friend's room, by its number). With a ticket it is the second
// half of a redirect: the ticket another server of the game signed for this player and room.
struct JoinRoom {
  std::string name;
  std::string ticket;  // opaque bytes; empty for a plain join by name
  friend bool operator==(const JoinRoom&, const JoinRoom&) = default;
};

// "The room you asked for is on another server": connect to `address` (HOST:PORT), then send
// JoinRoom{room, ticket} there. Answers a random join or a join by name.
struct Redirect {
  std::string address;
  std::string room;
  std::string ticket;
  friend bool operator==(const Redirect&, const Redirect&) = default;
};

struct LeaveRoom {
  friend bool operator==(const LeaveRoom&, const LeaveRoom&) = default;
};

struct Instantiate {
  NetworkId id = kNoNetworkId;
  std::uint32_t owner = 0;  // actor number; must be the sender's own
  std::string resource;
  NetVector position;
  NetRotation rotation;
  std::uint8_t group = 0;
  std::vector<NetValue> data;
  friend bool operator==(const Instantiate&, const Instantiate&) = default;
};

struct Destroy {
  NetworkId id = kNoNetworkId;
  friend bool operator==(const Destroy&, const Destroy&) = default;
};

// A full state of an object's stream. One whose values are damaged part-way still decodes:
// `values` holds the values before the damage and `valuesError` says what went wrong at index
// `values.size()` (a reader of the stream then fails there).
struct StateFull {
  NetworkId id = kNoNetworkId;
  std::uint8_t seq = 0;
  std::vector<StateValue> values;
  WireError valuesError = WireError::kNone;
  friend bool operator==(const StateFull&, const StateFull&) = default;
};

// A delta against the full state `seq`: its changed mask and payloads, which only that full
// state's kinds make readable (ReadDelta).
struct StateDelta {
  NetworkId id = kNoNetworkId;
  std::uint8_t seq = 0;
  Bytes changes;
  friend bool operator==(const StateDelta&, const StateDelta&) = default;
};

// From a receiver: "I lack the full state of this object" (the server sends its copy). From the
// server to the owner: "send a full state of it".
struct StateRequest {
  NetworkId id = kNoNetworkId;
  friend bool operator==(const StateRequest&, const StateRequest&) = default;
};

// From the server to a player in a room (protocol 6 on): "your states reach me `shiftMs` off your
// room's beat; write the next one that much later (earlier when negative)". The server gives each
// room a beat of the kStateBeatMs cycle, the rooms spread evenly over it: what a room's players
// write then reaches each of the others in one datagram, and every millisecond of the cycle
// carries about as many rooms as the next.
struct StatePace {
  std::int16_t shiftMs = 0;  // within ±kStateBeatMs / 2
  friend bool operator==(const StatePace&, const StatePace&) = default;
};

// One encoded frame of a player's voice. The server relays it as it came, without decoding the
// sound, to the other players of the sender's room; `actor` must be the sender's own.
struct Voice {
  std::uint32_t actor = 0;
  std::uint32_t sequence = 0;  // 20 ms frames since the talker's voice began
  std::uint8_t flags = 0;      // voiceflag:: bits (platform/voice.h)
  Bytes audio;                 // the encoded sound (Opus), at most kMaxVoiceBytes
  friend bool operator==(const Voice&, const Voice&) = default;
};

struct JoinRandomFailed {
  std::int16_t code = 0;
  std::string message;
  friend bool operator==(const JoinRandomFailed&, const JoinRandomFailed&) = default;
};

// A request the server did not carry out; `request` is the request's message type.
struct RequestRefused {
  MsgType request = MsgType::kHello;
  std::int16_t code = 0;
  std::string message;
  friend bool operator==(const RequestRefused&, const RequestRefused&) = default;
};

struct PlayerEntry {
  std::uint32_t actor = 0;
  std::string nickname;
  friend bool operator==(const PlayerEntry&, const PlayerEntry&) = default;
};

// The room's player list in join order.
struct JoinedRoom {
  std::string name;
  std::uint32_t actor = 0;  // the joiner's own actor number
  std::uint8_t maxPlayers = 0;
  std::vector<PlayerEntry> players;
  friend bool operator==(const JoinedRoom&, const JoinedRoom&) = default;
};

struct PlayerList {
  std::vector<PlayerEntry> players;
  friend bool operator==(const PlayerList&, const PlayerList&) = default;
};

struct PlayerLeft {
  std::uint32_t actor = 0;
  friend bool operator==(const PlayerLeft&, const PlayerLeft&) = default;
};

// Sent by a game whose connection dropped, right after the hello of its new connection: the token
// the server gave it for the place it held. The answer is Resumed, or RequestRefused (a stale,
// forged or spent token) after which the game joins afresh.
struct Resume {
  Bytes token;  // kResumeTokenBytes
  friend bool operator==(const Resume&, const Resume&) = default;
};

// The token that resumes this player's place in the room, good for one resume. A new one follows
// every join and every resume.
struct ResumeToken {
  Bytes token;  // kResumeTokenBytes
  friend bool operator==(const ResumeToken&, const ResumeToken&) = default;
};

// The answer to a good Resume: back in the same room with the same actor number. `objects` are
// the room's live objects; the instantiations of those the game does not know follow.
struct Resumed {
  std::string name;
  std::uint32_t actor = 0;
  std::uint8_t maxPlayers = 0;
  std::vector<PlayerEntry> players;
  std::vector<NetworkId> objects;
  friend bool operator==(const Resumed&, const Resumed&) = default;
};

// A bot the server started asks for the place the server chose for it; the ticket (one use,
// kResumeTokenBytes) names the room. The answer is JoinedRoom, or the connection is closed.
struct JoinAsBot {
  Bytes ticket;
  friend bool operator==(const JoinAsBot&, const JoinAsBot&) = default;
};

// A player's flags changed (playerflag::); also sent after a join for every flagged player.
struct PlayerStatus {
  std::uint32_t actor = 0;
  std::uint8_t flags = 0;
  friend bool operator==(const PlayerStatus&, const PlayerStatus&) = default;
};

using Message = std::variant<Hello, Welcome, SetNickname, JoinRandom, CreateRoom, LeaveRoom, Instantiate, Destroy,
                             StateFull, StateDelta, StateRequest, JoinRandomFailed, RequestRefused, JoinedRoom,
                             PlayerList, PlayerLeft, Voice, JoinRoom, Redirect, Resume, ResumeToken, Resumed,
                             PlayerStatus, JoinAsBot, StatePace>;

MsgType TypeOf(const Message& m);

void Encode(const Message& m, Writer& w);
Bytes Encode(const Message& m);

// The voice message without building a Message (fifty a second while talking).
void EncodeVoice(std::uint32_t actor, std::uint32_t sequence, std::uint8_t flags, ByteView audio, Writer& w);

struct Decoded {
  Message message;
  WireError error = WireError::kNone;
  bool ok() const { return error == WireError::kNone; }
};

// Never throws, never reads outside `bytes`. A StateFull with damaged values is ok() with
// StateFull::valuesError set; every other damage makes the whole message an error.
Decoded Decode(ByteView bytes);

}  // namespace pg::net

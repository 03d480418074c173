#pragma once
// The online service the game talks to: a connection to the room server, matchmaking, the room's
// player list, objects that exist on every client of a room (also on clients that join later),
// each object's network identity, and each object's state stream.
//
// Threading and timing: everything happens on the game loop. The loop calls Poll(now) once a
// frame; every listener, object-host and state-observer callback runs inside Poll() and nowhere
// else, with one exception: Instantiate() hands the local copy of the new object to the object
// host inside the Instantiate() call itself, so the caller has its object when the call returns.
// Requests (Connect, JoinRandomRoom, CreateRoom, ...) only queue work; their answers arrive as
// callbacks in a later Poll().
//
// Back ends: the ENet client (backends/enet_multiplayer.h) for real play, and the in-process
// loopback test network (net/loopback_test_network.h) for tests.
//
// Sections: values, room and player records, object records, the state stream, callbacks, the
// service.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace pg {

// ---- Values ---------------------------------------------------------------------------------

struct NetVector {
  float x = 0, y = 0, z = 0;
  friend bool operator==(const NetVector&, const NetVector&) = default;
};

// A unit quaternion (x, y, z, w); the identity rotation is (0, 0, 0, 1).
struct NetRotation {
  float x = 0, y = 0, z = 0, w = 1;
  friend bool operator==(const NetRotation&, const NetRotation&) = default;
};

// One typed value of the network. std::monostate is null; a text value that may be null is a
// std::string or null. 32-bit int and float travel exactly (a float's bits, NaN included).
using NetValue = std::variant<std::monostate, bool, std::int32_t, float, std::string, NetVector, NetRotation>;

enum class NetValueType : std::uint8_t { kNull, kBool, kInt, kFloat, kText, kVector, kRotation };

inline NetValueType TypeOf(const NetValue& v) { return static_cast<NetValueType>(v.index()); }

inline const char* NetValueTypeName(NetValueType t) {
  switch (t) {
    case NetValueType::kNull: return "null";
    case NetValueType::kBool: return "bool";
    case NetValueType::kInt: return "int32";
    case NetValueType::kFloat: return "float32";
    case NetValueType::kText: return "text";
    case NetValueType::kVector: return "vector3";
    case NetValueType::kRotation: return "rotation";
  }
  return "?";
}

// ---- Rooms and players ----------------------------------------------------------------------

// Options of a room this client creates. maxPlayers 0 means "as many as the server allows"; the
// server never allows more than its own cap (4 players a room by default).
struct RoomOptions {
  bool visible = true;  // found by a random join
  bool open = true;     // may be joined at all
  int maxPlayers = 0;
};

// One player of the current room. Actor numbers are handed out by the room in join order,
// starting at 1, and never reused within a room.
struct NetPlayer {
  int actorNumber = 0;
  std::string nickname;
  bool isLocal = false;
  bool lost = false;  // the player's game stopped answering; its place waits for it to come back
  bool bot = false;   // a bot the server put in the room to fill it
};

enum class ConnectionState : std::uint8_t {
  kDisconnected,       // not connected (also after a failed or lost connection)
  kConnecting,         // Connect() called; transport and version handshake under way
  kConnectedAndReady,  // connected, may use matchmaking
  kJoining,            // a random join or a room creation is under way
  kInRoom,
  kReconnecting,       // the connection dropped while in a room; the room and its objects are kept
                       // while the service connects again and asks for its place back
};

inline const char* ConnectionStateName(ConnectionState s) {
  switch (s) {
    case ConnectionState::kDisconnected: return "disconnected";
    case ConnectionState::kConnecting: return "connecting";
    case ConnectionState::kConnectedAndReady: return "ready";
    case ConnectionState::kJoining: return "joining";
    case ConnectionState::kInRoom: return "in-room";
    case ConnectionState::kReconnecting: return "reconnecting";
  }
  return "?";
}

// ---- Networked objects ----------------------------------------------------------------------

// The network identity of an object: the same id names the same object on every client of a room.
using NetworkId = std::int32_t;
inline constexpr NetworkId kNoNetworkId = 0;

struct NetworkIdentity {
  NetworkId id = kNoNetworkId;
  int ownerActor = 0;
  std::string ownerNickname;  // the owner's current nickname in the room's player list
  bool isMine = false;        // this client owns the object: it writes the state stream
};

// "Build this resource with this network identity": what the object host receives, on the
// creating client (inside Instantiate) and on every other client of the room.
struct NetworkSpawn {
  NetworkIdentity identity;
  std::string resource;
  NetVector position;
  NetRotation rotation;
  int group = 0;  // interest group, 0..255; every client of the room receives every group
  std::vector<NetValue> data;
};

// ---- The state stream -----------------------------------------------------------------------

// Handed to an object's observer: writing on the owner's client, reading on the others.
//
// Writing: the values written in one call form the object's state, sent to the other clients of
// the room. Nothing written means nothing sent. What travels is what changed since the last
// full state (sent at least once a second, and at once to a client that joins later), so a
// state that did not change costs nothing. Ints, floats, texts, bools and nulls arrive exactly;
// vectors arrive to a millimetre and rotations to a tenth of a degree (a non-finite or huge one
// exactly), and a float written with WriteTenths to a tenth.
// Reading: each Read* takes the next value of the received message when it has the asked type
// (ReadText also takes null). A value of another type, or the end of the message, is an
// invalid-type failure: that read returns false and leaves its target unchanged, and every later
// read of the same message fails too, so the fields after the failing one keep their old values.
class StateStream {
 public:
  virtual ~StateStream() = default;

  virtual bool IsWriting() const = 0;

  virtual void WriteBool(bool v) = 0;
  virtual void WriteInt(std::int32_t v) = 0;
  virtual void WriteFloat(float v) = 0;
  virtual void WriteText(std::string_view v) = 0;
  virtual void WriteNull() = 0;
  virtual void WriteVector(const NetVector& v) = 0;
  virtual void WriteRotation(const NetRotation& v) = 0;
  virtual void Write(const NetValue& v) = 0;
  // A float that need only arrive to a tenth (a speed in km/h): cheaper on the wire. It reads
  // back as a float.
  virtual void WriteTenths(float v) { WriteFloat(v); }

  virtual bool ReadBool(bool& out) = 0;
  virtual bool ReadInt(std::int32_t& out) = 0;
  virtual bool ReadFloat(float& out) = 0;
  virtual bool ReadText(std::optional<std::string>& out) = 0;  // null reads as std::nullopt
  virtual bool ReadVector(NetVector& out) = 0;
  virtual bool ReadRotation(NetRotation& out) = 0;
  virtual bool Read(NetValue& out) = 0;  // any type

  // True once a read has failed; Failure() then says which value and why.
  virtual bool Failed() const = 0;
  virtual std::string Failure() const = 0;
};

// What an object's state-stream operation implements. The service calls it on the owner's
// client periodically (writing), and on every other client once per received message (reading).
class StateObserver {
 public:
  virtual ~StateObserver() = default;
  virtual void OnStateStream(StateStream& stream) = 0;
};

// ---- Callbacks ------------------------------------------------------------------------------

// Connection and matchmaking callbacks. All run inside Poll().
class MultiplayerListener {
 public:
  virtual ~MultiplayerListener() = default;
  // Connected, version handshake done: matchmaking may be used.
  virtual void OnConnectedAndReady() {}
  // A random join found no open, visible room with space.
  virtual void OnJoinRandomFailed(std::int16_t /*code*/, const std::string& /*message*/) {}
  // A join by name did not get in: netcode::kRoomNotFound, kRoomFull, or another refusal.
  virtual void OnJoinRoomFailed(std::int16_t /*code*/, const std::string& /*message*/) {}
  // In a room: after a random join or after creating the room.
  virtual void OnJoinedRoom() {}
  // The room could not be created (its name is in use, the server is full, ...).
  virtual void OnCreateRoomFailed(std::int16_t /*code*/, const std::string& /*message*/) {}
  // The connection failed, was lost or was closed by the server. Not called for Disconnect().
  // A connection lost in a room first leads to OnConnectionInterrupted; this follows only when
  // reconnecting gives up.
  virtual void OnDisconnected(const std::string& /*reason*/) {}
  // The connection dropped while in a room: the service reconnects by itself, with a growing
  // delay, and asks for the same place. The room, its players and objects stay as they were.
  virtual void OnConnectionInterrupted() {}
  // Back in the same room with the same actor number and objects.
  virtual void OnRoomResumed() {}
  // The server no longer held the place (the grace ran out): every object of the room is gone,
  // this client's own included (the object host was told), and OnConnectedAndReady follows
  // for a fresh join.
  virtual void OnRoomLost() {}
  // A player's lost or bot flag changed, or the player list did.
  virtual void OnPlayersChanged() {}
};

// Builds and removes the game objects of networked objects.
class NetworkObjectHost {
 public:
  virtual ~NetworkObjectHost() = default;
  // Build the object. Runs inside Instantiate() for the local copy, inside Poll() for the others.
  virtual void OnNetworkInstantiate(const NetworkSpawn& spawn) = 0;
  // The object is gone from the room (its owner left or timed out, or it was destroyed).
  // Also called, inside Poll(), for every other player's object when this client loses its
  // connection for good. The client's own objects stay with the game; they are simply no longer
  // networked, except when a resume is refused (OnRoomLost): then they go too.
  // Disconnect() forgets every object without calling this.
  virtual void OnNetworkDestroy(NetworkId id) = 0;
};

// Receives the other players' voice frames. Runs inside Poll().
class VoiceReceiver {
 public:
  virtual ~VoiceReceiver() = default;
  // One encoded frame of `actor`'s voice; `frame` is valid during the call only.
  virtual void OnVoiceFrame(int actor, std::uint32_t sequence, std::uint8_t flags,
                            std::span<const std::uint8_t> frame) = 0;
};

// Result codes of failed matchmaking requests, as the server sends them.
namespace netcode {
inline constexpr std::int16_t kNoRoomFound = 1;     // random join: no open, visible room with space
inline constexpr std::int16_t kRoomNameInUse = 2;   // create: a room of that name exists
inline constexpr std::int16_t kServerFull = 3;      // create: the server's room cap is reached
inline constexpr std::int16_t kNotAllowedNow = 4;   // already in a room, or not ready
inline constexpr std::int16_t kBadRequest = 5;      // a field out of its bounds
inline constexpr std::int16_t kNotOwner = 6;        // state or destroy of another player's object
inline constexpr std::int16_t kUnknownObject = 7;
inline constexpr std::int16_t kLimitReached = 8;    // too many objects for one player
inline constexpr std::int16_t kRoomNotFound = 9;    // join by name: no room of that name on any server
inline constexpr std::int16_t kRoomFull = 10;       // join by name: the room has no free place, or is closed
inline constexpr std::int16_t kDirectoryUnavailable = 11;  // the servers' shared directory cannot be reached
inline constexpr std::int16_t kTicketRefused = 12;  // a redirect's ticket is forged, expired, used or not ours
inline constexpr std::int16_t kBadToken = 13;       // resume: a forged, stale or spent token
}  // namespace netcode

// What the service's reconnecting did (for the scenario dump and tests).
struct ReconnectInfo {
  bool hasToken = false;      // the server gave this client a token for its place
  int attempts = 0;           // connection attempts of the current (or last) reconnect
  int resumes = 0;            // places taken back
  int refused = 0;            // resumes the server refused (a fresh join followed)
  double lastResumeAt = -1;   // game time of the last resume
  double dropUntil = -1;      // game time a traffic drop (DropTraffic) lasts until; -1: none
  double lastDropEndAt = -1;  // game time the last traffic drop ended
  int spawned = 0;            // objects handed to the object host (built on this client)
  int removed = 0;            // objects taken from it
};

// ---- The service ----------------------------------------------------------------------------

class Multiplayer {
 public:
  virtual ~Multiplayer() = default;

  // Delivers what arrived since the previous frame and runs the callbacks; writes the state
  // streams of this client's objects when they are due. `now` is game time in seconds.
  virtual void Poll(double now) = 0;

  // Connects with the service's stored settings (server address). False if not disconnected.
  // The answer is OnConnectedAndReady, or OnDisconnected with the reason.
  virtual bool Connect() = 0;
  // Leaves the room and closes the connection; the session is disconnected at once and no
  // callback follows. What was sent before still reaches the server, and the other clients see
  // this client's objects go: a network back end finishes the close in the next Poll() calls,
  // so keep polling (or destroy the service, which waits a moment for it).
  virtual void Disconnect() = 0;

  // The local player's nickname, shown to the room (also when changed while in a room).
  virtual void SetNickname(std::string_view nickname) = 0;
  virtual const std::string& Nickname() const = 0;

  // Matchmaking; false (and nothing sent) unless connected and ready, outside a room.
  virtual bool JoinRandomRoom() = 0;
  virtual bool CreateRoom(std::string_view name, const RoomOptions& options) = 0;
  // Joins the room of that name, on whichever server of the game holds it (the service follows a
  // redirect to another server by itself). The answer is OnJoinedRoom or OnJoinRoomFailed.
  virtual bool JoinRoom(std::string_view name) = 0;

  virtual ConnectionState State() const = 0;
  // The current room's name; empty outside a room.
  virtual std::string RoomName() const = 0;
  // The current room's players in the room's order (join order); empty outside a room.
  virtual std::vector<NetPlayer> Players() const = 0;

  // Creates an object owned by this client on every client of the room, also on those that join
  // later, and hands the local copy to the object host before returning. Returns its id, or
  // kNoNetworkId (and creates nothing) when not in a room.
  virtual NetworkId Instantiate(std::string_view resource, const NetVector& position, const NetRotation& rotation,
                                int group, std::vector<NetValue> data) = 0;
  // The identity of a live networked object, nullopt for an unknown id.
  virtual std::optional<NetworkIdentity> Identity(NetworkId id) const = 0;
  // Every live networked object, in creation order.
  virtual std::vector<NetworkIdentity> Objects() const = 0;

  // The object's state-stream operation; nullptr removes it. The observer must stay alive until
  // it is removed, its object is destroyed, or this client leaves the room.
  virtual void SetObserver(NetworkId id, StateObserver* observer) = 0;

  // Listeners are called in the order they were added. A listener may remove itself (or
  // another) from inside a callback.
  virtual void AddListener(MultiplayerListener* listener) = 0;
  virtual void RemoveListener(MultiplayerListener* listener) = 0;
  virtual void SetObjectHost(NetworkObjectHost* host) = 0;

  // Voice: one encoded frame of this player's voice, to the other players of the room, on a
  // channel of its own that neither waits for nor resends anything. False (nothing sent) outside
  // a room. The frame goes out in the next Poll().
  virtual bool SendVoice(std::uint32_t /*sequence*/, std::uint8_t /*flags*/, std::span<const std::uint8_t> /*frame*/) {
    return false;
  }
  // Who gets the other players' frames; nullptr for nobody.
  virtual void SetVoiceReceiver(VoiceReceiver* /*receiver*/) {}

  virtual ReconnectInfo Reconnect() const { return {}; }
  // Testing a drop without killing anything: the transport drops every datagram, both ways,
  // for `seconds` from the next Poll(). False when the back end cannot.
  virtual bool DropTraffic(double /*seconds*/) { return false; }
};

}  // namespace pg

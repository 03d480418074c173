#pragma once
// Constants of the game's network protocol: version, channels, ports, disconnect codes.
#include <cstdint>

namespace pg::net {

// "PGNT" little-endian: the first field of a hello. Anything else is not a game client.
inline constexpr std::uint32_t kMagic = 0x544E4750u;
// Raised whenever a message changes shape. The server also takes clients of the versions back to
// kOldestProtocolVersion and speaks to each in its own version.
inline constexpr std::uint16_t kProtocolVersion = 6;  // 2: voice; 3: join by name, redirects; 4: resumes, bots; 5: the compact state stream; 6: the room's state beat
inline constexpr std::uint16_t kOldestProtocolVersion = 5;
inline constexpr std::uint16_t kStatePaceVersion = 6;  // the first that knows StatePace

// The game writes a truck's state ten times a second; the server keeps each room on one beat of
// this cycle (StatePace).
inline constexpr std::int32_t kStateBeatMs = 100;

inline constexpr std::uint16_t kDefaultPort = 7777;

// ENet channels. Everything but state and voice goes on the reliable, ordered channel; state
// messages are unreliable but sequenced (a late one is dropped rather than applied after a newer
// one); voice frames are unreliable and unsequenced (the listener's buffer puts them in order, and
// a frame that comes late is still of use to it).
enum class Channel : std::uint8_t { kReliable = 0, kState = 1, kVoice = 2 };
inline constexpr std::uint8_t kChannelCount = 3;

// The channel of an ENet channel number; unknown numbers read as the reliable channel.
inline Channel ChannelOf(std::uint8_t id) {
  return id == static_cast<std::uint8_t>(Channel::kState)   ? Channel::kState
         : id == static_cast<std::uint8_t>(Channel::kVoice) ? Channel::kVoice
                                                            : Channel::kReliable;
}

// The longest voice frame a message may carry (Opus's own limit for one frame); the room
// server's cap is smaller.
inline constexpr std::size_t kMaxVoiceBytes = 1275;

// Why the server closed a connection: sent as the ENet disconnect data.
enum class DisconnectCode : std::uint32_t {
  kNone = 0,
  kVersionMismatch = 1,
  kProtocolError = 2,    // a message before the hello, a second hello, a hello of another protocol
  kMessageTooLarge = 3,  // a message over the server's size cap
  kHandshakeTimeout = 4,
  kServerShutdown = 5,
  kClientLeft = 6,       // sent by a client that closes on purpose
  kReplaced = 7,         // the player's place was resumed by a newer connection
  kGraceOver = 8,        // the player was lost for longer than the server keeps a place
};

inline const char* DisconnectCodeText(std::uint32_t code) {
  switch (static_cast<DisconnectCode>(code)) {
    case DisconnectCode::kNone: return "connection closed";
    case DisconnectCode::kVersionMismatch: return "protocol version mismatch";
    case DisconnectCode::kProtocolError: return "protocol error";
    case DisconnectCode::kMessageTooLarge: return "message over the size cap";
    case DisconnectCode::kHandshakeTimeout: return "no hello in time";
    case DisconnectCode::kServerShutdown: return "server shut down";
    case DisconnectCode::kClientLeft: return "client left";
    case DisconnectCode::kReplaced: return "replaced by a resumed connection";
    case DisconnectCode::kGraceOver: return "lost for too long";
  }
  return "unknown reason";
}

// Networked object ids: actor number * kIdsPerActor + a per-actor serial 1..kIdsPerActor-1, so a
// client names its own objects without a round trip and the server can check the range.
inline constexpr std::int32_t kIdsPerActor = 1000;
inline constexpr std::uint32_t kMaxActorNumber = 2'000'000;  // keeps every id within int32

}  // namespace pg::net

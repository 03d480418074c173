#pragma once
// Constants of the game's network protocol: version, channels, ports, disconnect codes.
#include <cstdint>

namespace pg::net {

// "PGNT" little-endian: the first field of a hello. Anything else is not a game client.
inline constexpr std::uint32_t kMagic = 0x544E4750u;
// Raised whenever a message changes shape. Client and server must speak the same version.
inline constexpr std::uint16_t kProtocolVersion = 2;  // 2: join by name, redirects

inline constexpr std::uint16_t kDefaultPort = 7777;

// ENet channels. Everything but state goes on the reliable, ordered channel; state messages are
// unreliable but sequenced (a late one is dropped rather than applied after a newer one).
enum class Channel : std::uint8_t { kReliable = 0, kState = 1 };
inline constexpr std::uint8_t kChannelCount = 2;

// Why the server closed a connection: sent as the ENet disconnect data.
enum class DisconnectCode : std::uint32_t {
  kNone = 0,
  kVersionMismatch = 1,
  kProtocolError = 2,    // a message before the hello, a second hello, a hello of another protocol
  kMessageTooLarge = 3,  // a message over the server's size cap
  kHandshakeTimeout = 4,
  kServerShutdown = 5,
  kClientLeft = 6,       // sent by a client that closes on purpose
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
  }
  return "unknown reason";
}

// Networked object ids: actor number * kIdsPerActor + a per-actor serial 1..kIdsPerActor-1, so a
// client names its own objects without a round trip and the server can check the range.
inline constexpr std::int32_t kIdsPerActor = 1000;
inline constexpr std::uint32_t kMaxActorNumber = 2'000'000;  // keeps every id within int32

}  // namespace pg::net

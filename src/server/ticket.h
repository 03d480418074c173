#pragma once
// Tickets: one room server's word to another that this player may join this room there. A
// server that sends a player elsewhere (a redirect) hands over a ticket; the player shows it to
// the other server, which checks it before letting the player in.
//
// A ticket is short-lived (10 s by default), bound to the server it is for, the room and the
// player's nickname, used once, and signed with HMAC-SHA-512-256 (libsodium's crypto_auth) under
// a key that every server of the game shares. Everything else about it is refused with a reason:
// damaged or forged bytes, an unknown version, another server, room or player, an expired or a
// second use, or more redirects than a player may follow.
//
// Times are milliseconds of the wall clock (servers on several machines compare them; keep their
// clocks in step with NTP).
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace pg::server {

// The secret the servers share. Never logged, never sent.
class TicketKey {
 public:
  static constexpr std::size_t kBytes = 32;
  // Reads a secret file: at least 32 bytes of anything (say `head -c 48 /dev/urandom`); the key
  // is a hash of the whole file. nullopt with `error` when it cannot be used.
  static std::optional<TicketKey> FromFile(const std::string& path, std::string& error);
  // The key of a secret given in memory (tests).
  static TicketKey FromSecret(std::string_view secret);

  const std::array<unsigned char, kBytes>& bytes() const { return key_; }

 private:
  std::array<unsigned char, kBytes> key_{};
};

struct Ticket {
  // What the player asked for: any open room (so the other server may find another when this
  // one filled up meanwhile), or this room by its name.
  enum class Kind : std::uint8_t { kRandom = 1, kByName = 2 };
  Kind kind = Kind::kRandom;
  std::uint8_t hops = 1;  // redirects the player has followed with this ticket, this one included
  std::string server;     // id of the server the ticket is for
  std::string room;
  std::string player;  // nickname, as the issuing server saw it
  std::uint64_t expiresAtMs = 0;
  std::array<unsigned char, 16> nonce{};
};

// The result of a check: the ticket, or why it was refused.
struct TicketCheck {
  std::optional<Ticket> ticket;
  std::string why;
  bool ok() const { return ticket.has_value(); }
};

// Issues and checks the tickets of one server, and remembers the used ones until they expire.
class TicketDesk {
 public:
  using Clock = std::function<std::uint64_t()>;  // wall-clock milliseconds
  static constexpr std::uint8_t kMaxHops = 2;    // a player follows at most this many redirects

  TicketDesk(TicketKey key, std::string server_id, std::uint64_t lifetime_ms = 10000, Clock clock = {});

  // A signed ticket for `player` to join `room` on server `to`, as bytes for the wire.
  std::string Issue(Ticket::Kind kind, std::uint8_t hops, const std::string& to, const std::string& room,
                    const std::string& player);
  // Checks a ticket shown to this server for `room` by `player`; a good ticket is used up.
  TicketCheck Check(std::string_view bytes, std::string_view room, std::string_view player);

  const std::string& serverId() const { return serverId_; }
  std::uint64_t Now() const;

 private:
  void ForgetExpired(std::uint64_t now);

  TicketKey key_;
  std::string serverId_;
  std::uint64_t lifetimeMs_;
  Clock clock_;
  std::unordered_map<std::string, std::uint64_t> used_;  // nonce -> expiry
  std::uint64_t nextSweepMs_ = 0;
};

// Milliseconds of the wall clock.
std::uint64_t WallClockMs();

}  // namespace pg::server

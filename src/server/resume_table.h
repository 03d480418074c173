#pragma once
// The tokens that give a player whose connection dropped its place back. A token is a public
// handle (which finds the entry) and a 128-bit secret (which proves the caller holds it), both
// from the system's random source. The secret is compared in constant time, a token is spent by
// the resume it grants, and tokens are never written anywhere but to their holder's connection.
#include <array>
#include <cstdint>
#include <optional>
#include <unordered_map>

#include "net/messages.h"
#include "net/peer_link.h"

namespace pg::server {

// Fills `out` from the kernel's random source (getrandom, else /dev/urandom). False when neither
// answers; `out` is then unusable.
bool SecureRandom(std::span<std::uint8_t> out);

// Equal contents; the time taken depends only on the sizes.
bool ConstantTimeEqual(net::ByteView a, net::ByteView b);

class ResumeTable {
 public:
  // A fresh token for the place `holder` holds; a token it held before is void. Empty when the
  // random source fails (the place then simply cannot be resumed).
  net::Bytes Issue(net::PeerId holder);
  // The holder whose token this is, which is spent; nullopt for a forged, stale or spent token.
  std::optional<net::PeerId> Redeem(net::ByteView token);
  // The holder's place is gone: its token is void.
  void Forget(net::PeerId holder);
  std::size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    std::array<std::uint8_t, net::kResumeSecretBytes> secret{};
    net::PeerId holder = 0;
  };
  std::unordered_map<std::uint64_t, Entry> entries_;      // by handle
  std::unordered_map<net::PeerId, std::uint64_t> handles_;  // by holder
};

}  // namespace pg::server

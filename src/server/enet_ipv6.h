#pragma once
// IPv6 for the room server's ENet host. Debian's ENet (1.3) speaks IPv4 only: its addresses are
// 32 bits and its sockets AF_INET. Linked into a program, enet_ipv6.cpp puts its own versions of
// ENet's socket functions (create, bind, send, receive, the host's address, an address as text)
// in front of the library's, which calls them through its PLT; they are the library's own (found
// with dlsym(RTLD_NEXT)) until EnableIpv6 is called. After that:
//  - a host's socket is one dual-stack AF_INET6 socket bound to the address given (`::` takes
//    IPv4 and IPv6 on every interface; `::1` only the IPv6 loopback);
//  - an IPv4 peer (seen as ::ffff:a.b.c.d) keeps its IPv4 address in ENet;
//  - an IPv6 peer gets a stand-in IPv4 address in 240.0.0.0/4, which no IPv4 peer can have, one
//    per IPv6 address (so ENet's per-address cap counts each IPv6 address on its own), and ENet's
//    address text shows the IPv6 address, in brackets.
// At most kMaxIpv6Peers IPv6 addresses have a stand-in at once; past that, the one least recently
// heard from gives its stand-in up (a peer still using it stops being heard and times out).
//
// Only the room server links it (and the server's tests, for a client that reaches it over
// IPv6); the game's own ENet client and its embedded server stay as the library has them.
#include <cstddef>
#include <string>

namespace pg::server {

inline constexpr std::size_t kMaxIpv6Peers = std::size_t{1} << 16;

bool IsIpv6Address(const std::string& text);

// From now on, ENet hosts of this process are dual-stack and bound to `address`, an IPv6
// address in text; false (and why) when it is no IPv6 address or the system has no IPv6.
bool EnableIpv6(const std::string& address, std::string* error);

}  // namespace pg::server

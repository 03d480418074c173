#pragma once
// Datagrams in batches for the room server's own ENet hosts: one recvmmsg reads what waits on a
// host's socket, one sendmmsg sends what a pump queued. ENet 1.3 makes a system call for every
// datagram it reads or sends (and one more to find the socket empty); a busy host, serviced once
// a millisecond, reads and sends dozens at a time.
//
// Only sockets handed to Adopt() are batched, and only where the program links enet_ipv6.cpp,
// whose ENet socket functions stand in front of the library's and come here. Every other ENet
// socket of the process (a bot host's, a test's client) goes straight to the system. An adopted
// socket belongs to the thread that pumps its host: nothing here is locked.
//
// What a batch changes for ENet:
//  - a send is queued and reported sent; the queue goes out at Flush() (the end of each pump)
//    or when it is full. A datagram the system refuses (a full socket buffer) is lost, as ENet's
//    own send would lose it: UDP, and ENet resends what is reliable;
//  - a receive hands over the next datagram of the last recvmmsg; once a read came back short,
//    the socket counts as empty until BeginPump(), so a service makes one call to find it empty,
//    not one per datagram. What arrives meanwhile is read at the next one (the socket polls
//    readable) — and what a pump left unread is Pending(), so the caller pumps again at once.
#include <enet/enet.h>

#include <cstddef>
#include <cstdint>

#include "server/hold_histogram.h"

namespace pg::server::datagram_batch {

inline constexpr std::size_t kBatch = 64;  // datagrams per system call, both ways

// Batches `fd` from now on (false when it cannot: a descriptor too high for the table). With
// `holdTimes`, the kernel stamps every datagram it receives and Totals::hold counts their stays
// (it costs a kernel stamp and a control message a datagram, so it is off unless asked for).
bool Adopt(int fd, bool holdTimes = false);
// Sends what is queued and stops batching `fd` (before the socket is closed).
void Release(int fd);

// Before each enet_host_service of the host of `fd`: the socket may hold datagrams again.
void BeginPump(int fd);
// Sends what is queued for `fd` now.
void Flush(int fd);
// Datagrams of `fd` read from the system and not yet handed to ENet.
bool Pending(int fd);

// The address family of a batched `fd` (AF_INET or AF_INET6), 0 when it is not batched.
int FamilyOf(int fd);

struct Totals {
  std::uint64_t sendCalls = 0, receiveCalls = 0;  // system calls made
  std::uint64_t sendsLost = 0;                    // datagrams the system refused
  HoldHistogram hold;  // how long what was read stayed before its pump's sends left
};
// The totals of `fd` (zero when it is not batched).
Totals TotalsOf(int fd);

// For enet_ipv6.cpp's stand-ins of ENet's socket functions. `name`/`nameLength`: where to, as a
// socket address. Return what ENet's own would: bytes sent or received, 0 for "none now", -1.
// Both return -2 when `fd` is not batched (the caller then makes its own system call).
int Send(int fd, const void* name, unsigned nameLength, const ENetBuffer* buffers, std::size_t count);
// `name` receives the sender's socket address (`*nameLength` in: its room, out: its length).
int Receive(int fd, void* name, unsigned* nameLength, ENetBuffer* buffers, std::size_t count);

}  // namespace pg::server::datagram_batch

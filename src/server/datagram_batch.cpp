/*
 * Moves the datagrams of UDP sockets in groups to save system calls, with one SocketBatch for each
 * adopted descriptor. Send copies a datagram into the batch, and the queue goes to sendmmsg on
 * Flush or when it is full; Receive fills the batch with one recvmmsg and hands over one datagram
 * a call. After a short read Receive answers 0 until BeginPump is called again. Send and Receive
 * return -2 where there is no batch. Only the descriptor table is atomic, so one thread at a time
 * may work a descriptor.
 */
#include "server/datagram_batch.h"

#include <sys/socket.h>
#include <sys/uio.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>

namespace pg::server::datagram_batch {
namespace {

// ENet never makes a datagram larger than its largest MTU.
constexpr std::size_t kMaxDatagram = ENET_PROTOCOL_MAXIMUM_MTU;
// Queued datagrams are packed one after the other: most are a few dozen bytes.
constexpr std::size_t kArenaBytes = 32 * 1024;
constexpr std::size_t kControlBytes = CMSG_SPACE(sizeof(timespec));
constexpr std::size_t kMaxHeld = 512;

// The kernel's receive stamps are on this clock, so the two can be subtracted.
std::int64_t RealtimeNs() {
  timespec t{};
  clock_gettime(CLOCK_REALTIME, &t);
  return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// The message headers point into the struct's own arrays, so it must stay where it was built and
// not be copied or moved.
struct SocketBatch {
  int fd = -1;
  int family = 0;
  Totals totals;

  // Sends queued since the last flush.
  std::array<mmsghdr, kBatch> out{};
  std::array<iovec, kBatch> outVec{};
  std::array<sockaddr_storage, kBatch> outName{};
  std::array<std::uint8_t, kArenaBytes> arena{};
  std::size_t queued = 0, arenaUsed = 0;

  // The last read: `got` datagrams, of which `next` were handed over.
  std::array<mmsghdr, kBatch> in{};
  std::array<iovec, kBatch> inVec{};
  std::array<sockaddr_storage, kBatch> inName{};
  std::array<std::array<std::uint8_t, kMaxDatagram>, kBatch> inData{};
  std::array<std::array<char, kControlBytes>, kBatch> inControl{};
  std::size_t got = 0, next = 0;
  bool drained = false;  // a read came back short since BeginPump
  // The kernel's receive stamps (CLOCK_REALTIME, ns) of what was handed over since the last flush.
  std::array<std::int64_t, kMaxHeld> held{};
  std::size_t heldCount = 0;

  bool stamps = false;  // the kernel stamps what it receives (for the hold times)

  SocketBatch(int socket, bool stamped) : fd(socket), stamps(stamped) {
    socklen_t len = sizeof family;
    if (::getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &family, &len) != 0) family = 0;
    const int on = 1;
    if (stamps && ::setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) != 0) stamps = false;
    for (std::size_t i = 0; i < kBatch; ++i) {
      inVec[i] = {inData[i].data(), kMaxDatagram};
      in[i].msg_hdr.msg_iov = &inVec[i];
      in[i].msg_hdr.msg_iovlen = 1;
      in[i].msg_hdr.msg_name = &inName[i];
      if (stamps) in[i].msg_hdr.msg_control = inControl[i].data();
      out[i].msg_hdr.msg_iov = &outVec[i];
      out[i].msg_hdr.msg_iovlen = 1;
      out[i].msg_hdr.msg_name = &outName[i];
    }
  }

  // The stays of what was handed over, ending now.
  void NoteHeld() {
    if (heldCount == 0) return;
    const std::int64_t now = RealtimeNs();
    // Nanoseconds to microseconds: a datagram stamped 2,500,000 ns ago adds 2500.
    for (std::size_t i = 0; i < heldCount; ++i) totals.hold.Add((now - held[i]) / 1000);
    heldCount = 0;
  }

  // sendmmsg may take only part of the queue: with 10 queued and 4 sent, the next call starts at
  // index 4. A refused datagram is skipped so that it cannot hold up the rest, and MSG_DONTWAIT
  // keeps a full socket buffer from blocking the loop.
  void Flush() {
    std::size_t done = 0;
    while (done < queued) {
      const int n = ::sendmmsg(fd, &out[done], static_cast<unsigned>(queued - done), MSG_NOSIGNAL | MSG_DONTWAIT);
      ++totals.sendCalls;
      if (n > 0) {
        done += static_cast<std::size_t>(n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        ++totals.sendsLost;  // the first of the rest was refused (a full buffer): lost, as UDP loses
        ++done;
      }
    }
    queued = arenaUsed = 0;
    NoteHeld();
  }
};

// By descriptor. Descriptors past the table are simply not batched.
constexpr int kMaxFd = 16384;
std::array<std::atomic<SocketBatch*>, kMaxFd> g_batches{};

SocketBatch* Find(int fd) {
  if (fd < 0 || fd >= kMaxFd) return nullptr;
  return g_batches[static_cast<std::size_t>(fd)].load(std::memory_order_acquire);
}

}  // namespace

bool Adopt(int fd, bool holdTimes) {
  if (fd < 0 || fd >= kMaxFd) return false;
  auto batch = std::make_unique<SocketBatch>(fd, holdTimes);
  delete g_batches[static_cast<std::size_t>(fd)].exchange(batch.release(), std::memory_order_acq_rel);
  return true;
}

void Release(int fd) {
  if (fd < 0 || fd >= kMaxFd) return;
  // Taken out of the table first, then flushed; the descriptor must still be open for that last
  // send.
  std::unique_ptr<SocketBatch> batch(g_batches[static_cast<std::size_t>(fd)].exchange(nullptr, std::memory_order_acq_rel));
  if (batch) batch->Flush();
}

void BeginPump(int fd) {
  if (SocketBatch* b = Find(fd)) b->drained = false;
}

void Flush(int fd) {
  if (SocketBatch* b = Find(fd)) b->Flush();
}

// Datagrams already read from the kernel no longer make the socket readable, so a caller about to
// wait on it must ask here first.
bool Pending(int fd) {
  const SocketBatch* b = Find(fd);
  return b && b->next < b->got;
}

int FamilyOf(int fd) {
  const SocketBatch* b = Find(fd);
  return b ? b->family : 0;
}

Totals TotalsOf(int fd) {
  const SocketBatch* b = Find(fd);
  return b ? b->totals : Totals{};
}

int Send(int fd, const void* name, unsigned nameLength, const ENetBuffer* buffers, std::size_t count) {
  SocketBatch* b = Find(fd);
  if (!b) return -2;
  std::size_t length = 0;
  for (std::size_t i = 0; i < count; ++i) length += buffers[i].dataLength;
  if (length > kMaxDatagram || nameLength > sizeof(sockaddr_storage)) return -2;  // not ours to batch
  // With 32,000 bytes used, 1,000 more would pass 32,768, so the queue goes out first. The emptied
  // arena has room for any datagram let through above.
  if (b->queued == kBatch || b->arenaUsed + length > kArenaBytes) b->Flush();
  std::uint8_t* at = b->arena.data() + b->arenaUsed;
  for (std::size_t i = 0, o = 0; i < count; o += buffers[i].dataLength, ++i)
    std::memcpy(at + o, buffers[i].data, buffers[i].dataLength);
  const std::size_t k = b->queued++;
  b->arenaUsed += length;
  b->outVec[k] = {at, length};
  std::memcpy(&b->outName[k], name, nameLength);
  b->out[k].msg_hdr.msg_namelen = nameLength;
  // Reported as sent though only queued: a later refusal shows up only in sendsLost.
  return static_cast<int>(length);
}

int Receive(int fd, void* name, unsigned* nameLength, ENetBuffer* buffers, std::size_t count) {
  SocketBatch* b = Find(fd);
  if (!b) return -2;
  if (b->next == b->got) {
    b->next = b->got = 0;
    if (b->drained) return 0;
    // recvmmsg overwrites these lengths and flags with what it received, so they are set again
    // before each read.
    for (mmsghdr& m : b->in) {
      m.msg_hdr.msg_namelen = sizeof(sockaddr_storage);
      m.msg_hdr.msg_controllen = b->stamps ? kControlBytes : 0;
      m.msg_hdr.msg_flags = 0;
    }
    const int n = ::recvmmsg(fd, b->in.data(), static_cast<unsigned>(kBatch), MSG_DONTWAIT, nullptr);
    ++b->totals.receiveCalls;
    if (n <= 0) {
      if (n == 0 || errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
        b->drained = true;
        return 0;
      }
      return -1;
    }
    b->got = static_cast<std::size_t>(n);
    // A full batch may have left more in the socket; a short one means it ran empty, which saves a
    // call that would only say so.
    b->drained = b->got < kBatch;
  }
  mmsghdr& m = b->in[b->next++];
  if (cmsghdr* c = b->stamps ? CMSG_FIRSTHDR(&m.msg_hdr) : nullptr; c && c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
    timespec stamp{};
    std::memcpy(&stamp, CMSG_DATA(c), sizeof stamp);
    // No room for another stamp: the stays so far are counted as ending now.
    if (b->heldCount == kMaxHeld) b->NoteHeld();
    b->held[b->heldCount++] = static_cast<std::int64_t>(stamp.tv_sec) * 1000000000 + stamp.tv_nsec;
  }
  // The datagram has already been taken from the batch, so one that does not fit is dropped and
  // the next call moves on.
  std::size_t room = 0;
  for (std::size_t i = 0; i < count; ++i) room += buffers[i].dataLength;
  // As ENet's own receive: a datagram too big for its buffer is an error.
  if ((m.msg_hdr.msg_flags & MSG_TRUNC) || m.msg_len > room) return -1;
  const unsigned nameBytes = m.msg_hdr.msg_namelen < *nameLength ? m.msg_hdr.msg_namelen : *nameLength;
  std::memcpy(name, m.msg_hdr.msg_name, nameBytes);
  *nameLength = m.msg_hdr.msg_namelen;
  const auto* from = static_cast<const std::uint8_t*>(m.msg_hdr.msg_iov->iov_base);
  // Spread over the caller's buffers in order: 100 bytes into buffers of 60 and 80 fill the first
  // and put 40 in the second.
  for (std::size_t i = 0, o = 0; i < count && o < m.msg_len; ++i) {
    const std::size_t part = std::min<std::size_t>(buffers[i].dataLength, m.msg_len - o);
    std::memcpy(buffers[i].data, from + o, part);
    o += part;
  }
  return static_cast<int>(m.msg_len);
}

}  // namespace pg::server::datagram_batch

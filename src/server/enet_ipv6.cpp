#include "server/enet_ipv6.h"

#include "server/datagram_batch.h"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <enet/enet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <list>
#include <map>
#include <vector>

namespace pg::server {
namespace {

using Ipv6Bytes = std::array<unsigned char, 16>;

// The IPv6 side: off until EnableIpv6.
struct Ipv6State {
  bool on = false;
  in6_addr bind{};
  // Stand-ins: index i is the address 240.0.0.0 + i + 1, in network order in ENet.
  std::vector<Ipv6Bytes> byIndex;
  std::map<Ipv6Bytes, std::uint32_t> index;
  std::list<std::uint32_t> recent;  // most recently heard first
  std::vector<std::list<std::uint32_t>::iterator> where;
};

Ipv6State& State() {
  static Ipv6State state;
  return state;
}

constexpr std::uint32_t kStandInBase = 0xF0000000u;  // 240.0.0.0

bool IsStandIn(std::uint32_t hostOrder) { return (hostOrder & 0xF0000000u) == kStandInBase && hostOrder != 0xFFFFFFFFu; }

// The stand-in IPv4 address (network order) of an IPv6 address, made or refreshed.
std::uint32_t StandInFor(const in6_addr& a) {
  Ipv6State& s = State();
  Ipv6Bytes key;
  std::memcpy(key.data(), &a, 16);
  std::uint32_t i;
  if (auto it = s.index.find(key); it != s.index.end()) {
    i = it->second;
    s.recent.splice(s.recent.begin(), s.recent, s.where[i]);
  } else if (s.byIndex.size() < kMaxIpv6Peers) {
    i = static_cast<std::uint32_t>(s.byIndex.size());
    s.byIndex.push_back(key);
    s.recent.push_front(i);
    s.where.push_back(s.recent.begin());
    s.index.emplace(key, i);
  } else {
    i = s.recent.back();  // the least recently heard gives its stand-in up
    s.index.erase(s.byIndex[i]);
    s.byIndex[i] = key;
    s.index.emplace(key, i);
    s.recent.splice(s.recent.begin(), s.recent, s.where[i]);
  }
  return htonl(kStandInBase + i + 1);
}

// The IPv6 address behind a stand-in (network order), if it has one.
bool AddressOf(std::uint32_t host, in6_addr* out) {
  const std::uint32_t h = ntohl(host);
  if (!IsStandIn(h) || h == kStandInBase) return false;
  const std::uint32_t i = h - kStandInBase - 1;
  const Ipv6State& s = State();
  if (i >= s.byIndex.size()) return false;
  std::memcpy(out, s.byIndex[i].data(), 16);
  return true;
}

// An ENet address as an IPv6 socket address: a stand-in's IPv6 address, or the IPv4 one mapped.
sockaddr_in6 ToSocket(const ENetAddress& a) {
  sockaddr_in6 sin{};
  sin.sin6_family = AF_INET6;
  sin.sin6_port = htons(a.port);
  if (!AddressOf(a.host, &sin.sin6_addr)) {
    sin.sin6_addr.s6_addr[10] = 0xFF, sin.sin6_addr.s6_addr[11] = 0xFF;
    std::memcpy(&sin.sin6_addr.s6_addr[12], &a.host, 4);
  }
  return sin;
}

ENetAddress FromSocket(const sockaddr_in6& sin) {
  ENetAddress a{};
  a.port = ntohs(sin.sin6_port);
  if (IN6_IS_ADDR_V4MAPPED(&sin.sin6_addr)) std::memcpy(&a.host, &sin.sin6_addr.s6_addr[12], 4);
  else a.host = StandInFor(sin.sin6_addr);
  return a;
}

bool IsIpv6Socket(ENetSocket socket) {
  int domain = 0;
  socklen_t len = sizeof domain;
  return ::getsockopt(socket, SOL_SOCKET, SO_DOMAIN, &domain, &len) == 0 && domain == AF_INET6;
}

template <typename Fn>
Fn Next(const char* name) {
  return reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

bool IsIpv6Address(const std::string& text) {
  in6_addr a{};
  return ::inet_pton(AF_INET6, text.c_str(), &a) == 1;
}

bool EnableIpv6(const std::string& address, std::string* error) {
  in6_addr a{};
  if (::inet_pton(AF_INET6, address.c_str(), &a) != 1) {
    if (error) *error = "not an IPv6 address: " + address;
    return false;
  }
  const int probe = ::socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (probe < 0) {
    if (error) *error = std::string("no IPv6 here: ") + std::strerror(errno);
    return false;
  }
  ::close(probe);
  pg::server::State().on = true;
  pg::server::State().bind = a;
  return true;
}

}  // namespace pg::server

// ENet's socket functions, in front of the library's (see enet_ipv6.h).
extern "C" {

ENetSocket enet_socket_create(ENetSocketType type) {
  static const auto next = pg::server::Next<ENetSocket (*)(ENetSocketType)>("enet_socket_create");
  if (!pg::server::State().on || type != ENET_SOCKET_TYPE_DATAGRAM) return next(type);
  const int fd = ::socket(AF_INET6, SOCK_DGRAM, 0);
  if (fd < 0) return ENET_SOCKET_NULL;
  const int no = 0;
  if (!IN6_IS_ADDR_UNSPECIFIED(&pg::server::State().bind)) {
    // A given address takes its own family only; `::` takes IPv4 too.
    const int yes = 1;
    ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &yes, sizeof yes);
  } else {
    ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &no, sizeof no);
  }
  return fd;
}

int enet_socket_bind(ENetSocket socket, const ENetAddress* address) {
  static const auto next = pg::server::Next<int (*)(ENetSocket, const ENetAddress*)>("enet_socket_bind");
  if (!pg::server::IsIpv6Socket(socket)) return next(socket, address);
  sockaddr_in6 sin{};
  sin.sin6_family = AF_INET6;
  sin.sin6_addr = pg::server::State().bind;
  sin.sin6_port = htons(address ? address->port : 0);
  return ::bind(socket, reinterpret_cast<const sockaddr*>(&sin), sizeof sin);
}

int enet_socket_get_address(ENetSocket socket, ENetAddress* address) {
  static const auto next = pg::server::Next<int (*)(ENetSocket, ENetAddress*)>("enet_socket_get_address");
  if (!pg::server::IsIpv6Socket(socket)) return next(socket, address);
  sockaddr_in6 sin{};
  socklen_t len = sizeof sin;
  if (::getsockname(socket, reinterpret_cast<sockaddr*>(&sin), &len) != 0) return -1;
  address->host = ENET_HOST_ANY;
  address->port = ntohs(sin.sin6_port);
  return 0;
}

int enet_socket_send(ENetSocket socket, const ENetAddress* address, const ENetBuffer* buffers, size_t count) {
  static const auto next =
      pg::server::Next<int (*)(ENetSocket, const ENetAddress*, const ENetBuffer*, size_t)>("enet_socket_send");
  namespace batch = pg::server::datagram_batch;
  const int family = batch::FamilyOf(socket);
  if (family != 0 && address) {
    // One of the server's own hosts: queued for the pump's sendmmsg.
    if (family == AF_INET6) {
      const sockaddr_in6 sin = pg::server::ToSocket(*address);
      if (const int r = batch::Send(socket, &sin, sizeof sin, buffers, count); r != -2) return r;
    } else {
      sockaddr_in sin{};
      sin.sin_family = AF_INET;
      sin.sin_port = htons(address->port);
      sin.sin_addr.s_addr = address->host;
      if (const int r = batch::Send(socket, &sin, sizeof sin, buffers, count); r != -2) return r;
    }
  }
  // Only sockets made here after EnableIpv6 are IPv6 ones: no need to ask the system before.
  const bool v6 = family == AF_INET6 || (family == 0 && pg::server::State().on && pg::server::IsIpv6Socket(socket));
  if (!v6) return next(socket, address, buffers, count);
  msghdr msg{};
  sockaddr_in6 sin{};
  if (address) {
    sin = pg::server::ToSocket(*address);
    msg.msg_name = &sin;
    msg.msg_namelen = sizeof sin;
  }
  // ENet's buffers are laid out as iovecs on POSIX systems (its unix.h says so).
  msg.msg_iov = reinterpret_cast<iovec*>(const_cast<ENetBuffer*>(buffers));
  msg.msg_iovlen = count;
  const ssize_t sent = ::sendmsg(socket, &msg, MSG_NOSIGNAL);
  if (sent < 0) return errno == EWOULDBLOCK || errno == EAGAIN ? 0 : -1;
  return static_cast<int>(sent);
}

int enet_socket_receive(ENetSocket socket, ENetAddress* address, ENetBuffer* buffers, size_t count) {
  static const auto next =
      pg::server::Next<int (*)(ENetSocket, ENetAddress*, ENetBuffer*, size_t)>("enet_socket_receive");
  namespace batch = pg::server::datagram_batch;
  const int family = batch::FamilyOf(socket);
  if (family != 0) {
    // One of the server's own hosts: handed over from the last recvmmsg.
    sockaddr_storage from{};
    unsigned length = sizeof from;
    const int got = batch::Receive(socket, &from, &length, buffers, count);
    if (got > 0 && address) {
      if (from.ss_family == AF_INET6) {
        *address = pg::server::FromSocket(reinterpret_cast<const sockaddr_in6&>(from));
      } else if (from.ss_family == AF_INET) {
        const auto& sin = reinterpret_cast<const sockaddr_in&>(from);
        address->host = sin.sin_addr.s_addr;
        address->port = ntohs(sin.sin_port);
      }
    }
    if (got != -2) return got;
  }
  const bool v6 = family == AF_INET6 || (family == 0 && pg::server::State().on && pg::server::IsIpv6Socket(socket));
  if (!v6) return next(socket, address, buffers, count);
  msghdr msg{};
  sockaddr_in6 sin{};
  msg.msg_name = &sin;
  msg.msg_namelen = sizeof sin;
  msg.msg_iov = reinterpret_cast<iovec*>(buffers);
  msg.msg_iovlen = count;
  const ssize_t got = ::recvmsg(socket, &msg, MSG_NOSIGNAL);
  if (got < 0) return errno == EWOULDBLOCK || errno == EAGAIN ? 0 : -1;
  if (msg.msg_flags & MSG_TRUNC) return -1;  // as ENet does: a datagram too big for its buffer
  if (address && sin.sin6_family == AF_INET6) *address = pg::server::FromSocket(sin);
  return static_cast<int>(got);
}

int enet_address_get_host_ip(const ENetAddress* address, char* name, size_t length) {
  static const auto next = pg::server::Next<int (*)(const ENetAddress*, char*, size_t)>("enet_address_get_host_ip");
  in6_addr a{};
  if (!pg::server::State().on || !pg::server::AddressOf(address->host, &a)) return next(address, name, length);
  char text[INET6_ADDRSTRLEN];
  if (!::inet_ntop(AF_INET6, &a, text, sizeof text)) return -1;
  const std::string bracketed = std::string("[") + text + "]";
  if (bracketed.size() + 1 > length) return -1;
  std::memcpy(name, bracketed.c_str(), bracketed.size() + 1);
  return 0;
}

// IPv6 addresses in text become their stand-ins, so an ENet client of this process can reach an
// IPv6 server (the server's tests use it).
int enet_address_set_host_ip(ENetAddress* address, const char* name) {
  static const auto next = pg::server::Next<int (*)(ENetAddress*, const char*)>("enet_address_set_host_ip");
  in6_addr a{};
  if (!pg::server::State().on || ::inet_pton(AF_INET6, name, &a) != 1) return next(address, name);
  if (IN6_IS_ADDR_UNSPECIFIED(&a)) address->host = ENET_HOST_ANY;  // `::`: the host binds the address given
  else if (IN6_IS_ADDR_V4MAPPED(&a)) std::memcpy(&address->host, &a.s6_addr[12], 4);
  else address->host = pg::server::StandInFor(a);
  return 0;
}

}  // extern "C"

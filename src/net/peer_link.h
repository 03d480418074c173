#pragma once
// The seam between the room server and whatever carries its bytes: ENet for the real server,
// in-memory queues for the loopback test network. The room server knows peers only by id.
#include <cstdint>
#include <span>
#include <string_view>

#include "net/protocol.h"
#include "net/wire.h"

namespace pg::net {

// A connection as the transport names it. Ids are never reused within one server's life.
using PeerId = std::uint64_t;

enum class PeerGone : std::uint8_t {
  kClosed,    // the client closed its connection
  kTimedOut,  // the transport lost the client
  kKicked,    // the server asked the transport to disconnect it
};

// What the room server asks of its transport.
class ServerTransport {
 public:
  virtual ~ServerTransport() = default;
  virtual void Send(PeerId peer, Channel channel, ByteView bytes) = 0;
  // The same bytes to several peers (a transport may share one buffer among them).
  virtual void SendMany(std::span<const PeerId> peers, Channel channel, ByteView bytes) {
    for (PeerId p : peers) Send(p, channel, bytes);
  }
  // Closes the connection: no more messages from the peer reach the server, and the transport
  // reports the peer gone (kKicked) later. `code` travels to the client as the reason.
  virtual void Disconnect(PeerId peer, DisconnectCode code) = 0;
  // Milliseconds since anything (a message, an acknowledgement, a ping) came from the peer; 0 for
  // a transport that cannot tell or a peer it does not know.
  virtual std::uint64_t QuietMs(PeerId /*peer*/) const { return 0; }
};

// What a transport tells the room server. Times are milliseconds of a monotonic clock.
class PeerHandler {
 public:
  virtual ~PeerHandler() = default;
  virtual void OnPeerConnected(PeerId peer, std::string_view address, std::uint64_t now_ms) = 0;
  virtual void OnPeerMessage(PeerId peer, Channel channel, ByteView bytes, std::uint64_t now_ms) = 0;
  virtual void OnPeerGone(PeerId peer, PeerGone why, std::uint64_t now_ms) = 0;
  // Called regularly (every loop of the transport), also when nothing arrived.
  virtual void Tick(std::uint64_t now_ms) = 0;
};

}  // namespace pg::net

#pragma once
// TEST TOOL: the room server and any number of game clients in one process, joined by memory
// queues instead of sockets. Unit tests of the game use it to play online deterministically;
// nothing a player runs uses it.
//
// Delivery is complete and in order (states too), with no delay: whatever a client sends
// reaches the server at the next Pump() (every client's Poll() pumps first), and whatever the
// server sends a client is handed to that client in its next Poll(). The server's clock is the
// latest `now` any client has polled with (seconds of game time, as milliseconds).
//
//   net::LoopbackTestNetwork net(server::RoomServer::Factory());
//   Multiplayer& ana = net.AddClient();
//   ana.Connect(); ana.Poll(0.0);  // OnConnectedAndReady runs here
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "net/client_session.h"
#include "net/peer_link.h"

namespace pg::net {

class LoopbackTestNetwork final : private ServerTransport {
 public:
  using ServerFactory = std::function<std::unique_ptr<PeerHandler>(ServerTransport&)>;

  explicit LoopbackTestNetwork(const ServerFactory& make_server);
  ~LoopbackTestNetwork() override;
  LoopbackTestNetwork(const LoopbackTestNetwork&) = delete;
  LoopbackTestNetwork& operator=(const LoopbackTestNetwork&) = delete;

  // A new, disconnected client. The network owns it; it lives as long as the network.
  ClientSession& AddClient(SessionOptions options = {});

  // The client's connection drops as a lost link does: the server sees it time out, the client
  // loses its connection (OnDisconnected in its next Poll).
  void DropClient(Multiplayer& client);

  // A lossy link: every message a client sends on `channel` for which `drop` says true is lost on
  // the way to the server. An empty function loses nothing.
  void SetLoss(Channel channel, std::function<bool(ByteView)> drop) {
    lossChannel_ = channel;
    drop_ = std::move(drop);
  }

  // Hands the server everything queued for it, until nothing is left.
  void Pump();
  // Moves the server's clock forward (never back) and pumps.
  void AdvanceTo(double seconds);

  PeerHandler& server() { return *server_; }
  std::uint64_t nowMs() const { return nowMs_; }

 private:
  class Client;
  struct ToServer {
    enum Kind : std::uint8_t { kConnected, kMessage, kGone } kind = kMessage;
    PeerId peer = 0;
    Channel channel = Channel::kReliable;
    Bytes bytes;
    PeerGone why = PeerGone::kClosed;
  };

  // ServerTransport
  void Send(PeerId peer, Channel channel, ByteView bytes) override;
  void Disconnect(PeerId peer, DisconnectCode code) override;

  PeerId Open(Client& client);
  void Queue(ToServer event) { toServer_.push_back(std::move(event)); }
  Client* ByPeer(PeerId peer);

  std::unique_ptr<PeerHandler> server_;
  std::vector<std::unique_ptr<Client>> clients_;
  std::deque<ToServer> toServer_;
  PeerId nextPeer_ = 1;
  std::uint64_t nowMs_ = 0;
  bool pumping_ = false;
  Channel lossChannel_ = Channel::kReliable;
  std::function<bool(ByteView)> drop_;
};

}  // namespace pg::net

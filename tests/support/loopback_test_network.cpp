/*
 * Joins client sessions to one server through queues, all on the caller's thread. What clients
 * send collects in toServer_ until Pump hands it to the server; what the server sends becomes a
 * step in the client's inbox, run by LinkPump. A link is known by its peer id, and a client whose
 * peer is 0 has none, so server messages no longer find it.
 */
#include "support/loopback_test_network.h"

#include <cmath>

namespace pg::net {

// One client of the loopback: a client session whose link is a pair of memory queues.
class LoopbackTestNetwork::Client final : public ClientSession {
 public:
  Client(LoopbackTestNetwork& net, SessionOptions options) : ClientSession(std::move(options)), net_(net) {}

  void Poll(double now) override {
    net_.AdvanceTo(now);
    ClientSession::Poll(now);
  }

  PeerId peer = 0;  // 0 while there is no link
  std::deque<std::function<void(Client&)>> inbox;

  // What the network hands over in LinkPump.
  void Opened() { LinkOpened(); }
  void Received(ByteView bytes) { LinkReceived(bytes); }
  void Lost(std::string reason) { LinkLost(std::move(reason)); }

 protected:
  // Opened is queued, not called, so the session hears of the link from a later LinkPump and not
  // while it is still opening it. Steps left from an earlier link are thrown away first.
  bool LinkOpen(std::string&) override {
    inbox.clear();
    peer = net_.Open(*this);
    inbox.push_back([](Client& c) { c.Opened(); });
    return true;
  }
  void LinkSend(Channel channel, ByteView bytes) override {
    if (peer == 0) return;
    if (channel == net_.lossChannel_ && net_.drop_ && net_.drop_(bytes)) return;
    net_.Queue({ToServer::kMessage, peer, channel, Bytes(bytes.begin(), bytes.end()), PeerGone::kClosed});
  }
  // Clearing peer makes a second close queue nothing.
  void LinkClose() override {
    if (peer != 0) net_.Queue({ToServer::kGone, peer, Channel::kReliable, {}, PeerGone::kClosed});
    peer = 0;
    inbox.clear();
  }
  void LinkPump() override {
    net_.Pump();
    while (!inbox.empty()) {
      // Taken off the queue before it runs, since a step may close the link and so clear the
      // inbox.
      auto step = std::move(inbox.front());
      inbox.pop_front();
      step(*this);
    }
  }

 private:
  LoopbackTestNetwork& net_;
};

// The factory runs before the queues are constructed, so it may keep the reference but must not
// send through it yet.
LoopbackTestNetwork::LoopbackTestNetwork(const ServerFactory& make_server) : server_(make_server(*this)) {}

LoopbackTestNetwork::~LoopbackTestNetwork() = default;

ClientSession& LoopbackTestNetwork::AddClient(SessionOptions options) {
  clients_.push_back(std::make_unique<Client>(*this, std::move(options)));
  return *clients_.back();
}

// Ids only go up, so a client that reconnects gets a new one and late events of its old link are
// not taken for the new link's.
PeerId LoopbackTestNetwork::Open(Client&) {
  const PeerId id = nextPeer_++;
  Queue({ToServer::kConnected, id, Channel::kReliable, {}, PeerGone::kClosed});
  return id;
}

LoopbackTestNetwork::Client* LoopbackTestNetwork::ByPeer(PeerId peer) {
  for (auto& c : clients_)
    if (c->peer == peer) return c.get();
  return nullptr;
}

// Messages the client already sent still reach the server ahead of the loss, but what it had not
// yet read is gone.
void LoopbackTestNetwork::DropClient(Multiplayer& client) {
  for (auto& c : clients_) {
    if (c.get() != &client || c->peer == 0) continue;
    Queue({ToServer::kGone, c->peer, Channel::kReliable, {}, PeerGone::kTimedOut});
    c->peer = 0;
    c->inbox.clear();
    c->inbox.push_back([](Client& cl) { cl.Lost("timed out"); });
  }
  Pump();
}

// The bytes are copied because the step runs after this call has returned. A peer without a client
// is ignored.
void LoopbackTestNetwork::Send(PeerId peer, Channel, ByteView bytes) {
  Client* c = ByPeer(peer);
  if (!c) return;
  Bytes copy(bytes.begin(), bytes.end());
  c->inbox.push_back([copy = std::move(copy)](Client& cl) { cl.Received(copy); });
}

// The inbox is kept, unlike in DropClient, so the client still reads what was sent before the
// closing.
void LoopbackTestNetwork::Disconnect(PeerId peer, DisconnectCode code) {
  if (Client* c = ByPeer(peer)) {
    c->peer = 0;
    const std::string reason = std::string("closed by the server: ") + DisconnectCodeText(static_cast<std::uint32_t>(code));
    c->inbox.push_back([reason](Client& cl) { cl.Lost(reason); });
  }
  // Whatever the peer still had queued never reaches the server, as on a real transport.
  std::erase_if(toServer_, [&](const ToServer& e) { return e.peer == peer; });
  // Must follow the erase, which would remove this event too. When a handler disconnects a peer,
  // the loop in Pump delivers this after that handler returns.
  Queue({ToServer::kGone, peer, Channel::kReliable, {}, PeerGone::kKicked});
}

void LoopbackTestNetwork::Pump() {
  if (pumping_) return;  // the server's own sends land in client inboxes, not here
  pumping_ = true;
  while (!toServer_.empty()) {
    ToServer e = std::move(toServer_.front());
    toServer_.pop_front();
    switch (e.kind) {
      case ToServer::kConnected: server_->OnPeerConnected(e.peer, "loopback:" + std::to_string(e.peer), nowMs_); break;
      case ToServer::kMessage: server_->OnPeerMessage(e.peer, e.channel, e.bytes, nowMs_); break;
      case ToServer::kGone: server_->OnPeerGone(e.peer, e.why, nowMs_); break;
    }
  }
  // Ticks once per pump, even with nothing queued; events the tick itself causes wait for the next
  // pump.
  server_->Tick(nowMs_);
  pumping_ = false;
}

void LoopbackTestNetwork::AdvanceTo(double seconds) {
  // NaN, infinite and negative times leave the clock alone. A poll at 2.5 sets 2500 ms, and a
  // later one at 1.0 keeps it there.
  if (std::isfinite(seconds) && seconds > 0) {
    const auto ms = static_cast<std::uint64_t>(seconds * 1000.0);
    if (ms > nowMs_) nowMs_ = ms;
  }
  Pump();
}

}  // namespace pg::net

// The room server's core fed whole message sequences from four peers (each says hello first),
// with ticks, leaving and coming back in between. The sanitizers watch memory; the rules
// checked after every step: whatever the server sends decodes (a relayed state included), it
// sends only to peers that are connected, and its rooms hold between one and their maximum of
// players, each actor once, each player in one room only.
#include <cstddef>
#include <cstdint>
#include <set>

#include "fuzz_records.h"
#include "server/room_server.h"

namespace {

using namespace pg;
using net::Channel;
using net::PeerId;

class CheckingTransport final : public net::ServerTransport {
 public:
  std::set<PeerId> connected;
  void Send(PeerId peer, Channel, net::ByteView bytes) override {
    PG_FUZZ_CHECK(connected.count(peer) == 1);
    const net::Decoded d = net::Decode(bytes);
    PG_FUZZ_CHECK(d.ok());
    if (const auto* s = std::get_if<net::StateFull>(&d.message)) PG_FUZZ_CHECK(s->valuesError == net::WireError::kNone);
  }
  void Disconnect(PeerId peer, net::DisconnectCode) override { PG_FUZZ_CHECK(connected.count(peer) == 1); }
};

void CheckRooms(const server::RoomServer& server, const server::Limits& limits) {
  std::size_t players = 0;
  for (const auto& room : server.Rooms()) {
    PG_FUZZ_CHECK(!room.players.empty());
    PG_FUZZ_CHECK(static_cast<int>(room.players.size()) <= room.maxPlayers);
    PG_FUZZ_CHECK(room.maxPlayers <= limits.maxPlayersPerRoom);
    std::set<std::uint32_t> actors;
    for (const auto& p : room.players) PG_FUZZ_CHECK(actors.insert(p.actor).second);
    players += room.players.size();
  }
  PG_FUZZ_CHECK(players <= server.PeerCount());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  CheckingTransport transport;
  server::Limits limits;
  limits.maxRooms = 8;
  server::RoomServer server(transport, limits, {});
  std::uint64_t now = 1000;
  PeerId next = 1;
  PeerId peers[4];
  auto arrive = [&](int slot) {
    const PeerId id = next++;
    transport.connected.insert(id);
    peers[slot] = id;
    server.OnPeerConnected(id, "127.0.0.1:40000", now);
    const net::Bytes hello = net::Encode(net::Hello{net::kProtocolVersion});
    server.OnPeerMessage(id, Channel::kReliable, hello, now);
  };
  for (int i = 0; i < 4; ++i) arrive(i);

  fuzz::Steps steps(data, size);
  for (fuzz::Step s; steps.Next(s);) {
    const int slot = s.control & 3;
    switch ((s.control >> 2) & 7) {
      case 3: server.OnPeerMessage(peers[slot], Channel::kState, s.bytes, now); break;
      case 4: server.OnPeerMessage(peers[slot], Channel::kVoice, s.bytes, now); break;
      case 5: {  // the peer goes (left, lost or thrown out) and comes back as a new connection
        const auto why = static_cast<net::PeerGone>((s.control >> 5) % 3);
        transport.connected.erase(peers[slot]);
        server.OnPeerGone(peers[slot], why, now);
        arrive(slot);
        break;
      }
      case 6:  // time passes: up to about 13 s
        now += 1 + 50u * s.bytes.size();
        server.Tick(now);
        break;
      default: server.OnPeerMessage(peers[slot], Channel::kReliable, s.bytes, now); break;
    }
    CheckRooms(server, limits);
  }
  return 0;
}

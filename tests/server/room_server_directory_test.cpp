// Several room servers that share one directory (in memory here), driven through their
// transport seams with raw protocol messages: name claims, redirects and their tickets, joins
// by name, and a directory that cannot be reached. Also joins by name on a server alone.
#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "net/state_codec.h"
#include "server/room_server.h"
#include "support/memory_directory.h"

namespace pg::server {
namespace {

using net::Message;
using net::MsgType;
using net::PeerId;

class Recording final : public net::ServerTransport {
 public:
  void Send(PeerId peer, net::Channel, net::ByteView bytes) override { sent[peer].emplace_back(bytes.begin(), bytes.end()); }
  void Disconnect(PeerId peer, net::DisconnectCode) override { kicked.push_back(peer); }
  std::map<PeerId, std::vector<net::Bytes>> sent;
  std::vector<PeerId> kicked;
};

// One server of the game: its transport, its view of the directory, its ticket desk.
struct Site {
  Site(testing::MemoryDirectoryStore* store, const std::string& id, const TicketKey& key, const std::uint64_t* clock)
      : server(transport, Limits{}, [this](std::string_view l) { log.emplace_back(l); }) {
    if (!store) return;
    directory = std::make_unique<testing::MemoryDirectory>(*store, id, id + ".example:7777");
    tickets = std::make_unique<TicketDesk>(key, id, 10000, [clock] { return *clock; });
    server.UseDirectory(*directory, *tickets);
  }
  PeerId Greet(const std::string& nickname) {
    const PeerId id = next++;
    server.OnPeerConnected(id, "test", 0);
    Send(id, net::Hello{net::kProtocolVersion});
    Send(id, net::SetNickname{nickname});
    Take(id);
    return id;
  }
  void Send(PeerId peer, const Message& m) { server.OnPeerMessage(peer, net::Channel::kReliable, net::Encode(m), 0); }
  // What the peer got since the last Take, after the server has picked up the directory's answers.
  std::vector<Message> Take(PeerId peer) {
    server.Tick(0);
    std::vector<Message> out;
    for (const net::Bytes& b : transport.sent[peer]) out.push_back(net::Decode(b).message);
    transport.sent[peer].clear();
    return out;
  }
  template <class T>
  std::optional<T> Last(PeerId peer) {
    std::optional<T> found;
    for (Message& m : Take(peer))
      if (T* t = std::get_if<T>(&m)) found = std::move(*t);
    return found;
  }
  bool Logged(const std::string& part) const {
    for (const std::string& l : log)
      if (l.find(part) != std::string::npos) return true;
    return false;
  }

  Recording transport;
  std::vector<std::string> log;
  RoomServer server;
  std::unique_ptr<testing::MemoryDirectory> directory;
  std::unique_ptr<TicketDesk> tickets;
  PeerId next = 1;
};

class SharedDirectory : public ::testing::Test {
 protected:
  testing::MemoryDirectoryStore store;
  TicketKey key = TicketKey::FromSecret("the servers' shared secret, long enough");
  std::uint64_t clock = 1'700'000'000'000;
  Site a{&store, "a", key, &clock};
  Site b{&store, "b", key, &clock};

  // A player on `site` in a room of its own.
  PeerId Host(Site& site, const std::string& nickname, const std::string& room, std::uint8_t max = 4) {
    const PeerId p = site.Greet(nickname);
    site.Send(p, net::CreateRoom{room, true, true, max});
    EXPECT_TRUE(site.Last<net::JoinedRoom>(p).has_value()) << "creating " << room;
    return p;
  }
  // Follows a redirect as a client would: a new connection to `to`, the ticket shown there.
  std::vector<Message> Follow(Site& to, const std::string& nickname, const net::Redirect& r) {
    const PeerId p = to.Greet(nickname);
    to.Send(p, net::JoinRoom{r.room, r.ticket});
    return to.Take(p);
  }
};

template <class T>
const T* Find(const std::vector<Message>& ms) {
  for (const Message& m : ms)
    if (const T* t = std::get_if<T>(&m)) return t;
  return nullptr;
}

TEST_F(SharedDirectory, RoomNamesAreClaimedAndRoomsPublishedAsTheyChange) {
  const PeerId ana = Host(a, "Ana", "555");
  ASSERT_TRUE(store.rooms.count("555"));
  EXPECT_EQ(store.rooms["555"], (RoomRecord{"555", "a", "a.example:7777", 1, 4, true, true}));

  // The other server cannot make a room of that name.
  const PeerId bia = b.Greet("Bia");
  b.Send(bia, net::CreateRoom{"555", true, true, 4});
  const auto refused = b.Last<net::RequestRefused>(bia);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->code, netcode::kRoomNameInUse);
  EXPECT_TRUE(b.server.Rooms().empty());

  // Joins and leaves are published; the last one out takes the room out of the directory.
  const PeerId caio = a.Greet("Caio");
  a.Send(caio, net::JoinRandom{});
  a.Take(caio);
  EXPECT_EQ(store.rooms["555"].players, 2);
  a.Send(caio, net::LeaveRoom{});
  EXPECT_EQ(store.rooms["555"].players, 1);
  a.server.OnPeerGone(ana, net::PeerGone::kClosed, 0);
  EXPECT_FALSE(store.rooms.count("555"));

  // Unnamed rooms are named after their server, so two servers never pick the same name.
  b.Send(bia, net::CreateRoom{"", true, true, 4});
  const auto joined = b.Last<net::JoinedRoom>(bia);
  ASSERT_TRUE(joined);
  EXPECT_EQ(joined->name.rfind("b-", 0), 0u) << joined->name;
}

TEST_F(SharedDirectory, ARandomJoinWithNoRoomHereGoesToAnOpenRoomElsewhere) {
  Host(a, "Ana", "321");
  const PeerId bia = b.Greet("Bia");
  b.Send(bia, net::JoinRandom{});
  const auto redirect = b.Last<net::Redirect>(bia);
  ASSERT_TRUE(redirect);
  EXPECT_EQ(redirect->address, "a.example:7777");
  EXPECT_EQ(redirect->room, "321");
  EXPECT_EQ(b.server.counters().redirectsGiven, 1u);

  const auto there = Follow(a, "Bia", *redirect);
  const auto* joined = Find<net::JoinedRoom>(there);
  ASSERT_NE(joined, nullptr);
  EXPECT_EQ(joined->name, "321");
  EXPECT_EQ(joined->players, (std::vector<net::PlayerEntry>{{1, "Ana"}, {2, "Bia"}}));
  EXPECT_EQ(a.server.counters().redirectsFollowed, 1u);
  EXPECT_EQ(store.rooms["321"].players, 2);

  // Rooms here come first.
  Host(b, "Caio", "654");
  const PeerId davi = b.Greet("Davi");
  b.Send(davi, net::JoinRandom{});
  EXPECT_EQ(b.Last<net::JoinedRoom>(davi)->name, "654");
}

TEST_F(SharedDirectory, WithNoOpenRoomAnywhereTheJoinFailsAndThePlayerMakesOneWhereItIs) {
  Host(a, "Ana", "100", /*max=*/1);  // full
  const PeerId bia = b.Greet("Bia");
  b.Send(bia, net::JoinRandom{});
  const auto failed = b.Last<net::JoinRandomFailed>(bia);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->code, netcode::kNoRoomFound);
  b.Send(bia, net::CreateRoom{"200", true, true, 4});
  EXPECT_TRUE(b.Last<net::JoinedRoom>(bia));
  EXPECT_EQ(store.rooms["200"].server, "b");
}

TEST_F(SharedDirectory, ARandomTicketToARoomThatFilledMeanwhileLooksOn) {
  Host(a, "Ana", "321", /*max=*/2);
  const PeerId bia = b.Greet("Bia");
  b.Send(bia, net::JoinRandom{});
  const auto redirect = b.Last<net::Redirect>(bia);
  ASSERT_TRUE(redirect);
  // Someone takes the last place before Bia arrives.
  const PeerId caio = a.Greet("Caio");
  a.Send(caio, net::JoinRandom{});
  ASSERT_TRUE(a.Last<net::JoinedRoom>(caio));
  // No other room anywhere (b's own room is there but b is where she came from)...
  const auto there = Follow(a, "Bia", *redirect);
  const auto* failed = Find<net::JoinRandomFailed>(there);
  ASSERT_NE(failed, nullptr) << "a random join that lost its room is a random join that found none";
  EXPECT_EQ(failed->code, netcode::kNoRoomFound);
}

TEST_F(SharedDirectory, BadTicketsAreRefusedWithAReasonAndThePlayerMayTryAgain) {
  Host(a, "Ana", "321");
  Host(a, "Zoe", "322");
  auto redirect_for = [&](const std::string& nickname) {
    const PeerId p = b.Greet(nickname);
    b.Send(p, net::JoinRoom{"321", {}});
    auto r = b.Last<net::Redirect>(p);
    EXPECT_TRUE(r);
    return *r;
  };
  struct Case {
    const char* what;
    std::function<net::JoinRoom(net::Redirect)> shown;
    const char* nickname;
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"forged", [](net::Redirect r) { r.ticket[r.ticket.size() / 2] ^= 1; return net::JoinRoom{r.room, r.ticket}; },
       "Bia", "forged ticket"},
      {"made up", [](net::Redirect r) { return net::JoinRoom{r.room, std::string(80, 'x')}; }, "Bia", "forged ticket"},
      {"cut short", [](net::Redirect r) { return net::JoinRoom{r.room, r.ticket.substr(0, 10)}; }, "Bia", "damaged ticket"},
      {"another room", [](net::Redirect r) { return net::JoinRoom{"322", r.ticket}; }, "Bia", "ticket for room \"321\""},
      {"another player", [](net::Redirect r) { return net::JoinRoom{r.room, r.ticket}; }, "Eve", "ticket for player \"Bia\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const net::Redirect r = redirect_for("Bia");
    const PeerId p = a.Greet(c.nickname);
    a.Send(p, c.shown(r));
    const auto refused = a.Last<net::RequestRefused>(p);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->request, MsgType::kJoinRoom);
    EXPECT_EQ(refused->code, netcode::kTicketRefused);
    EXPECT_NE(refused->message.find(c.reason), std::string::npos) << refused->message;
    // The same player may simply ask again.
    a.Send(p, net::JoinRoom{"321", {}});
    EXPECT_TRUE(a.Last<net::JoinedRoom>(p));
    a.Send(p, net::LeaveRoom{});
  }
  EXPECT_EQ(a.server.counters().ticketsRefused, cases.size());

  // A ticket is good once, and not after it expires.
  const net::Redirect once = redirect_for("Bia");
  EXPECT_TRUE(Find<net::JoinedRoom>(Follow(a, "Bia", once)));
  const auto replay = Follow(a, "Bia", once);
  ASSERT_NE(Find<net::RequestRefused>(replay), nullptr);
  EXPECT_NE(Find<net::RequestRefused>(replay)->message.find("already used"), std::string::npos);
  const net::Redirect late = redirect_for("Bia");
  clock += 10001;
  const auto expired = Follow(a, "Bia", late);
  ASSERT_NE(Find<net::RequestRefused>(expired), nullptr);
  EXPECT_NE(Find<net::RequestRefused>(expired)->message.find("expired ticket"), std::string::npos);
  // A ticket for another server is no good here either.
  clock -= 10001;
  const net::Redirect forA = redirect_for("Bia");
  const auto elsewhere = Follow(b, "Bia", forA);
  ASSERT_NE(Find<net::RequestRefused>(elsewhere), nullptr);
  EXPECT_NE(Find<net::RequestRefused>(elsewhere)->message.find("ticket for server \"a\""), std::string::npos);
}

TEST_F(SharedDirectory, RedirectsDoNotGoOnForever) {
  // The ticket desk of a third server, with the same secret, hands out a ticket for one more hop
  // than a player may follow: refused as a loop.
  TicketDesk rogue(key, "c", 10000, [this] { return clock; });
  Host(a, "Ana", "321");
  const PeerId bia = a.Greet("Bia");
  a.Send(bia, net::JoinRoom{"321", rogue.Issue(Ticket::Kind::kRandom, TicketDesk::kMaxHops + 1, "a", "321", "Bia")});
  const auto refused = a.Last<net::RequestRefused>(bia);
  ASSERT_TRUE(refused);
  EXPECT_NE(refused->message.find("redirect loop"), std::string::npos) << refused->message;

  // A player who came with the last hop a ticket allows is not sent on again.
  Host(b, "Caio", "900", /*max=*/1);  // b's only room is full
  const PeerId davi = b.Greet("Davi");
  b.Send(davi, net::JoinRoom{"900", rogue.Issue(Ticket::Kind::kRandom, TicketDesk::kMaxHops, "b", "900", "Davi")});
  const auto failed = b.Last<net::JoinRandomFailed>(davi);
  ASSERT_TRUE(failed) << "with a's room open, one more redirect would be possible but is not given";
  EXPECT_EQ(b.server.counters().redirectsGiven, 0u);
}

TEST_F(SharedDirectory, JoinByNameFindsTheRoomWhereverItIs) {
  Host(a, "Ana", "555");
  Host(a, "Zoe", "556", /*max=*/1);
  struct Case {
    const char* room;
    bool redirected;
    std::int16_t refusal;
  };
  for (const Case& c : {Case{"555", true, 0}, Case{"556", false, netcode::kRoomFull}, Case{"557", false, netcode::kRoomNotFound}}) {
    SCOPED_TRACE(c.room);
    const PeerId p = b.Greet("Bia");
    b.Send(p, net::JoinRoom{c.room, {}});
    const auto got = b.Take(p);
    if (c.redirected) {
      const auto* r = Find<net::Redirect>(got);
      ASSERT_NE(r, nullptr);
      const auto there = Follow(a, "Bia", *r);
      ASSERT_NE(Find<net::JoinedRoom>(there), nullptr);
      EXPECT_EQ(Find<net::JoinedRoom>(there)->name, c.room);
    } else {
      const auto* refused = Find<net::RequestRefused>(got);
      ASSERT_NE(refused, nullptr);
      EXPECT_EQ(refused->request, MsgType::kJoinRoom);
      EXPECT_EQ(refused->code, c.refusal);
    }
  }
  EXPECT_EQ(a.server.counters().roomJoinsByName, 1u);
}

TEST_F(SharedDirectory, WithTheDirectoryDownRoomsGoOnAndCrossServerRequestsAreRefused) {
  const PeerId ana = Host(a, "Ana", "321");
  const PeerId bia = a.Greet("Bia");
  a.Send(bia, net::JoinRoom{"321", {}});
  ASSERT_TRUE(a.Last<net::JoinedRoom>(bia));
  Host(b, "Caio", "900", /*max=*/1);
  store.down = true;

  // The room on a goes on: states still reach the room mates.
  net::Instantiate truck;
  truck.id = 1001;
  truck.owner = 1;
  truck.resource = "saveiro";
  a.Send(ana, truck);
  a.Send(ana, net::StateFull{1001, 1, {net::Quantise(0.5f)}, net::WireError::kNone});
  EXPECT_TRUE(a.Last<net::StateFull>(bia));

  // b has no open room and cannot look elsewhere, nor make a room whose name nobody can vouch for.
  const PeerId davi = b.Greet("Davi");
  b.Send(davi, net::JoinRandom{});
  const auto failed = b.Last<net::JoinRandomFailed>(davi);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->code, netcode::kDirectoryUnavailable);
  b.Send(davi, net::JoinRoom{"321", {}});
  EXPECT_EQ(b.Last<net::RequestRefused>(davi)->code, netcode::kDirectoryUnavailable);
  b.Send(davi, net::CreateRoom{"901", true, true, 4});
  EXPECT_EQ(b.Last<net::RequestRefused>(davi)->code, netcode::kDirectoryUnavailable);
  EXPECT_TRUE(b.Logged("no directory for peer"));
  EXPECT_EQ(b.server.counters().directoryRefusals, 3u);

  // Back up: the same player gets there.
  store.down = false;
  b.Send(davi, net::JoinRoom{"321", {}});
  EXPECT_TRUE(b.Last<net::Redirect>(davi));
}

TEST_F(SharedDirectory, APlayerWhoLeavesWhileItsNameIsClaimedGivesTheNameBack) {
  const PeerId ana = a.Greet("Ana");
  a.Send(ana, net::CreateRoom{"555", true, true, 4});
  // Asking again before the answer is refused; leaving gives the claimed name back.
  a.Send(ana, net::JoinRandom{});
  a.server.OnPeerGone(ana, net::PeerGone::kClosed, 0);
  a.server.Tick(0);
  EXPECT_TRUE(a.server.Rooms().empty());
  EXPECT_FALSE(store.rooms.count("555"));
  EXPECT_FALSE(a.server.WaitingForDirectory());
}

TEST(AloneServer, JoinsByNameHereOnly) {
  Site alone(nullptr, "", TicketKey::FromSecret("unused"), nullptr);
  const PeerId ana = alone.Greet("Ana");
  alone.Send(ana, net::CreateRoom{"555", false, true, 2});  // invisible rooms are found by name
  const PeerId bia = alone.Greet("Bia");
  alone.Send(bia, net::JoinRoom{"555", {}});
  ASSERT_TRUE(alone.Last<net::JoinedRoom>(bia));
  struct Case {
    const char* room;
    std::string ticket;
    std::int16_t code;
  };
  for (const Case& c : {Case{"555", "", netcode::kRoomFull}, Case{"777", "", netcode::kRoomNotFound},
                        Case{"555", "a ticket", netcode::kTicketRefused}}) {
    SCOPED_TRACE(c.room);
    const PeerId p = alone.Greet("Caio");
    alone.Send(p, net::JoinRoom{c.room, c.ticket});
    const auto refused = alone.Last<net::RequestRefused>(p);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->code, c.code);
  }
  EXPECT_EQ(alone.server.counters().joinsByNameFailed, 3u);
}

}  // namespace
}  // namespace pg::server

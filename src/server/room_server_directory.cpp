// Joining a room by its name, and the rooms of the other servers through the shared directory:
// the claim before a room is made, the publication after every change, redirects with their
// tickets, the players who come with a ticket, and the directory's answers, which arrive on
// later ticks. A request that waits for the directory leaves its peer waiting; a peer asks one
// thing at a time.
#include "server/room_server.h"

namespace pg::server {

using net::MsgType;
namespace {
using Kind = DirectoryAnswer::Kind;
}  // namespace

// Only the addresses are kept, and both are set together: code that runs on a directory answer,
// such as SendRedirect, uses tickets_ without a null check and counts on that.
void RoomServer::UseDirectory(Directory& directory, TicketDesk& tickets) {
  directory_ = &directory;
  tickets_ = &tickets;
}

// Returns true once it has answered the peer with a refusal, so the caller must simply return. A
// waiting value of 0 means no request is under way. A random join is answered with its own
// JoinRandomFailed, the other requests through Refuse.
bool RoomServer::Busy(Peer& peer, MsgType request) {
  if (!peer.waiting) return false;
  ++counters_.rejectedBadRequest;
  const std::string why = "an earlier request is still under way";
  if (request == MsgType::kJoinRandom) {
    Reject(peer, "join-random: " + why);
    Send(peer.id, net::JoinRandomFailed{netcode::kNotAllowedNow, why});
  } else {
    Refuse(peer, request, netcode::kNotAllowedNow, why);
  }
  return true;
}

void RoomServer::RefuseJoin(Peer& peer, std::int16_t code, const std::string& why) {
  ++counters_.joinsByNameFailed;
  Refuse(peer, MsgType::kJoinRoom, code, why);
}

// A ticket is looked at before the local rooms, then a room held here, and only then the
// directory.
void RoomServer::OnJoinRoom(Peer& peer, const net::JoinRoom& m) {
  if (peer.room) {
    ++counters_.rejectedBadRequest;
    return RefuseJoin(peer, netcode::kNotAllowedNow, "already in a room");
  }
  if (Busy(peer, MsgType::kJoinRoom)) return;
  if (!m.ticket.empty()) return JoinWithTicket(peer, m);
  const std::string quoted = net::QuotedForLog(m.name);
  if (Room* room = FindRoom(m.name)) {
    // MakeWayIn can send a bot off to free a place, so it is called only when the join follows at
    // once.
    if (!MakeWayIn(*room))
      return RefuseJoin(peer, netcode::kRoomFull, "room " + quoted + (room->open ? " is full" : " is closed"));
    ++counters_.roomJoinsByName;
    Join(peer, *room);
    return;
  }
  // A name over the length cap is refused here without a directory request. An empty one must not
  // get through either: a random join searches with an empty name, so it would ask for any room.
  if (directory_ && !m.name.empty() && m.name.size() <= limits_.maxRoomNameBytes) {
    Ask(peer, {Pending::Kind::kFindByName, peer.id, {}, m.name, 0});
    return;
  }
  RefuseJoin(peer, netcode::kRoomNotFound, "no room " + quoted);
}

void RoomServer::JoinWithTicket(Peer& peer, const net::JoinRoom& m) {
  if (!tickets_) {
    ++counters_.ticketsRefused;
    return RefuseJoin(peer, netcode::kTicketRefused, "this server takes no tickets (it shares no directory)");
  }
  // The ticket is checked against the room name and the peer's nickname, the same two that
  // SendRedirect had it issued for. A player who changed nickname on the way no longer matches it.
  const TicketCheck check = tickets_->Check(m.ticket, m.name, peer.nickname);
  if (!check.ok()) {
    ++counters_.ticketsRefused;
    return RefuseJoin(peer, netcode::kTicketRefused, "ticket refused: " + check.why);
  }
  // Counts good tickets, not joins: the room may still prove full or gone below.
  ++counters_.redirectsFollowed;
  const Ticket& t = *check.ticket;
  Room* room = FindRoom(m.name);
  if (room && MakeWayIn(*room)) {
    if (t.kind == Ticket::Kind::kByName) ++counters_.roomJoinsByName;
    Join(peer, *room);
    return;
  }
  // The room filled up or closed while the player was on the way. A random join looks on.
  if (t.kind == Ticket::Kind::kRandom) return JoinRandom(peer, t.hops);
  RefuseJoin(peer, room ? netcode::kRoomFull : netcode::kRoomNotFound,
             "room " + net::QuotedForLog(m.name) + (room ? " is full" : " is gone"));
}

// Files the request under a new id and marks the peer with it. The id links three things: the
// pending_ entry, the peer's waiting field and the answer, which OnDirectoryAnswer matches up
// again.
void RoomServer::Ask(Peer& peer, Pending pending) {
  const std::uint64_t id = nextRequest_++;
  peer.waiting = id;
  const Pending& p = pending_.emplace(id, std::move(pending)).first->second;
  switch (p.kind) {
    case Pending::Kind::kCreate: {
      RoomRecord r;
      r.name = p.create.name;
      r.players = 1;  // its creator
      // The claim carries the cap the room can really have: with a limit of 4, a request for 0 or
      // 9 players is claimed as 4, and one for 2 as 2.
      r.maxPlayers = (p.create.maxPlayers == 0 || p.create.maxPlayers > limits_.maxPlayersPerRoom)
                         ? limits_.maxPlayersPerRoom
                         : p.create.maxPlayers;
      r.open = p.create.open;
      r.visible = p.create.visible;
      directory_->Claim(id, r);
      return;
    }
    case Pending::Kind::kFindRandom: directory_->Find(id, {}); return;
    case Pending::Kind::kFindByName: directory_->Find(id, p.name); return;
  }
}

// Needs a directory, as directory_ is used unchecked. The answers_ vector is a member so that its
// storage is reused from one poll to the next.
void RoomServer::PollDirectory() {
  answers_.clear();
  directory_->TakeAnswers(answers_);
  for (const DirectoryAnswer& a : answers_) OnDirectoryAnswer(a);
}

void RoomServer::OnDirectoryAnswer(const DirectoryAnswer& a) {
  auto it = pending_.find(a.request);
  if (it == pending_.end()) return;
  // The request is taken out of pending_ before it is acted on, so a second answer with the same
  // id finds nothing and is ignored.
  const Pending p = std::move(it->second);
  pending_.erase(it);
  // The name is released whatever the answer and even if the peer has gone, or it would stay
  // marked as being claimed.
  if (p.kind == Pending::Kind::kCreate) claiming_.erase(p.create.name);

  auto pit = peers_.find(p.peer);
  // The waiting id is compared too, since a peer that is still connected may no longer be waiting
  // for this request.
  if (pit == peers_.end() || pit->second.closing || pit->second.waiting != a.request) {
    // The player left meanwhile: a name claimed for nobody goes back.
    if (p.kind == Pending::Kind::kCreate && a.kind == Kind::kClaimed) directory_->Withdraw(p.create.name);
    return;
  }
  Peer& peer = pit->second;
  // Cleared before any outcome is handled, as each path below ends the wait; left set, Busy would
  // refuse the peer's later requests.
  peer.waiting = 0;
  if (a.kind == Kind::kUnavailable) {
    ++counters_.directoryRefusals;
    Log("no directory for " + Describe(peer) + ": " + a.why);
  }
  const std::string quoted = net::QuotedForLog(p.kind == Pending::Kind::kCreate ? p.create.name : a.room.name);

  // A record that sends players back here (two server ids on one address) would be a loop.
  if (a.kind == Kind::kFound && a.room.address == directory_->publicAddress()) {
    Log("directory lists room " + quoted + " of server " + a.room.server + " at this server's own address " +
        a.room.address + "; not redirecting");
    // The player is told the same as if nothing had been found, each kind of search with its own
    // reply.
    if (p.kind == Pending::Kind::kFindRandom) {
      ++counters_.randomJoinsFailed;
      Send(peer.id, net::JoinRandomFailed{netcode::kNoRoomFound, "no open room"});
    } else {
      RefuseJoin(peer, netcode::kRoomNotFound, "no room " + quoted);
    }
    return;
  }

  switch (p.kind) {
    case Pending::Kind::kCreate:
      if (a.kind == Kind::kClaimed) return CreateAndJoin(peer, p.create);
      ++counters_.createsRefused;
      if (a.kind == Kind::kTaken)
        return Refuse(peer, MsgType::kCreateRoom, netcode::kRoomNameInUse, "room name " + quoted + " in use on another server");
      return Refuse(peer, MsgType::kCreateRoom, netcode::kDirectoryUnavailable,
                    "no room is made while the directory cannot be reached");
    case Pending::Kind::kFindRandom:
      // The hop count travels in the ticket: a first redirect carries 1, and if that room has
      // filled up, the next server searches on from 1 and its redirect carries 2.
      if (a.kind == Kind::kFound) return SendRedirect(peer, a.room, Ticket::Kind::kRandom, static_cast<std::uint8_t>(p.hops + 1));
      ++counters_.randomJoinsFailed;
      if (a.kind == Kind::kUnavailable) {
        Reject(peer, "join-random: no room elsewhere while the directory cannot be reached");
        return Send(peer.id, net::JoinRandomFailed{netcode::kDirectoryUnavailable, "no open room here; directory unavailable"});
      }
      return Send(peer.id, net::JoinRandomFailed{netcode::kNoRoomFound, "no open room"});
    case Pending::Kind::kFindByName:
      if (a.kind == Kind::kFound) {
        // A search by name can return a full room, so the player is spared the trip. The place can
        // still go before the player arrives, which JoinWithTicket handles.
        if (!a.room.HasPlace()) return RefuseJoin(peer, netcode::kRoomFull, "room " + quoted + " is full");
        return SendRedirect(peer, a.room, Ticket::Kind::kByName, static_cast<std::uint8_t>(p.hops + 1));
      }
      // The refusals from here on quote the name the player asked for, as without a found room the
      // answer's record need not hold one.
      if (a.kind == Kind::kUnavailable)
        return RefuseJoin(peer, netcode::kDirectoryUnavailable, "room " + net::QuotedForLog(p.name) +
                                                                     " is not here, and the directory cannot be reached");
      return RefuseJoin(peer, netcode::kRoomNotFound, "no room " + net::QuotedForLog(p.name) + " on any server");
  }
}

// No place is reserved by this; the ticket only names the server, room and nickname it is good
// for.
void RoomServer::SendRedirect(Peer& peer, const RoomRecord& room, Ticket::Kind kind, std::uint8_t hops) {
  ++counters_.redirectsGiven;
  Log("redirecting " + Describe(peer) + " to room " + net::QuotedForLog(room.name) + " on server " + room.server +
      " (" + room.address + ")");
  Send(peer.id, net::Redirect{room.address, room.name, tickets_->Issue(kind, hops, room.server, room.name, peer.nickname)});
}

RoomRecord RoomServer::RecordOf(const Room& room) const {
  RoomRecord r;
  r.name = room.name;
  r.server = directory_ ? directory_->serverId() : std::string();
  r.address = directory_ ? directory_->publicAddress() : std::string();
  // A bot's place is a free place for a player (a bot makes way for one), so bots are not counted.
  r.players = 0;
  // Each member must still be in peers_, as at() throws otherwise. Three players and a bot in a
  // room for four are published as 3 of 4, so other servers still see a free place; lost players
  // who are still members count.
  for (net::PeerId id : room.members) r.players += peers_.at(id).bot ? 0 : 1;
  r.maxPlayers = room.maxPlayers;
  // A room that has used up its actor numbers is published as closed even though its own open flag
  // is still set; the highest number itself can still be given out.
  r.open = room.open && room.nextActor <= net::kMaxActorNumber;
  r.visible = room.visible;
  return r;
}

// Sends the whole record, not the change, and does nothing on a server without a directory.
void RoomServer::Published(const Room& room) {
  if (directory_) directory_->Publish(RecordOf(room));
}

}  // namespace pg::server

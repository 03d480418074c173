// Lost players and resumes: a player whose connection is lost keeps its place for the grace
// period, and a new connection with the place's token takes it back.
#include "server/room_server.h"

namespace pg::server {

using net::Channel;
using net::MsgType;

// Packs what other players should know about this one into a byte of bits. Zero means neither lost
// nor a bot, which SendFlagsTo takes as nothing to send.
std::uint8_t RoomServer::FlagsOf(const Peer& peer) const {
  return static_cast<std::uint8_t>((peer.lost ? net::playerflag::kLost : 0) | (peer.bot ? net::playerflag::kBot : 0));
}

// The player list carries only actor numbers and nicknames, so a newcomer learns who is lost or a
// bot from these separate messages. Both Join and OnResume call it after the list has gone out.
void RoomServer::SendFlagsTo(const Peer& to, const Room& room) {
  for (net::PeerId id : room.members) {
    const Peer& p = peers_.at(id);
    if (id != to.id && FlagsOf(p) != 0) Send(to.id, net::PlayerStatus{p.actor, FlagsOf(p)});
  }
}

void RoomServer::SendResumeToken(Peer& peer) {
  if (limits_.resumeGraceMs == 0 || peer.bot) return;
  net::Bytes token = resume_.Issue(peer.id);
  if (token.empty()) {
    Log("no resume token for " + Describe(peer) + ": the random source failed");
    return;
  }
  Send(peer.id, net::ResumeToken{std::move(token)});
}

// The peer must be in a room. It stays among the members and keeps its actor number and objects;
// only the flag changes, and it is set before FlagsOf runs so that the status sent to the others
// carries it.
void RoomServer::MarkLost(Peer& peer, std::uint64_t now_ms) {
  peer.lost = true;
  peer.lostAtMs = now_ms;
  ++counters_.playersLost;
  Log(Describe(peer) + " lost; its place in room " + net::QuotedForLog(peer.room->name) + " is kept for " +
      std::to_string(limits_.resumeGraceMs) + " ms");
  const net::Bytes status = net::Encode(net::PlayerStatus{peer.actor, FlagsOf(peer)});
  SendToRoom(*peer.room, Channel::kReliable, status, peer.id);
}

void RoomServer::MarkFound(Peer& peer) {
  if (peer.gone) return;  // a place taken back comes through a resume, not here
  peer.lost = false;
  Log(Describe(peer) + " answers again");
  if (!peer.room) return;
  const net::Bytes status = net::Encode(net::PlayerStatus{peer.actor, FlagsOf(peer)});
  SendToRoom(*peer.room, Channel::kReliable, status, peer.id);
}

// Ids are gathered first and handled in a second loop, because erasing from peers_ while walking
// it would break the iteration.
void RoomServer::ScanLost(std::uint64_t now_ms) {
  std::vector<net::PeerId> expired;
  for (auto& [id, peer] : peers_) {
    if (!peer.room || peer.closing || peer.bot) continue;
    if (!peer.lost) {
      if (limits_.lostAfterMs > 0 && transport_.QuietMs(id) >= limits_.lostAfterMs) MarkLost(peer, now_ms);
      continue;
    }
    // A gone peer has no connection whose silence could be measured, so only a resume or the end
    // of the grace period settles it.
    if (!peer.gone && transport_.QuietMs(id) < limits_.lostAfterMs) {
      MarkFound(peer);
      continue;
    }
    // The grace period counts from the moment of marking, not from the last message. With
    // lostAfterMs 5000 and resumeGraceMs 20000, a silent player is removed about 25 seconds after
    // it was last heard.
    if (now_ms - peer.lostAtMs >= limits_.resumeGraceMs) expired.push_back(id);
  }
  for (net::PeerId id : expired) {
    Peer& peer = peers_.at(id);
    ++counters_.lostRemoved;
    Log(Describe(peer) + " did not come back in time");
    resume_.Forget(id);
    LeaveRoom(peer);
    if (peer.gone) {
      peers_.erase(id);
    } else {
      // Still connected but silent: the transport reports it gone once the close is done.
      peer.closing = true;
      transport_.Disconnect(id, net::DisconnectCode::kGraceOver);
    }
  }
}

// Moves a place from one peer entry to another. Objects name their owner by actor number, so
// handing over the number hands over the objects without touching them.
void RoomServer::OnResume(Peer& peer, const net::Resume& m) {
  auto refuse = [&](const std::string& why) {
    ++counters_.resumesRefused;
    Refuse(peer, MsgType::kResume, netcode::kBadToken, why);
  };
  if (peer.room) {
    ++counters_.rejectedBadRequest;
    Refuse(peer, MsgType::kResume, netcode::kNotAllowedNow, "resume while in a room");
    return;
  }
  const std::optional<net::PeerId> holder = resume_.Redeem(m.token);
  auto it = holder ? peers_.find(*holder) : peers_.end();
  if (it == peers_.end() || !it->second.room || it->second.id == peer.id) return refuse("resume token not valid");
  Peer& old = it->second;
  Room& room = *old.room;
  // The game may notice the drop before the server does: its old connection goes quietly.
  if (!old.lost) {
    old.closing = true;
    transport_.Disconnect(old.id, net::DisconnectCode::kReplaced);
  }
  peer.room = &room;
  peer.actor = old.actor;
  if (peer.nickname.empty()) peer.nickname = old.nickname;
  // The slot is overwritten rather than removed and added again, so the member order stays as it
  // was.
  for (net::PeerId& member : room.members)
    if (member == old.id) member = peer.id;
  // The description has to be built before the erase, which destroys the old peer's nickname and
  // address.
  const std::string place = Describe(old);
  peers_.erase(it);  // `old` is gone from here on
  ++counters_.resumes;
  Log(Describe(peer) + " resumed the place of " + place + " in room " + net::QuotedForLog(room.name) + " as actor " +
      std::to_string(peer.actor));

  net::Resumed resumed;
  resumed.name = room.name;
  resumed.actor = peer.actor;
  resumed.maxPlayers = static_cast<std::uint8_t>(room.maxPlayers);
  resumed.players = PlayersOf(room).players;
  for (const Object& o : room.objects) resumed.objects.push_back(o.id);
  Send(peer.id, resumed);
  // The reply lists the ids of all live objects, but the returning player's own are not
  // instantiated again.
  for (const Object& o : room.objects)
    if (o.owner != peer.actor) Send(peer.id, Channel::kReliable, o.instantiation);
  SendFlagsTo(peer, room);
  // The new token is issued for the new connection's id, so another drop can be resumed as well.
  SendResumeToken(peer);
  const net::Bytes status = net::Encode(net::PlayerStatus{peer.actor, FlagsOf(peer)});
  SendToRoom(room, Channel::kReliable, status, peer.id);
  const net::Bytes list = net::Encode(PlayersOf(room));
  SendToRoom(room, Channel::kReliable, list, peer.id);
}

}  // namespace pg::server

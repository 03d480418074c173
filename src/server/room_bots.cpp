// Bots that fill a quiet room: an open room that stood with a free place for botsAfterMs gets
// bot players until it is full. A bot is a client like any other (it sends its truck's
// instantiation and states, which the server relays as it does a player's); it leaves at once
// when a real player needs its place, and all of them go when no real player is left.
#include <array>

#include "server/room_server.h"

namespace pg::server {

using net::Channel;
using net::MsgType;

namespace {

constexpr std::array<const char*, 10> kBotNames = {"BOT Zeca",  "BOT Tonho", "BOT Juca", "BOT Tião", "BOT Chico",
                                                   "BOT Dito", "BOT Nena",  "BOT Quinho", "BOT Biu", "BOT Lia"};

}  // namespace

void RoomServer::ScanBots(std::uint64_t now_ms) {
  if (!bots_ || limits_.botsAfterMs == 0) return;
  // Bots that never came.
  for (auto it = pendingBots_.begin(); it != pendingBots_.end();) {
    if (now_ms - it->second.launchedAtMs < limits_.botTicketMs) {
      ++it;
      continue;
    }
    for (auto& r : rooms_)
      if (r->serial == it->second.room && r->botsPending > 0) --r->botsPending;
    botTickets_.Forget(it->first);
    it = pendingBots_.erase(it);
  }
  std::vector<Room*> rooms;
  for (auto& r : rooms_) rooms.push_back(r.get());
  for (Room* room : rooms) {
    if (!HasRealPlayer(*room, peers_)) {
      // Bots keep real players company, not each other: they go, and the room with them.
      std::vector<net::PeerId> bots = room->members;
      for (net::PeerId id : bots) SendOff(peers_.at(id));
      continue;  // `room` may be gone
    }
    const int filled = static_cast<int>(room->members.size()) + room->botsPending;
    if (!room->open || filled >= room->maxPlayers) {
      room->shortSinceMs = 0;
      continue;
    }
    if (room->shortSinceMs == 0) {
      room->shortSinceMs = now_ms;
      continue;
    }
    if (now_ms - room->shortSinceMs < limits_.botsAfterMs) continue;
    for (int i = filled; i < room->maxPlayers; ++i) LaunchBot(*room, now_ms);
    room->shortSinceMs = 0;
  }
}

void RoomServer::LaunchBot(Room& room, std::uint64_t now_ms) {
  const net::PeerId serial = nextBotSerial_++;
  net::Bytes ticket = botTickets_.Issue(serial);
  if (ticket.empty()) return;  // no random source: no bot
  // A name nobody in the room has.
  std::string name;
  for (std::size_t tries = 0; tries < kBotNames.size(); ++tries) {
    name = kBotNames[botNameDraw_++ % kBotNames.size()];
    bool taken = false;
    for (net::PeerId id : room.members) taken = taken || peers_.at(id).nickname == name;
    if (!taken) break;
  }
  pendingBots_[serial] = {room.serial, now_ms};
  ++room.botsPending;
  ++counters_.botsLaunched;
  Log("room " + net::QuotedForLog(room.name) + " gets bot " + net::QuotedForLog(name));
  bots_->Launch(std::move(name), std::move(ticket));
}

void RoomServer::OnJoinAsBot(Peer& peer, const net::JoinAsBot& m) {
  if (peer.room) {
    ++counters_.rejectedBadRequest;
    Refuse(peer, MsgType::kJoinAsBot, netcode::kNotAllowedNow, "already in a room");
    return;
  }
  const std::optional<net::PeerId> serial = botTickets_.Redeem(m.ticket);
  auto pending = serial ? pendingBots_.find(*serial) : pendingBots_.end();
  if (pending == pendingBots_.end()) {
    ++counters_.botTicketsRefused;
    Refuse(peer, MsgType::kJoinAsBot, netcode::kBadToken, "bot ticket not valid");
    // Nobody but this server's bots has a use for the request: the connection goes too.
    Kick(peer, net::DisconnectCode::kProtocolError, "bad bot ticket");
    return;
  }
  Room* room = nullptr;
  for (auto& r : rooms_)
    if (r->serial == pending->second.room) room = r.get();
  pendingBots_.erase(pending);
  if (room && room->botsPending > 0) --room->botsPending;
  // The place went to a real player meanwhile (or the room closed): the bot is not needed.
  if (!room || !Joinable(*room)) {
    peer.closing = true;
    transport_.Disconnect(peer.id, net::DisconnectCode::kReplaced);
    return;
  }
  peer.bot = true;
  ++counters_.botsJoined;
  Join(peer, *room);
  const net::Bytes status = net::Encode(net::PlayerStatus{peer.actor, FlagsOf(peer)});
  SendToRoom(*room, Channel::kReliable, status, peer.id);
}

bool RoomServer::HasRealPlayer(const Room& room, const std::unordered_map<net::PeerId, Peer>& peers) {
  for (net::PeerId id : room.members)
    if (!peers.at(id).bot) return true;
  return false;
}

bool RoomServer::MakeWayIn(Room& room) {
  if (Joinable(room)) return true;
  // Only an open room makes way, and only one with a real player in it: one of bots alone is
  // about to close (sending its last bot off would close it under the caller).
  if (!room.open || room.nextActor > net::kMaxActorNumber || !HasRealPlayer(room, peers_)) return false;
  // The latest bot goes.
  for (auto it = room.members.rbegin(); it != room.members.rend(); ++it) {
    Peer& p = peers_.at(*it);
    if (!p.bot) continue;
    ++counters_.botsReplaced;
    SendOff(p);
    return Joinable(room);
  }
  return false;
}

RoomServer::Room* RoomServer::RoomWithABotFor() {
  for (auto& room : rooms_)
    if (room->visible && MakeWayIn(*room)) return room.get();
  return nullptr;
}

void RoomServer::SendOff(Peer& bot) {
  Log("bot " + Describe(bot) + " leaves");
  bot.closing = true;
  LeaveRoom(bot);
  transport_.Disconnect(bot.id, net::DisconnectCode::kReplaced);
}

}  // namespace pg::server

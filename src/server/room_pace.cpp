// The rooms' state beats. Every truck writes its state ten times a second; left alone, each
// player writes at its own moment of the cycle, and each state leaves the server in a datagram of
// its own to each of the room's other players. Kept on one beat, a room's states come within a
// millisecond of each other, are relayed in the same pump, and ENet packs what goes to one player
// into one datagram: a datagram a player a tick instead of one for each of the others. The beats
// of the rooms are spread evenly over the cycle, so every millisecond has about as many rooms.
//
// The server only watches when each player's states come and tells one that keeps coming off
// the beat by how much to move (StatePace); it never holds a state back. The room's leader (its
// first player that knows paces, a real one before a bot) is kept within a couple of
// milliseconds of the room's beat, which spreads the rooms over the cycle; the others are kept
// in the leader's read, which is what puts their states in one datagram, and which holds however
// late a busy server reads. Network jitter and a game that writes only at its frames put a
// player off now and then: only a run of states off on one side is paced, by the smallest
// offset of the run, and a player that stays off after a pace is paced ever more rarely.
#include <cstdlib>

#include "server/room_server.h"

namespace pg::server {

using net::Channel;

namespace {

constexpr int kBeats = net::kStateBeatMs;
constexpr int kRun = 3;       // states off the beat in a row, on one side, before a pace
constexpr int kLeaderSlackMs = 2;  // the leader this close to the room's beat is on it
// States closer to the last one counted than this are of the same tick (a second object of the
// player's, or states that bunched on the way).
constexpr std::uint64_t kSameTickMs = net::kStateBeatMs / 3;
constexpr std::uint64_t kFirstQuietMs = 1000;  // after a pace: the move takes effect before we look again
constexpr std::uint64_t kLongestQuietMs = 32000;
// The order in which free beats are handed out: far apart while there are few rooms (37 is
// prime to the cycle, so every beat comes once).
constexpr int kBeatStride = 37;

}  // namespace

int RoomServer::TakeBeat() {
  if (beatRooms_.empty()) beatRooms_.assign(kBeats, 0);
  int best = 0;
  for (int i = 0, beat = 0; i < kBeats; ++i, beat = (beat + kBeatStride) % kBeats)
    if (beatRooms_[static_cast<std::size_t>(beat)] < beatRooms_[static_cast<std::size_t>(best)]) best = beat;
  ++beatRooms_[static_cast<std::size_t>(best)];
  return best;
}

void RoomServer::FreeBeat(int beat) {
  if (beat >= 0 && beat < static_cast<int>(beatRooms_.size()) && beatRooms_[static_cast<std::size_t>(beat)] > 0)
    --beatRooms_[static_cast<std::size_t>(beat)];
}

void RoomServer::Pace(Peer& peer, const Room& room, std::uint64_t now_ms) {
  // Older clients do not know the message.
  if (!limits_.statePace || peer.version < net::kStatePaceVersion) return;
  PaceTrack& p = peer.pace;
  if (p.counted && now_ms - p.lastMs < kSameTickMs) return;
  p.counted = true;
  p.lastMs = now_ms;
  if (now_ms < p.quietUntilMs) return;
  const Peer* leader = nullptr;
  for (int pass = 0; pass < 2 && !leader; ++pass)
    for (net::PeerId id : room.members) {
      auto it = peers_.find(id);
      if (it == peers_.end() || it->second.version < net::kStatePaceVersion || it->second.lost || (pass == 0 && it->second.bot)) continue;
      leader = &it->second;
      break;
    }
  if (!leader || !leader->pace.counted) return;
  // What the state is kept on: the room's beat for the leader, the leader's latest read for the
  // others. The transport reads on a grid of its own (every paceGrainMs, enet_server.cpp's
  // ServeHosts): off by a whole number of reads, a player is moved by as many.
  const bool leads = leader == &peer;
  const std::uint64_t mark = leads ? static_cast<std::uint64_t>(room.beat) : leader->pace.lastMs % kBeats;
  const int grain = std::clamp(limits_.paceGrainMs, 1, kBeats / 4);
  // How late the state came, in [-kBeats/2, kBeats/2), in whole reads rounded down.
  int off = static_cast<int>((now_ms + kBeats - mark) % kBeats);
  if (off >= kBeats / 2) off -= kBeats;
  off = (off >= 0 ? off / grain : -((-off + grain - 1) / grain)) * grain;
  if (std::abs(off) <= (leads ? kLeaderSlackMs : 0)) {
    p.run = 0;
    p.quietMs = 0;  // on the beat again: a later drift is paced at once
    return;
  }
  if (p.run == 0 || (p.run > 0) != (off > 0)) {
    p.run = off > 0 ? 1 : -1;
    p.nearest = off;
  } else {
    p.run += off > 0 ? 1 : -1;
    if (std::abs(off) < std::abs(p.nearest)) p.nearest = off;
  }
  if (std::abs(p.run) < kRun) return;
  // Late states are written earlier, early ones later. On the state channel: a pace that is lost
  // is given again after the next run, and costs no acknowledgement.
  scratch_.clear();
  net::Writer w(scratch_);
  net::Encode(net::StatePace{static_cast<std::int16_t>(-p.nearest)}, w);
  Send(peer.id, Channel::kState, scratch_);
  ++counters_.statePaces;
  p.run = 0;
  p.quietMs = p.quietMs == 0 ? kFirstQuietMs : std::min(2 * p.quietMs, kLongestQuietMs);
  p.quietUntilMs = now_ms + p.quietMs;
}

}  // namespace pg::server

/*
 * Runs the rooms: takes transport events, checks what clients ask for and relays what passes to
 * the rest of the room. A message goes from OnPeerMessage through the size and rate caps, then
 * straight to OnState or, once decoded, through Dispatch to its handler; a hello must come first.
 * peers_ holds the peers by id, rooms list member ids and each peer points back at its room, so
 * both sides have to change together. Tick drives the timeouts, and a room lasts until its last
 * member leaves, lost members included.
 */
#include "server/room_server.h"

#include <algorithm>
#include <charconv>

namespace pg::server {

using net::Channel;
using net::DisconnectCode;
using net::MsgType;

// Every counter with its name, in the order they are printed.
constexpr std::pair<const char*, std::uint64_t Counters::*> kCounterFields[] = {
    {"peers_connected", &Counters::peersConnected},
    {"peers_closed", &Counters::peersClosed},
    {"peers_timed_out", &Counters::peersTimedOut},
    {"peers_kicked", &Counters::peersKicked},
    {"messages_in", &Counters::messagesIn},
    {"bytes_in", &Counters::bytesIn},
    {"messages_out", &Counters::messagesOut},
    {"bytes_out", &Counters::bytesOut},
    {"states_relayed", &Counters::statesRelayed},
    {"full_states_relayed", &Counters::fullStatesRelayed},
    {"states_without_base", &Counters::statesWithoutBase},
    {"state_requests", &Counters::stateRequests},
    {"rooms_created", &Counters::roomsCreated},
    {"rooms_closed", &Counters::roomsClosed},
    {"room_joins", &Counters::roomJoins},
    {"random_joins_failed", &Counters::randomJoinsFailed},
    {"creates_refused", &Counters::createsRefused},
    {"instantiations", &Counters::instantiations},
    {"destroys", &Counters::destroys},
    {"rejected_not_owner", &Counters::rejectedNotOwner},
    {"rejected_unknown_object", &Counters::rejectedUnknownObject},
    {"rejected_bad_request", &Counters::rejectedBadRequest},
    {"rejected_template", &Counters::rejectedTemplate},
    {"malformed", &Counters::malformed},
    {"oversize", &Counters::oversize},
    {"rate_dropped", &Counters::rateDropped},
    {"version_mismatches", &Counters::versionMismatches},
    {"handshake_timeouts", &Counters::handshakeTimeouts},
    {"protocol_errors", &Counters::protocolErrors},
    {"room_joins_by_name", &Counters::roomJoinsByName},
    {"joins_by_name_failed", &Counters::joinsByNameFailed},
    {"redirects_given", &Counters::redirectsGiven},
    {"redirects_followed", &Counters::redirectsFollowed},
    {"tickets_refused", &Counters::ticketsRefused},
    {"directory_refusals", &Counters::directoryRefusals},
    {"voice_frames_relayed", &Counters::voiceFramesRelayed},
    {"voice_oversize", &Counters::voiceOversize},
    {"voice_rate_dropped", &Counters::voiceRateDropped},
    {"players_lost", &Counters::playersLost},
    {"resumes", &Counters::resumes},
    {"resumes_refused", &Counters::resumesRefused},
    {"lost_removed", &Counters::lostRemoved},
    {"bots_launched", &Counters::botsLaunched},
    {"bots_joined", &Counters::botsJoined},
    {"bots_replaced", &Counters::botsReplaced},
    {"bot_tickets_refused", &Counters::botTicketsRefused},
    {"state_paces", &Counters::statePaces},
};

// Writes one line per counter, name and value with a space between, such as "resumes 3".
std::string Counters::Format() const {
  std::string out;
  for (const auto& [name, field] : kCounterFields) {
    out += name;
    out += ' ';
    out += std::to_string(this->*field);
    out += '\n';
  }
  return out;
}

// Walks the same table as Format, so a counter left out of the table would be neither printed nor
// added up.
Counters& Counters::operator+=(const Counters& o) {
  for (const auto& [name, field] : kCounterFields) this->*field += o.*field;
  return *this;
}

namespace {

std::string Number(double v) {
  char buf[32];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return ec == std::errc() ? std::string(buf, end) : std::string("?");
}

}  // namespace

RoomServer::RoomServer(net::ServerTransport& transport, Limits limits, LogFn log)
    : transport_(transport), limits_(limits), log_(std::move(log)) {}

RoomServer::~RoomServer() = default;

void RoomServer::Log(std::string_view line) const {
  if (log_) log_(line);
}

std::string RoomServer::Describe(const Peer& peer) const {
  std::string s = "peer " + std::to_string(peer.id);
  if (!peer.nickname.empty()) s += " " + net::QuotedForLog(peer.nickname);
  s += " (" + peer.address + ")";
  return s;
}

// Limits only the log; the counters are the callers' business. With a cap of 3, the third
// rejection is logged and followed by the closing notice, and from the fourth on the peer adds no
// more lines here.
void RoomServer::Reject(Peer& peer, std::string_view why) {
  if (peer.rejectionsLogged < limits_.rejectionsLoggedPerPeer) {
    ++peer.rejectionsLogged;
    Log("rejected " + Describe(peer) + ": " + std::string(why));
    if (peer.rejectionsLogged == limits_.rejectionsLoggedPerPeer)
      Log("further rejections of " + Describe(peer) + " are counted, not logged");
  }
}

// Unlike Reject alone, this also answers the client, naming the request that failed so that it can
// stop waiting for a result.
void RoomServer::Refuse(Peer& peer, MsgType request, std::int16_t code, std::string_view why) {
  Reject(peer, std::string(net::MsgTypeName(request)) + ": " + std::string(why));
  Send(peer.id, net::RequestRefused{request, code, std::string(why)});
}

// ---- Sending ---------------------------------------------------------------------------------

void RoomServer::Send(net::PeerId peer, Channel channel, net::ByteView bytes) {
  // Counts what is handed to the transport, whether or not it arrives.
  ++counters_.messagesOut;
  counters_.bytesOut += bytes.size();
  transport_.Send(peer, channel, bytes);
}

void RoomServer::Send(net::PeerId peer, const net::Message& m) {
  // scratch_ is shared and overwritten by the next message encoded into it, so nothing may hold on
  // to its bytes after the send.
  scratch_.clear();
  net::Writer w(scratch_);
  net::Encode(m, w);
  Send(peer, Channel::kReliable, scratch_);
}

// Callers pass 0 as the exception to leave nobody out. Members whose connection is gone are
// skipped, though they still have their place; those merely marked lost are still sent to. The
// totals count each receiver: 100 bytes to 3 players add 3 messages and 300 bytes.
void RoomServer::SendToRoom(const Room& room, Channel channel, net::ByteView bytes, net::PeerId except) {
  net::PeerId to[64];
  std::size_t n = 0;
  for (net::PeerId member : room.members)
    if (member != except && n < std::size(to) && !peers_.at(member).gone) to[n++] = member;
  if (n == 0) return;
  counters_.messagesOut += n;
  counters_.bytesOut += n * bytes.size();
  transport_.SendMany(std::span<const net::PeerId>(to, n), channel, bytes);
}

// Relies on every member id having an entry in peers_, as at() throws otherwise. Whoever erases a
// peer must first take its id out of the room or replace it, as LeaveRoom and OnResume do.
net::PlayerList RoomServer::PlayersOf(const Room& room) const {
  net::PlayerList list;
  for (net::PeerId id : room.members) {
    const Peer& p = peers_.at(id);
    list.players.push_back({p.actor, p.nickname});
  }
  return list;
}

// ---- Transport events --------------------------------------------------------------------------

void RoomServer::OnPeerConnected(net::PeerId id, std::string_view address, std::uint64_t now_ms) {
  Peer peer;
  peer.id = id;
  peer.address = std::string(address);
  peer.connectedAtMs = now_ms;
  // The bucket starts full, so a client may send its opening burst at once.
  peer.tokens = limits_.messageBurst;
  peer.tokensAtMs = now_ms;
  peer.voiceTokens = VoiceBurst();
  peer.voiceTokensAtMs = now_ms;
  auto [it, inserted] = peers_.insert_or_assign(id, std::move(peer));
  ++counters_.peersConnected;
  Log("connected " + Describe(it->second));
}

// Either keeps the peer's place for a resume or removes the peer for good. Removal goes through
// LeaveRoom before the erase, since LeaveRoom still reads the peer.
void RoomServer::OnPeerGone(net::PeerId id, net::PeerGone why, std::uint64_t now_ms) {
  auto it = peers_.find(id);
  if (it == peers_.end()) return;
  Peer& peer = it->second;
  switch (why) {
    case net::PeerGone::kClosed: ++counters_.peersClosed; break;
    case net::PeerGone::kTimedOut: ++counters_.peersTimedOut; break;
    case net::PeerGone::kKicked: break;  // counted when kicked
  }
  // A peer that is closing had its reason logged when the close began.
  if (!peer.closing) {
    Log(std::string(why == net::PeerGone::kTimedOut ? "timed out " : "disconnected ") + Describe(peer));
  }
  // Only a timeout keeps the place: a client that closed its connection itself has left. Bots,
  // peers outside a room and peers being disconnected have nothing to come back to.
  if (why == net::PeerGone::kTimedOut && !peer.closing && peer.room && !peer.bot && limits_.resumeGraceMs > 0) {
    // A player already marked lost keeps its first lostAtMs, so the timeout does not start the
    // grace period again.
    if (!peer.lost) MarkLost(peer, now_ms);
    peer.gone = true;  // the place waits; the peer stays known to the room server only
    return;
  }
  resume_.Forget(peer.id);
  LeaveRoom(peer);
  peers_.erase(it);
}

// The directory is polled on every call, the scans below at most once in 100 ms. Handshake and
// grace limits can therefore run over by about that much.
void RoomServer::Tick(std::uint64_t now_ms) {
  if (directory_) PollDirectory();
  if (now_ms < nextHandshakeScanMs_) return;
  nextHandshakeScanMs_ = now_ms + 100;
  ScanLost(now_ms);
  ScanBots(now_ms);
  // The late peers are collected first so that no Kick, with all it sets off, runs while peers_ is
  // being walked.
  std::vector<Peer*> late;
  for (auto& [id, peer] : peers_)
    if (!peer.greeted && !peer.closing && !peer.lost && now_ms - peer.connectedAtMs >= limits_.handshakeTimeoutMs)
      late.push_back(&peer);
  for (Peer* peer : late) {
    ++counters_.handshakeTimeouts;
    Kick(*peer, DisconnectCode::kHandshakeTimeout, "no hello within " + std::to_string(limits_.handshakeTimeoutMs) + " ms");
  }
}

// A token bucket: each message costs one token, and time refills them up to messageBurst. At 50
// messages a second, 40 ms give back 40 * 50 / 1000 = 2 tokens. Fractions are kept, so frequent
// calls lose nothing to rounding.
bool RoomServer::TakeToken(Peer& peer, std::uint64_t now_ms) {
  // The times are unsigned: a clock reading older than the last one would turn the difference into
  // a huge refill.
  if (now_ms > peer.tokensAtMs) {
    const double refill = static_cast<double>(now_ms - peer.tokensAtMs) * limits_.maxMessagesPerSecond / 1000.0;
    peer.tokens = std::min(limits_.messageBurst, peer.tokens + refill);
    peer.tokensAtMs = now_ms;
  }
  if (peer.tokens < 1.0) return false;
  peer.tokens -= 1.0;
  return true;
}

// The checks go from cheap to costly, so a message over a cap is never decoded. Too large a
// message ends the connection, one over the rate is only dropped. Messages from a peer that is
// closing are ignored, as its entry stays until the transport reports it gone.
void RoomServer::OnPeerMessage(net::PeerId id, Channel, net::ByteView bytes, std::uint64_t now_ms) {
  auto it = peers_.find(id);
  if (it == peers_.end() || it->second.closing) return;
  Peer& peer = it->second;
  // Whatever arrives shows that the connection works again, even a message refused further down.
  if (peer.lost) MarkFound(peer);
  ++counters_.messagesIn;
  counters_.bytesIn += bytes.size();

  if (bytes.size() > limits_.maxMessageBytes) {
    ++counters_.oversize;
    Kick(peer, DisconnectCode::kMessageTooLarge,
         "message of " + std::to_string(bytes.size()) + " bytes over the cap of " +
             std::to_string(limits_.maxMessageBytes));
    return;
  }
  if (!TakeToken(peer, now_ms)) {
    ++counters_.rateDropped;
    Reject(peer, "over " + Number(limits_.maxMessagesPerSecond) + " messages a second; dropped");
    return;
  }
  // Kept for the handlers that are not passed the time: OnState and OnStateRequest use it for
  // pacing and for spacing out questions to owners.
  nowMs_ = now_ms;
  // The stream's messages are checked in place and relayed as they are: no decode.
  const std::uint8_t type = bytes.empty() ? 0 : bytes[0];
  // A state sent before the hello does not take this way; it falls through to the decoder and ends
  // in a kick. An empty message has type 0 here and is left to the decoder too.
  if (peer.greeted && (type == static_cast<std::uint8_t>(MsgType::kStateFull) ||
                       type == static_cast<std::uint8_t>(MsgType::kStateDelta))) {
    OnState(peer, bytes);
    return;
  }
  net::Decoded d = net::Decode(bytes);
  if (!d.ok()) {
    ++counters_.malformed;
    // Before the hello there is no telling whether the other side speaks this protocol at all, so
    // the first undecodable message ends the connection. Later ones cost only the message.
    if (!peer.greeted) {
      ++counters_.protocolErrors;
      Kick(peer, DisconnectCode::kProtocolError, std::string("undecodable first message: ") + net::WireErrorName(d.error));
      return;
    }
    Reject(peer, std::string("malformed message: ") + net::WireErrorName(d.error));
    return;
  }
  Dispatch(peer, d.message, bytes, now_ms);
}

// ---- Requests ----------------------------------------------------------------------------------

void RoomServer::Dispatch(Peer& peer, net::Message& message, net::ByteView bytes, std::uint64_t now_ms) {
  const MsgType type = net::TypeOf(message);
  // A peer gets one chance: anything but a hello here disconnects it. A second hello, once
  // greeted, has no case in the switch and is rejected as unexpected.
  if (!peer.greeted) {
    if (type != MsgType::kHello) {
      ++counters_.protocolErrors;
      Kick(peer, DisconnectCode::kProtocolError, std::string(net::MsgTypeName(type)) + " before hello");
      return;
    }
    OnHello(peer, std::get<net::Hello>(message));
    return;
  }
  switch (type) {
    case MsgType::kSetNickname: OnSetNickname(peer, std::get<net::SetNickname>(message)); return;
    case MsgType::kJoinRandom: OnJoinRandom(peer); return;
    case MsgType::kJoinRoom: OnJoinRoom(peer, std::get<net::JoinRoom>(message)); return;
    case MsgType::kCreateRoom: OnCreateRoom(peer, std::get<net::CreateRoom>(message)); return;
    case MsgType::kLeaveRoom: LeaveRoom(peer); return;
    // Instantiate and voice handlers also get the raw bytes, because they relay the message
    // exactly as it came instead of encoding it again.
    case MsgType::kInstantiate: OnInstantiate(peer, std::get<net::Instantiate>(message), bytes); return;
    case MsgType::kDestroy: OnDestroy(peer, std::get<net::Destroy>(message)); return;
    case MsgType::kStateRequest: OnStateRequest(peer, std::get<net::StateRequest>(message)); return;
    case MsgType::kVoice: OnVoice(peer, std::get<net::Voice>(message), bytes, now_ms); return;
    case MsgType::kResume: OnResume(peer, std::get<net::Resume>(message)); return;
    case MsgType::kJoinAsBot: OnJoinAsBot(peer, std::get<net::JoinAsBot>(message)); return;
    default:
      ++counters_.rejectedBadRequest;
      Reject(peer, std::string("unexpected ") + net::MsgTypeName(type) + " from a client");
      return;
  }
}

// Both ends of the version range are accepted. The version is remembered because later messages
// depend on it, such as the paces, which older clients do not know.
void RoomServer::OnHello(Peer& peer, const net::Hello& m) {
  if (m.version < net::kOldestProtocolVersion || m.version > net::kProtocolVersion) {
    ++counters_.versionMismatches;
    Kick(peer, DisconnectCode::kVersionMismatch,
         "protocol version " + std::to_string(m.version) + ", this server speaks " +
             std::to_string(net::kOldestProtocolVersion) + " to " + std::to_string(net::kProtocolVersion));
    return;
  }
  peer.greeted = true;
  peer.version = m.version;
  // Each client is spoken to in its own version.
  Send(peer.id, net::Welcome{peer.version, static_cast<std::uint32_t>(limits_.maxMessageBytes)});
}

void RoomServer::OnSetNickname(Peer& peer, const net::SetNickname& m) {
  peer.nickname = net::CutUtf8(m.nickname, limits_.maxNicknameBytes);
  // A different length is enough to tell that the name was cut.
  if (peer.nickname.size() != m.nickname.size())
    Log("nickname of peer " + std::to_string(peer.id) + " cut to " + std::to_string(limits_.maxNicknameBytes) + " bytes");
  // The list goes to the sender as well, which is how it learns the name the room sees if its own
  // was cut.
  if (peer.room) {
    const net::Bytes list = net::Encode(PlayersOf(*peer.room));
    SendToRoom(*peer.room, Channel::kReliable, list, 0);
  }
}

// Lost players are still members and hold their seats. Actor numbers are not reused within a room,
// so one that has handed out its last number takes nobody new even with seats free.
bool RoomServer::Joinable(const Room& room) const {
  return room.open && static_cast<int>(room.members.size()) < room.maxPlayers && room.nextActor <= net::kMaxActorNumber;
}

void RoomServer::OnJoinRandom(Peer& peer) {
  if (peer.room) {
    ++counters_.rejectedBadRequest;
    Reject(peer, "random join while in a room");
    Send(peer.id, net::JoinRandomFailed{netcode::kNotAllowedNow, "already in a room"});
    return;
  }
  if (Busy(peer, MsgType::kJoinRandom)) return;
  JoinRandom(peer, 0);
}

// Looks for a place in order of preference: the oldest visible room that can be joined, then a
// seat held by a bot, then the directory, then failure. Taking the oldest first fills rooms up
// before players spread out.
void RoomServer::JoinRandom(Peer& peer, std::uint8_t hops) {
  for (auto& room : rooms_) {
    if (room->visible && Joinable(*room)) {
      Join(peer, *room);
      return;
    }
  }
  // A full room with a bot in it: the bot makes way.
  if (Room* room = RoomWithABotFor()) {
    Join(peer, *room);
    return;
  }
  // None here: the directory may know one on another server.
  if (directory_ && hops < TicketDesk::kMaxHops) {
    // The answer comes later, so neither success nor failure is sent now. The request carries the
    // peer's id instead of a reference, as the peer may have left by then.
    Ask(peer, {Pending::Kind::kFindRandom, peer.id, {}, {}, hops});
    return;
  }
  ++counters_.randomJoinsFailed;
  Send(peer.id, net::JoinRandomFailed{netcode::kNoRoomFound, "no open room"});
}

// Without a directory the room is made at once. With one, the name is set aside in claiming_ and
// the request waits for the directory's answer.
void RoomServer::OnCreateRoom(Peer& peer, const net::CreateRoom& m) {
  auto refuse = [&](std::int16_t code, const std::string& why) {
    ++counters_.createsRefused;
    Refuse(peer, MsgType::kCreateRoom, code, why);
  };
  if (peer.room) return refuse(netcode::kNotAllowedNow, "already in a room");
  if (Busy(peer, MsgType::kCreateRoom)) return;
  if (m.name.size() > limits_.maxRoomNameBytes)
    return refuse(netcode::kBadRequest, "room name longer than " + std::to_string(limits_.maxRoomNameBytes) + " bytes");
  std::string name = m.name;
  // The serial is shared with CreateAndJoin, so numbers in names have gaps: if it stands at 5, the
  // room is called room-5 and itself takes serial 6, and the next unnamed one tries room-7. The
  // loop steps over names that players chose themselves.
  if (name.empty()) {
    // An unnamed room gets a name nobody else has (with a directory: no other server either).
    const std::string base = directory_ ? directory_->serverId() + "-" : std::string("room-");
    do name = base + std::to_string(nextRoomSerial_++);
    while (FindRoom(name));
  }
  // A name still being claimed counts as taken, or two players could both be waiting for the same
  // one.
  if (FindRoom(name) || claiming_.count(name))
    return refuse(netcode::kRoomNameInUse, "room name " + net::QuotedForLog(name) + " in use");
  // Claims count as rooms, since each may become one: with a cap of 10, 8 rooms and 2 claims leave
  // no space.
  if (static_cast<int>(rooms_.size() + claiming_.size()) >= limits_.maxRooms)
    return refuse(netcode::kServerFull, "server has " + std::to_string(rooms_.size()) + " rooms, its cap");
  net::CreateRoom named = m;
  named.name = std::move(name);
  if (directory_) {
    // The name must be this server's in the directory first.
    claiming_.insert(named.name);
    Ask(peer, {Pending::Kind::kCreate, peer.id, std::move(named), {}, 0});
    return;
  }
  CreateAndJoin(peer, named);
}

// The checks are the caller's: name, room cap and the peer being in no room are not looked at
// again here.
void RoomServer::CreateAndJoin(Peer& peer, const net::CreateRoom& m) {
  // Rooms are allocated one by one because peers hold plain pointers to them, which must stay
  // valid when rooms_ grows or shrinks.
  auto room = std::make_unique<Room>();
  room->serial = nextRoomSerial_++;
  room->name = m.name;
  room->visible = m.visible;
  room->open = m.open;
  // Zero means no wish. With a server cap of 8, a request for 0 or 20 gives 8 and a request for 4
  // gives 4.
  room->maxPlayers = (m.maxPlayers == 0 || m.maxPlayers > limits_.maxPlayersPerRoom) ? limits_.maxPlayersPerRoom
                                                                                      : m.maxPlayers;
  // Every beat taken here is given back by CloseRoom; otherwise TakeBeat would go on counting
  // rooms that no longer exist.
  room->beat = TakeBeat();
  ++counters_.roomsCreated;
  Log("room " + net::QuotedForLog(room->name) + " created by " + Describe(peer) + (room->visible ? ", visible" : ", invisible") +
      (room->open ? ", open" : ", closed") + ", max " + std::to_string(room->maxPlayers));
  rooms_.push_back(std::move(room));
  // The creator always gets in, also into a room created closed: "open" keeps out the others.
  Join(peer, *rooms_.back());
}

// Does not ask whether the room is open or full; callers decide that. The peer must not be in
// another room, as its old membership would stay behind.
void RoomServer::Join(Peer& peer, Room& room) {
  peer.room = &room;
  // The number is never handed out again in this room, so the ids derived from it cannot clash
  // with those of a player who left.
  peer.actor = room.nextActor++;
  // A run of early or late states was measured against another room's beat and means nothing here.
  peer.pace = {};
  room.members.push_back(peer.id);
  ++counters_.roomJoins;
  Log(Describe(peer) + " joined room " + net::QuotedForLog(room.name) + " as actor " + std::to_string(peer.actor));

  net::JoinedRoom joined;
  joined.name = room.name;
  joined.actor = peer.actor;
  joined.maxPlayers = static_cast<std::uint8_t>(room.maxPlayers);
  // The peer is already a member at this point, so the list it receives includes itself.
  joined.players = PlayersOf(room).players;
  Send(peer.id, joined);
  // A late joiner gets every live object, in creation order, and its latest full state at once.
  for (const Object& o : room.objects) Send(peer.id, Channel::kReliable, o.instantiation);
  for (const Object& o : room.objects)
    if (!o.fullState.empty()) Send(peer.id, Channel::kReliable, o.fullState);
  const net::Bytes list = net::Encode(PlayersOf(room));
  SendToRoom(room, Channel::kReliable, list, peer.id);
  SendFlagsTo(peer, room);
  SendResumeToken(peer);
  Published(room);
}

// Does nothing for a peer outside a room, so callers need not check. The room may be destroyed
// before this returns, and a pointer to it must not be used afterwards.
void RoomServer::LeaveRoom(Peer& peer) {
  Room* room = peer.room;
  if (!room) return;
  // The leaver's objects go on every other client.
  auto& objects = room->objects;
  for (auto it = objects.begin(); it != objects.end();) {
    if (it->owner == peer.actor) {
      const net::Bytes destroy = net::Encode(net::Destroy{it->id});
      SendToRoom(*room, Channel::kReliable, destroy, peer.id);
      ++counters_.destroys;
      it = objects.erase(it);
    } else {
      ++it;
    }
  }
  std::erase(room->members, peer.id);
  resume_.Forget(peer.id);
  Log(Describe(peer) + " left room " + net::QuotedForLog(room->name));
  // Saved because the peer's own number is cleared before the others are told who left.
  const std::uint32_t actor = peer.actor;
  peer.room = nullptr;
  peer.actor = 0;
  // The last one out closes the room. CloseRoom destroys it, so nothing below may run.
  if (room->members.empty()) {
    CloseRoom(*room);
    return;
  }
  const net::Bytes left = net::Encode(net::PlayerLeft{actor});
  // The leaver is already out of the member list, so there is nobody to except.
  SendToRoom(*room, Channel::kReliable, left, 0);
  const net::Bytes list = net::Encode(PlayersOf(*room));
  SendToRoom(*room, Channel::kReliable, list, 0);
  Published(*room);
}

// No peer may still point at the room. The name and the beat are given back first, as both are
// read from the room that the last line destroys.
void RoomServer::CloseRoom(Room& room) {
  ++counters_.roomsClosed;
  Log("room " + net::QuotedForLog(room.name) + " closed");
  if (directory_) directory_->Withdraw(room.name);
  FreeBeat(room.beat);
  std::erase_if(rooms_, [&](const std::unique_ptr<Room>& r) { return r.get() == &room; });
}

// The owner, the id range, the template and the object count are all checked before anything is
// stored, so a refused request leaves the room unchanged.
void RoomServer::OnInstantiate(Peer& peer, const net::Instantiate& m, net::ByteView bytes) {
  auto refuse = [&](std::int16_t code, const std::string& why) {
    if (code == netcode::kNotOwner) ++counters_.rejectedNotOwner;
    else ++counters_.rejectedBadRequest;
    Refuse(peer, MsgType::kInstantiate, code, why);
  };
  Room* room = peer.room;
  if (!room) return refuse(netcode::kNotAllowedNow, "instantiate outside a room");
  if (m.owner != peer.actor)
    return refuse(netcode::kNotOwner, "instantiate names actor " + std::to_string(m.owner) + " as owner");
  // Each actor has its own block of ids, so players can number objects without asking the server.
  // With 1000 ids per actor, actor 3 may use 3001 to 3999; 3000 has remainder 0 and is refused.
  if (static_cast<std::uint32_t>(m.id / net::kIdsPerActor) != peer.actor || m.id % net::kIdsPerActor == 0)
    return refuse(netcode::kNotOwner, "object id " + std::to_string(m.id) + " outside actor " +
                                          std::to_string(peer.actor) + "'s range");
  if (FindObject(*room, m.id)) return refuse(netcode::kBadRequest, "object id " + std::to_string(m.id) + " in use");
  if (m.resource.empty() || m.resource.size() > limits_.maxResourceBytes)
    return refuse(netcode::kBadRequest, "resource name of " + std::to_string(m.resource.size()) + " bytes");
  const auto& allowed = limits_.allowedTemplates;
  // Other clients will build whatever is named here, so only names on the server's list go
  // through, compared byte for byte.
  if (std::find(allowed.begin(), allowed.end(), m.resource) == allowed.end()) {
    ++counters_.rejectedTemplate;
    Refuse(peer, MsgType::kInstantiate, netcode::kBadRequest,
           "template " + net::QuotedForLog(m.resource) + " is not a network template");
    return;
  }
  // Counted before the new object is added: with a cap of 10, the tenth passes and the eleventh is
  // refused.
  const auto owned = std::count_if(room->objects.begin(), room->objects.end(),
                                   [&](const Object& o) { return o.owner == peer.actor; });
  if (owned >= limits_.maxObjectsPerPlayer) {
    ++counters_.rejectedBadRequest;
    Refuse(peer, MsgType::kInstantiate, netcode::kLimitReached,
           "more than " + std::to_string(limits_.maxObjectsPerPlayer) + " objects");
    return;
  }
  // Added at the end, which keeps the objects in the creation order that late joiners receive them
  // in.
  Object& o = room->objects.emplace_back();
  o.id = m.id;
  o.owner = peer.actor;
  // The whole message is kept so that Join and OnResume can send it again unchanged.
  o.instantiation.assign(bytes.begin(), bytes.end());
  ++counters_.instantiations;
  SendToRoom(*room, Channel::kReliable, bytes, peer.id);
}

// A peer outside a room gets the same answer as one naming an object that does not exist.
void RoomServer::OnDestroy(Peer& peer, const net::Destroy& m) {
  Room* room = peer.room;
  Object* o = room ? FindObject(*room, m.id) : nullptr;
  if (!o) {
    ++counters_.rejectedUnknownObject;
    Refuse(peer, MsgType::kDestroy, netcode::kUnknownObject, "destroy of unknown object " + std::to_string(m.id));
    return;
  }
  if (o->owner != peer.actor) {
    ++counters_.rejectedNotOwner;
    Refuse(peer, MsgType::kDestroy, netcode::kNotOwner,
           "destroy of object " + std::to_string(m.id) + " owned by actor " + std::to_string(o->owner));
    return;
  }
  // The pointer o no longer refers to this object after the erase, so the rest works from the id
  // in the message.
  std::erase_if(room->objects, [&](const Object& x) { return x.id == m.id; });
  ++counters_.destroys;
  const net::Bytes destroy = net::Encode(net::Destroy{m.id});
  SendToRoom(*room, Channel::kReliable, destroy, peer.id);
}

// Bad states are counted and logged but not answered, unlike failed requests. A state is relayed
// only if the sender owns the object and its values can be walked to the end, as receivers get the
// bytes unchanged.
void RoomServer::OnState(Peer& peer, net::ByteView bytes) {
  net::Reader r(bytes);
  net::StateHeader h;
  if (!net::ReadStateHeader(r, h)) {
    ++counters_.malformed;
    Reject(peer, std::string("malformed state: ") + net::WireErrorName(r.error()));
    return;
  }
  Room* room = peer.room;
  Object* o = room ? FindObject(*room, h.id) : nullptr;
  if (!o) {
    ++counters_.rejectedUnknownObject;
    Reject(peer, "state of unknown object " + std::to_string(h.id));
    return;
  }
  if (o->owner != peer.actor) {
    ++counters_.rejectedNotOwner;
    Reject(peer, "state of object " + std::to_string(h.id) + " owned by actor " + std::to_string(o->owner));
    return;
  }
  // A full state is the base for the deltas after it. Bytes left over behind the last value count
  // as damage too.
  if (h.full) {
    net::StateLayout layout;
    if (!net::SkimStateValues(r, layout) || !r.End()) {
      ++counters_.malformed;
      Reject(peer, std::string("full state with a damaged value: ") + net::WireErrorName(r.error()));
      return;
    }
    // Stored only after the whole message has passed, so a damaged full state leaves the earlier
    // base in use. The layout is what the deltas are checked against.
    o->layout = layout;
    o->fullSeq = h.seq;
    o->fullState.assign(bytes.begin(), bytes.end());
    ++counters_.fullStatesRelayed;
  } else {
    // A delta carries the number of the full state it builds on. With full state 7 stored, a delta
    // for 7 passes; one for 6 or 8 is dropped, as its base is not the one held here.
    if (o->fullState.empty() || h.seq != o->fullSeq) {
      // Its full state never reached us, so no receiver has it either: ask the owner again.
      ++counters_.statesWithoutBase;
      AskOwnerForFullState(*room, *o, nowMs_);
      return;
    }
    if (!net::SkimDelta(r, o->layout)) {
      ++counters_.malformed;
      Reject(peer, std::string("state delta with a damaged value: ") + net::WireErrorName(r.error()));
      return;
    }
  }
  ++counters_.statesRelayed;
  Relay(*room, Channel::kState, bytes, peer.id);
  // Comes after the relay, so pacing never delays a state, and only states that were accepted
  // count towards a player's timing.
  Pace(peer, *room, nowMs_);
}

// Answered from the stored copy when there is one, which spares the owner. Otherwise the owner is
// asked, and its next full state reaches the whole room through OnState.
void RoomServer::OnStateRequest(Peer& peer, const net::StateRequest& m) {
  Room* room = peer.room;
  Object* o = room ? FindObject(*room, m.id) : nullptr;
  if (!o) {
    ++counters_.rejectedUnknownObject;
    Reject(peer, "state request for unknown object " + std::to_string(m.id));
    return;
  }
  if (o->owner == peer.actor) return;  // the owner has its own state
  ++counters_.stateRequests;
  if (!o->fullState.empty()) Send(peer.id, Channel::kState, o->fullState);
  else AskOwnerForFullState(*room, *o, nowMs_);
}

// Limits the questions for each object, however many players ask: requests at 1000, 1100 and 1249
// ms lead to one question, and the next can go out at 1250.
void RoomServer::AskOwnerForFullState(Room& room, Object& o, std::uint64_t now_ms) {
  constexpr std::uint64_t kAskEveryMs = 250;  // the owner's answer is on its way meanwhile
  if (o.askedOwnerAtMs != 0 && now_ms - o.askedOwnerAtMs < kAskEveryMs) return;
  // Zero stands for never asked, so a question at time 0 is noted as 1.
  o.askedOwnerAtMs = now_ms == 0 ? 1 : now_ms;
  for (net::PeerId member : room.members) {
    const Peer& p = peers_.at(member);
    if (p.actor != o.owner) continue;
    // An owner whose connection is gone (its place kept for a resume) cannot be asked; the full
    // state it sends at least once a second reaches the room again once it is back.
    if (p.gone) return;
    scratch_.clear();
    net::Writer w(scratch_);
    net::Encode(net::StateRequest{o.id}, w);
    Send(member, Channel::kState, scratch_);
    return;
  }
}

void RoomServer::Relay(const Room& room, Channel channel, net::ByteView bytes, net::PeerId from) {
  SendToRoom(room, channel, bytes, from);
}

// Frames that fail a check are dropped without an answer to the sender, and the connection stays
// open.
void RoomServer::OnVoice(Peer& peer, const net::Voice& m, net::ByteView bytes, std::uint64_t now_ms) {
  Room* room = peer.room;
  if (!room) {
    ++counters_.rejectedBadRequest;
    Reject(peer, "voice outside a room");
    return;
  }
  // Receivers tell the speaker by the number in the frame, which is relayed as it is, so it has to
  // be the sender's own.
  if (m.actor != peer.actor) {
    ++counters_.rejectedNotOwner;
    Reject(peer, "voice frame for actor " + std::to_string(m.actor) + "'s voice");
    return;
  }
  if (m.audio.size() > limits_.maxVoiceFrameBytes) {
    ++counters_.voiceOversize;
    Reject(peer, "voice frame of " + std::to_string(m.audio.size()) + " bytes over the cap of " +
                     std::to_string(limits_.maxVoiceFrameBytes) + "; dropped");
    return;
  }
  // Its own bucket, a quarter of a second deep: frames that bunch up after a hitch pass, a
  // sender that keeps going faster than the cap does not.
  if (now_ms > peer.voiceTokensAtMs) {
    // At 50 frames a second, 100 ms of silence give back 5 frames, up to the depth of the bucket.
    peer.voiceTokens = std::min(VoiceBurst(), peer.voiceTokens + static_cast<double>(now_ms - peer.voiceTokensAtMs) *
                                                                  limits_.maxVoiceFramesPerSecond / 1000.0);
    peer.voiceTokensAtMs = now_ms;
  }
  if (peer.voiceTokens < 1.0) {
    ++counters_.voiceRateDropped;
    Reject(peer, "over " + Number(limits_.maxVoiceFramesPerSecond) + " voice frames a second; dropped");
    return;
  }
  peer.voiceTokens -= 1.0;
  ++counters_.voiceFramesRelayed;
  SendToRoom(*room, Channel::kVoice, bytes, peer.id);
}

// Sets closing first, so a second call does nothing and later messages are ignored. The room is
// left at once, with no grace period. The entry in peers_ stays until the transport reports the
// peer gone, so callers can still use their reference.
void RoomServer::Kick(Peer& peer, DisconnectCode code, std::string_view why) {
  if (peer.closing) return;
  ++counters_.peersKicked;
  Log("disconnecting " + Describe(peer) + ": " + std::string(why));
  peer.closing = true;
  LeaveRoom(peer);
  transport_.Disconnect(peer.id, code);
}

RoomServer::Room* RoomServer::FindRoom(std::string_view name) {
  for (auto& r : rooms_)
    if (r->name == name) return r.get();
  return nullptr;
}

// The pointer is good only until the room's objects are next added to or erased.
RoomServer::Object* RoomServer::FindObject(Room& room, NetworkId id) {
  for (Object& o : room.objects)
    if (o.id == id) return &o;
  return nullptr;
}

// Players are named by actor number, as clients know them. A lost player appears among the players
// as well as in the lost list, because it still has its place.
std::vector<RoomServer::RoomView> RoomServer::Rooms() const {
  std::vector<RoomView> out;
  for (const auto& r : rooms_) {
    RoomView v;
    v.name = r->name;
    v.visible = r->visible;
    v.open = r->open;
    v.maxPlayers = r->maxPlayers;
    v.beat = r->beat;
    v.players = PlayersOf(*r).players;
    for (const Object& o : r->objects) v.objects.push_back(o.id);
    for (net::PeerId id : r->members) {
      if (peers_.at(id).lost) v.lost.push_back(peers_.at(id).actor);
      if (peers_.at(id).bot) v.bots.push_back(peers_.at(id).actor);
    }
    out.push_back(std::move(v));
  }
  return out;
}

}  // namespace pg::server

/*
 * Keeps one client's connection to a game server as a state machine. Link callbacks only queue
 * events; Poll, called regularly with the current time, takes them out and passes them through
 * Handle to HandleMessage, which updates the session and calls the listeners, the host and the
 * objects' observers. Requests go the other way: SendMessage encodes them into a shared scratch
 * buffer and picks the channel. A session is connected, then joins or creates a room, and only
 * then can spawn objects and stream their state. Since callbacks may disconnect or remove objects,
 * generation_ marks queued events as stale and objects are looked up again by id.
 */
#include "net/client_session.h"

#include <algorithm>
#include <utility>

#include "net/protocol.h"
#include "net/value_stream.h"

namespace pg::net {

ClientSession::ClientSession(SessionOptions options) : options_(std::move(options)) {}

ClientSession::~ClientSession() = default;

void ClientSession::LogLine(std::string_view line) const {
  if (options_.log) options_.log(line);
}

void ClientSession::AddListener(MultiplayerListener* listener) {
  // Null and repeated listeners are ignored, so adding one twice still gives it one call per
  // event.
  if (listener && std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end())
    listeners_.push_back(listener);
}

void ClientSession::RemoveListener(MultiplayerListener* listener) {
  auto it = std::find(listeners_.begin(), listeners_.end(), listener);
  if (it == listeners_.end()) return;
  // Erasing now would move entries that a running dispatch is still walking; a null slot keeps the
  // others where they are.
  if (dispatching_ > 0) *it = nullptr;  // compacted when the dispatch ends
  else listeners_.erase(it);
}

// ---- Requests ----------------------------------------------------------------------------------

bool ClientSession::Connect() {
  if (state_ != ConnectionState::kDisconnected) return false;
  ++generation_;
  inbox_.clear();
  hop_ = Hop::kNone;
  here_.clear();
  request_ = Request::kNone;
  serverMaxMessage_ = 1024;  // until this server's welcome says otherwise
  std::string error;
  if (!LinkOpen(error)) {
    LogLine("connection failed: " + error);
    // The failure is also reported through OnDisconnected, but from the next Poll, so no listener
    // is called from inside Connect. The state stays disconnected and Connect may be tried again.
    pendingFailures_.push_back(error);
    return false;
  }
  state_ = ConnectionState::kConnecting;
  // A negative openedAt_ means no handshake is being timed; the clock starts when Poll handles the
  // opened event.
  openedAt_ = -1;
  return true;
}

void ClientSession::Disconnect() {
  if (state_ == ConnectionState::kDisconnected) return;
  // If a callback calls this while Poll walks its batch of events, the changed number makes Poll
  // drop the rest. Neither listeners nor host are called from here: the caller already knows, and
  // ResetRoom forgets the objects without destroy callbacks.
  ++generation_;
  LinkClose();
  linkUp_ = false;
  inbox_.clear();
  state_ = ConnectionState::kDisconnected;
  hop_ = Hop::kNone;
  request_ = Request::kNone;
  ResetRoom();
}

void ClientSession::SetNickname(std::string_view nickname) {
  nickname_ = std::string(nickname);
  // Before the welcome the name is only stored; the welcome handler sends it if it is not empty.
  if (linkUp_ && state_ != ConnectionState::kConnecting) SendNickname();
}

// Eight bytes of the server's cap are kept for the rest of the message: a cap of 64 leaves 56
// bytes of name. The welcome handler raises any smaller cap to 64, so the subtraction cannot wrap
// below zero.
void ClientSession::SendNickname() {
  // A nickname has no length limit in the game; what travels is cut to fit one message.
  SendMessage(net::SetNickname{CutUtf8(nickname_, std::min<std::size_t>(kMaxTextBytes, serverMaxMessage_ - 8))});
}

bool ClientSession::JoinRandomRoom() {
  if (state_ != ConnectionState::kConnectedAndReady) return false;
  // The state changes only once the message has gone to the link, so a failed send leaves the
  // session ready for another request. request_ later decides whether a redirect is followed and
  // which failure callback is made.
  if (!SendMessage(JoinRandom{})) return false;
  state_ = ConnectionState::kJoining;
  request_ = Request::kRandom;
  redirects_ = 0;
  return true;
}

bool ClientSession::JoinRoom(std::string_view name) {
  if (state_ != ConnectionState::kConnectedAndReady) return false;
  if (name.size() > kMaxTextBytes) {
    LogLine("room name of " + std::to_string(name.size()) + " bytes not sent");
    return false;
  }
  // The ticket is empty here; only a join that follows a redirect carries one.
  if (!SendMessage(net::JoinRoom{std::string(name), {}})) return false;
  state_ = ConnectionState::kJoining;
  request_ = Request::kByName;
  redirects_ = 0;
  return true;
}

// Does not set request_, so FollowRedirect does not treat this join as one it may take to another
// server.
bool ClientSession::JoinAsBot(ByteView ticket) {
  if (state_ != ConnectionState::kConnectedAndReady) return false;
  if (!SendMessage(net::JoinAsBot{Bytes(ticket.begin(), ticket.end())})) return false;
  state_ = ConnectionState::kJoining;
  return true;
}

bool ClientSession::CreateRoom(std::string_view name, const RoomOptions& options) {
  if (state_ != ConnectionState::kConnectedAndReady) return false;
  if (name.size() > kMaxTextBytes) {
    LogLine("room name of " + std::to_string(name.size()) + " bytes not sent");
    return false;
  }
  net::CreateRoom m;
  m.name = std::string(name);
  m.visible = options.visible;
  m.open = options.open;
  // The limit travels as one byte, so it is clamped rather than cut: 300 becomes 255 and -1
  // becomes 0, where a plain cast would turn 300 into 44.
  m.maxPlayers = static_cast<std::uint8_t>(std::clamp(options.maxPlayers, 0, 255));
  if (!SendMessage(m)) return false;
  state_ = ConnectionState::kJoining;
  request_ = Request::kCreate;
  return true;
}

NetworkId ClientSession::Instantiate(std::string_view resource, const NetVector& position,
                                     const NetRotation& rotation, int group, std::vector<NetValue> data) {
  if (state_ != ConnectionState::kInRoom) {
    LogLine("instantiate of " + std::string(resource) + " outside a room");
    return kNoNetworkId;
  }
  // The group travels as one byte and the name and data have message limits; anything outside is
  // refused here, before an id is used.
  if (group < 0 || group > 255 || resource.size() > kMaxTextBytes || data.size() > kMaxValues) {
    LogLine("instantiate of " + std::string(resource) + ": group, name or data out of bounds");
    return kNoNetworkId;
  }
  // Each actor owns a block of kIdsPerActor ids. Actor 3 starts at 3 * kIdsPerActor + 1, and a
  // serial equal to kIdsPerActor would give 4 * kIdsPerActor, which lies in actor 4's block.
  if (nextSerial_ >= kIdsPerActor) {
    LogLine("instantiate of " + std::string(resource) + ": no object ids left for this player");
    return kNoNetworkId;
  }
  net::Instantiate m;
  m.id = static_cast<NetworkId>(actor_) * kIdsPerActor + nextSerial_;
  m.owner = actor_;
  m.resource = std::string(resource);
  m.position = position;
  m.rotation = rotation;
  m.group = static_cast<std::uint8_t>(group);
  m.data = std::move(data);
  if (!SendMessage(m)) return kNoNetworkId;
  // Counted only after a successful send, so a refused message does not use up an id.
  ++nextSerial_;
  // Registered before the host is told, so that the host can already call SetObserver or Identity
  // with this id from its callback.
  AddObject(m.id, actor_, true);
  if (host_) {
    NetworkSpawn spawn;
    spawn.identity = {m.id, static_cast<int>(actor_), NicknameOf(actor_), true};
    spawn.resource = std::move(m.resource);
    spawn.position = position;
    spawn.rotation = rotation;
    spawn.group = group;
    spawn.data = std::move(m.data);
    ++reconnect_.spawned;
    host_->OnNetworkInstantiate(spawn);
  }
  return m.id;
}

// An unknown id is ignored. The session keeps the bare pointer and calls it from Poll, so it must
// be set to null before the observer is destroyed; without an observer the object's state is
// neither sent nor read.
void ClientSession::SetObserver(NetworkId id, StateObserver* observer) {
  if (Object* o = FindObject(id)) o->observer = observer;
}

// A frame that cannot go now is dropped, not queued. True means it was handed to the link, not
// that anyone received it.
bool ClientSession::SendVoice(std::uint32_t sequence, std::uint8_t flags, std::span<const std::uint8_t> frame) {
  if (state_ != ConnectionState::kInRoom || !linkUp_ || frame.size() > kMaxVoiceBytes) return false;
  // Straight into the scratch buffer: a frame goes out fifty times a second.
  scratch_.clear();
  Writer w(scratch_);
  EncodeVoice(actor_, sequence, flags, frame, w);
  if (scratch_.size() > serverMaxMessage_) return false;
  LinkSend(Channel::kVoice, scratch_);
  return true;
}

// ---- Queries -----------------------------------------------------------------------------------

std::string ClientSession::NicknameOf(std::uint32_t actor) const {
  for (const PlayerEntry& p : players_)
    if (p.actor == actor) return p.nickname;
  // Our own name is known even while the player list lacks us; any other unknown actor gives an
  // empty string.
  return actor == actor_ ? nickname_ : std::string();
}

std::vector<NetPlayer> ClientSession::Players() const {
  std::vector<NetPlayer> out;
  if (!HoldsRoom()) return out;
  // Status flags are kept apart from the player list, so a new list does not lose them; a player
  // without an entry has no flags set.
  for (const PlayerEntry& p : players_) {
    std::uint8_t flags = 0;
    for (const auto& [actor, f] : flags_)
      if (actor == p.actor) flags = f;
    out.push_back({static_cast<int>(p.actor), p.nickname, p.actor == actor_, (flags & playerflag::kLost) != 0,
                   (flags & playerflag::kBot) != 0});
  }
  return out;
}

std::optional<NetworkIdentity> ClientSession::Identity(NetworkId id) const {
  const Object* o = FindObject(id);
  if (!o) return std::nullopt;
  return NetworkIdentity{o->id, static_cast<int>(o->owner), NicknameOf(o->owner), o->mine};
}

std::vector<NetworkIdentity> ClientSession::Objects() const {
  std::vector<NetworkIdentity> out;
  for (const Object& o : objects_) out.push_back({o.id, static_cast<int>(o.owner), NicknameOf(o.owner), o.mine});
  return out;
}

void ClientSession::AddObject(NetworkId id, std::uint32_t owner, bool mine) {
  Object& o = objects_.emplace_back();
  o.id = id;
  o.owner = owner;
  o.mine = mine;
}

// Null for an unknown id. The pointer must not be kept across a callback, which may add or remove
// objects.
ClientSession::Object* ClientSession::FindObject(NetworkId id) {
  for (Object& o : objects_)
    if (o.id == id) return &o;
  return nullptr;
}

const ClientSession::Object* ClientSession::FindObject(NetworkId id) const {
  for (const Object& o : objects_)
    if (o.id == id) return &o;
  return nullptr;
}

// ---- Sending -----------------------------------------------------------------------------------

bool ClientSession::SendMessage(const Message& m) {
  // False means nothing was sent: the link is down or the message is over the cap. Callers rely on
  // this to leave their state unchanged.
  if (!linkUp_) return false;
  scratch_.clear();
  Writer w(scratch_);
  Encode(m, w);
  // The server cuts off a client that sends more than its cap: never send such a message.
  if (scratch_.size() > serverMaxMessage_) {
    LogLine(std::string(MsgTypeName(TypeOf(m))) + " of " + std::to_string(scratch_.size()) +
            " bytes not sent: over the server's cap of " + std::to_string(serverMaxMessage_));
    return false;
  }
  // State messages and requests for them use the state channel; everything else sent through here
  // goes on the reliable one.
  const MsgType type = TypeOf(m);
  const bool stream = type == MsgType::kStateFull || type == MsgType::kStateDelta || type == MsgType::kStateRequest;
  LinkSend(stream ? Channel::kState : Channel::kReliable, scratch_);
  return true;
}

void ClientSession::WriteStates() {
  if (state_ != ConnectionState::kInRoom || now_ < nextStateAt_) return;
  // Keep the rhythm; after a long frame, start it again from now rather than catching up.
  nextStateAt_ += options_.stateInterval;
  // With an interval of 0.1 s and a state due at 5.00, a poll at 5.03 sets the next to 5.10. A
  // poll at 5.25 finds 5.10 already past and sets 5.35, so a stall costs states instead of causing
  // a burst.
  if (nextStateAt_ <= now_) nextStateAt_ = now_ + options_.stateInterval;
  // Observers may add objects while we write: walk ids, not references.
  std::vector<NetworkId> ids;
  for (const Object& o : objects_)
    if (o.mine && o.observer) ids.push_back(o.id);
  for (NetworkId id : ids) {
    // An observer called earlier in this loop may have removed this object or cleared its
    // observer.
    Object* o = FindObject(id);
    if (!o || !o->observer) continue;
    values_.clear();
    tenths_.clear();
    ValueStream stream(values_, &tenths_);
    o->observer->OnStateStream(stream);
    o = FindObject(id);  // the observer may have removed it
    // An observer that writes no values sends nothing. Its callback may also have left the room,
    // which ends sending for the remaining objects too.
    if (!o || values_.empty() || state_ != ConnectionState::kInRoom) continue;
    if (values_.size() > kMaxValues) {
      LogLine("state of object " + std::to_string(id) + " has " + std::to_string(values_.size()) +
              " values, more than a message carries; not sent");
      continue;
    }
    // The encoder chooses between a full state, a delta and nothing, and leaves the encoded
    // message in scratch_.
    const auto sent = o->encoder.Encode(id, values_, tenths_, now_, options_.fullStateInterval, scratch_);
    if (sent == StateEncoder::Sent::kNothing) continue;  // unchanged since its last full state
    if (scratch_.size() > serverMaxMessage_) {
      LogLine("state of object " + std::to_string(id) + " of " + std::to_string(scratch_.size()) +
              " bytes not sent: over the server's cap of " + std::to_string(serverMaxMessage_));
      o->encoder.WantFull();  // the receivers never got this base
      continue;
    }
    LinkSend(Channel::kState, scratch_);
  }
}

// ---- Receiving ---------------------------------------------------------------------------------

void ClientSession::LinkOpened() { inbox_.push_back({Event::kOpened, {}, {}}); }

// The bytes are copied because they are decoded later, in Poll; no game callback runs from inside
// the link's own call.
void ClientSession::LinkReceived(ByteView bytes) { inbox_.push_back({Event::kData, Bytes(bytes.begin(), bytes.end()), {}}); }

void ClientSession::LinkLost(std::string reason, bool final) {
  inbox_.push_back({Event::kLost, {}, std::move(reason), final});
}

void ClientSession::Poll(double now) {
  now_ = now;
  // The list is swapped out first: a listener that calls Connect and fails again adds to the fresh
  // list, which is reported by the next Poll.
  for (std::string& failure : std::exchange(pendingFailures_, {}))
    EachListener([&](MultiplayerListener& l) { l.OnDisconnected(failure); });

  if (state_ != ConnectionState::kDisconnected) {
    LinkPump();
    const std::uint64_t generation = generation_;
    // Taking the whole inbox lets callbacks clear or refill inbox_ while this loop walks its own
    // copy.
    std::vector<Event> events = std::exchange(inbox_, {});
    for (const Event& e : events) {
      if (generation_ != generation) break;  // a callback disconnected: the rest is stale
      Handle(e);
    }
  }
  // Times only the wait for a welcome, since openedAt_ is negative otherwise. A hello sent at 12.0
  // with a 5 s limit fails on the first poll after 17.0. When the silent server was reached by a
  // redirect, OnLost goes back to the first server instead of ending the connection.
  if ((state_ == ConnectionState::kConnecting || state_ == ConnectionState::kReconnecting || hop_ != Hop::kNone) &&
      openedAt_ >= 0 &&
      now_ - openedAt_ > options_.handshakeTimeout) {
    LinkClose();
    OnLost("no answer from the server to the handshake");
  }
  if (state_ == ConnectionState::kReconnecting) ReconnectPoll();
  WriteStates();
  // Last, so that requests made by callbacks and the states just written leave in this same poll.
  if (state_ != ConnectionState::kDisconnected) LinkFlush();
}

void ClientSession::Handle(const Event& e) {
  switch (e.kind) {
    case Event::kOpened:
      // Must come before the hello, because SendMessage refuses everything while the link is down.
      linkUp_ = true;
      openedAt_ = now_;
      SendMessage(Hello{kProtocolVersion});
      return;
    case Event::kLost: OnLost(e.reason, e.final); return;
    case Event::kData: {
      Decoded d = Decode(e.data);
      // One undecodable message is logged and dropped; the connection goes on.
      if (!d.ok()) {
        LogLine(std::string("undecodable message from the server: ") + WireErrorName(d.error));
        return;
      }
      HandleMessage(d.message);
      return;
    }
  }
}

// Picks the mildest outcome that still applies: a failed redirect returns to the first server, a
// failed reconnect attempt goes to ReconnectFailed, and a lost room with a resume token starts
// reconnecting. Only what is left, or a final loss outside a redirect, ends the session and
// reaches the listeners.
void ClientSession::OnLost(const std::string& reason, bool final) {
  if (hop_ == Hop::kFollowing) {
    GoHome(reason);
    return;
  }
  hop_ = Hop::kNone;
  request_ = Request::kNone;
  ++generation_;
  linkUp_ = false;
  if (state_ == ConnectionState::kReconnecting && !final) return ReconnectFailed(reason);
  if (state_ == ConnectionState::kInRoom && !resumeToken_.empty() && !final) return BeginReconnect(reason);
  if (state_ == ConnectionState::kReconnecting) state_ = ConnectionState::kInRoom;  // ends as a lost room
  const bool was_connected = state_ != ConnectionState::kDisconnected;
  state_ = ConnectionState::kDisconnected;
  LogLine("connection lost: " + reason);
  // Every other player's object goes with the room; our own objects stay with the game.
  std::vector<NetworkId> gone;
  // The ids are collected first because ResetRoom empties the object list, and the host is told
  // only once the session is already disconnected.
  for (const Object& o : objects_)
    if (!o.mine) gone.push_back(o.id);
  ResetRoom();
  if (host_)
    for (NetworkId id : gone) {
      ++reconnect_.removed;
      host_->OnNetworkDestroy(id);
    }
  if (was_connected) EachListener([&](MultiplayerListener& l) { l.OnDisconnected(reason); });
}

// Forgets everything tied to the room and stops the handshake timer. It leaves state_ to the
// caller and calls nobody.
void ClientSession::ResetRoom() {
  roomName_.clear();
  actor_ = 0;
  players_.clear();
  flags_.clear();
  resumeToken_.clear();
  resuming_ = false;
  reconnectAt_ = -1;
  objects_.clear();
  nextSerial_ = 1;
  openedAt_ = -1;
}

// ---- Redirects --------------------------------------------------------------------------------

void ClientSession::FailJoin(std::int16_t code, const std::string& why) {
  // Both request and state are settled before the callback, so a listener can start its next join
  // from inside it.
  const Request request = std::exchange(request_, Request::kNone);
  state_ = ConnectionState::kConnectedAndReady;
  // A random join that could not follow its redirect is a random join that found no room: the
  // game goes on to make one where it is.
  if (request == Request::kByName)
    EachListener([&](MultiplayerListener& l) { l.OnJoinRoomFailed(code, why); });
  else
    EachListener([&](MultiplayerListener& l) { l.OnJoinRandomFailed(code, why); });
}

void ClientSession::SwitchLink() {
  // Whatever else the old connection delivered is stale now.
  ++generation_;
  LinkClose();
  linkUp_ = false;
  inbox_.clear();
  // Stops timing the old server's handshake; the new link's opened event starts the clock again.
  openedAt_ = -1;
}

// Checks the address, then swaps the link while state_ stays kJoining. The join itself is sent
// later, when the new server's welcome arrives, using the room and ticket saved here.
void ClientSession::FollowRedirect(const Redirect& m) {
  if (request_ != Request::kRandom && request_ != Request::kByName) {
    LogLine("redirect to " + QuotedForLog(m.address) + " ignored: no join under way");
    return;
  }
  // The last colon separates the port, so a bracketed host that contains colons itself still
  // splits correctly.
  const std::size_t colon = m.address.rfind(':');
  int port = 0;
  if (colon != std::string::npos && colon > 0) {
    // A character that is not a digit sets 70000, which ends the loop and fails the range check
    // below: "70a" goes 7, 70, 70000. Stopping above 65535 also keeps a long row of digits from
    // overflowing the int.
    for (std::size_t i = colon + 1; i < m.address.size() && port <= 65535; ++i)
      port = (m.address[i] >= '0' && m.address[i] <= '9') ? port * 10 + (m.address[i] - '0') : 70000;
  }
  // An address without a colon leaves the port at 0 and is refused here, so colon is a real
  // position in the code below.
  if (port < 1 || port > 65535 || colon + 1 == m.address.size()) {
    LogLine("redirect to a bad address " + QuotedForLog(m.address) + " refused");
    return FailJoin(netcode::kBadRequest, "redirect to a bad address");
  }
  // Two servers naming each other would otherwise send the client back and forth for ever. The
  // count starts again with each new join request.
  if (redirects_ >= kMaxRedirects || m.address == here_) {
    LogLine("redirect loop: to " + QuotedForLog(m.address) + " after " + std::to_string(redirects_) + " redirect(s); not followed");
    return FailJoin(request_ == Request::kByName ? netcode::kRoomNotFound : netcode::kNoRoomFound, "redirect loop");
  }
  ++redirects_;
  hopRoom_ = m.room;
  hopTicket_ = m.ticket;
  std::string host = m.address.substr(0, colon);
  // The link gets the bare host: "[host]" becomes "host".
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  SwitchLink();
  std::string error;
  if (!LinkOpenAt(host, static_cast<std::uint16_t>(port), error)) {
    hop_ = Hop::kFollowing;
    GoHome(error);
    return;
  }
  hop_ = Hop::kFollowing;
  here_ = m.address;
}

// Reopens the first server with the join still pending. hopFailure_ keeps the reason until that
// server's welcome, when the join is reported as failed and the session is ready again.
void ClientSession::GoHome(const std::string& reason) {
  LogLine("the room's server cannot be reached (" + reason + "); back to the first server");
  hopFailure_ = reason;
  here_.clear();
  SwitchLink();
  std::string error;
  if (!LinkOpen(error)) {
    // Cleared first: with kFollowing still set, OnLost would call GoHome again.
    hop_ = Hop::kNone;
    OnLost(error);
    return;
  }
  hop_ = Hop::kReturning;
}

void ClientSession::RemoveObject(NetworkId id, bool notify) {
  auto it = std::find_if(objects_.begin(), objects_.end(), [&](const Object& o) { return o.id == id; });
  if (it == objects_.end()) return;
  // Erased before the callback, so the host no longer finds the object when it is told.
  objects_.erase(it);
  if (notify && host_) {
    ++reconnect_.removed;
    host_->OnNetworkDestroy(id);
  }
}

void ClientSession::HandleMessage(Message& message) {
  const bool in_room = state_ == ConnectionState::kInRoom;
  switch (TypeOf(message)) {
    case MsgType::kWelcome: {
      // While reconnecting, a welcome leads to resuming the old room, not to a fresh start, so
      // OnConnectedAndReady is not called here.
      if (state_ == ConnectionState::kReconnecting) {
        serverMaxMessage_ = std::max<std::uint32_t>(std::get<Welcome>(message).maxMessageBytes, 64);
        return OnResumeWelcome();
      }
      const auto& m = std::get<Welcome>(message);
      if (hop_ != Hop::kNone && state_ == ConnectionState::kJoining) {
        // The other half of a redirect: this hello was to another server of the game.
        serverMaxMessage_ = std::max<std::uint32_t>(m.maxMessageBytes, 64);
        openedAt_ = -1;
        const Hop hop = std::exchange(hop_, Hop::kNone);
        // The new server has not been told the name yet, so it goes out ahead of the join.
        if (!nickname_.empty()) SendNickname();
        if (hop == Hop::kFollowing) SendMessage(net::JoinRoom{hopRoom_, hopTicket_});
        else FailJoin(request_ == Request::kByName ? netcode::kRoomNotFound : netcode::kNoRoomFound,
                      "the room's server cannot be reached: " + hopFailure_);
        return;
      }
      // A welcome in any other state is ignored and cannot reset a session under way.
      if (state_ != ConnectionState::kConnecting) return;
      serverMaxMessage_ = std::max<std::uint32_t>(m.maxMessageBytes, 64);
      state_ = ConnectionState::kConnectedAndReady;
      openedAt_ = -1;
      if (!nickname_.empty()) SendNickname();
      EachListener([](MultiplayerListener& l) { l.OnConnectedAndReady(); });
      return;
    }
    case MsgType::kJoinRandomFailed: {
      if (state_ != ConnectionState::kJoining) return;
      const auto& m = std::get<JoinRandomFailed>(message);
      state_ = ConnectionState::kConnectedAndReady;
      request_ = Request::kNone;
      EachListener([&](MultiplayerListener& l) { l.OnJoinRandomFailed(m.code, m.message); });
      return;
    }
    case MsgType::kRequestRefused: {
      const auto& m = std::get<RequestRefused>(message);
      LogLine(std::string("server refused ") + MsgTypeName(m.request) + ": " + QuotedForLog(m.message));
      if (m.request == MsgType::kResume && state_ == ConnectionState::kReconnecting) return OnResumeRefused(m);
      if (m.request == MsgType::kCreateRoom && state_ == ConnectionState::kJoining) {
        state_ = ConnectionState::kConnectedAndReady;
        request_ = Request::kNone;
        EachListener([&](MultiplayerListener& l) { l.OnCreateRoomFailed(m.code, m.message); });
      }
      if (m.request == MsgType::kJoinRoom && state_ == ConnectionState::kJoining) FailJoin(m.code, m.message);
      return;
    }
    case MsgType::kRedirect: {
      // A redirect counts only while a join is pending and no earlier hop is still unfinished.
      if (state_ != ConnectionState::kJoining || hop_ != Hop::kNone) return;
      FollowRedirect(std::get<Redirect>(message));
      return;
    }
    case MsgType::kJoinedRoom: {
      if (state_ != ConnectionState::kJoining) return;
      auto& m = std::get<JoinedRoom>(message);
      state_ = ConnectionState::kInRoom;
      request_ = Request::kNone;
      roomName_ = std::move(m.name);
      actor_ = m.actor;
      players_ = std::move(m.players);
      objects_.clear();
      // Ids are built from the actor number just assigned, so the serials start again at 1.
      nextSerial_ = 1;
      // Makes states due at once: WriteStates runs later in this same Poll.
      nextStateAt_ = now_;
      EachListener([](MultiplayerListener& l) { l.OnJoinedRoom(); });
      return;
    }
    case MsgType::kPlayerList: {
      if (!in_room) return;
      players_ = std::move(std::get<PlayerList>(message).players);
      EachListener([](MultiplayerListener& l) { l.OnPlayersChanged(); });
      return;
    }
    case MsgType::kPlayerStatus: {
      if (!in_room) return;
      const auto& m = std::get<PlayerStatus>(message);
      // The old entry is replaced, never doubled. Zero flags need no entry, since Players reads a
      // missing one as zero.
      std::erase_if(flags_, [&](const auto& f) { return f.first == m.actor; });
      if (m.flags != 0 && flags_.size() < kMaxPlayers) flags_.emplace_back(m.actor, m.flags);
      EachListener([](MultiplayerListener& l) { l.OnPlayersChanged(); });
      return;
    }
    case MsgType::kStatePace: {
      // Onto the room's beat: the next states go out that much later (or earlier), and keep
      // their rhythm from there.
      if (state_ != ConnectionState::kInRoom) return;
      // The shift is in milliseconds: 40 moves a state due at 5.00 to 5.04, and -40 moves it to
      // 4.96.
      nextStateAt_ += std::get<StatePace>(message).shiftMs / 1000.0;
      return;
    }
    case MsgType::kResumeToken: {
      if (!in_room) return;
      // Holding a token is what lets OnLost try to reconnect instead of giving up the room.
      resumeToken_ = std::move(std::get<ResumeToken>(message).token);
      return;
    }
    case MsgType::kResumed: {
      if (state_ == ConnectionState::kReconnecting && resuming_) OnResumed(std::get<Resumed>(message));
      return;
    }
    case MsgType::kPlayerLeft: {
      if (!in_room) return;
      const std::uint32_t actor = std::get<PlayerLeft>(message).actor;
      std::erase_if(players_, [&](const PlayerEntry& p) { return p.actor == actor; });
      std::erase_if(flags_, [&](const auto& f) { return f.first == actor; });
      EachListener([](MultiplayerListener& l) { l.OnPlayersChanged(); });
      // The server destroys a leaver's objects first; anything it missed goes now.
      std::vector<NetworkId> gone;
      // Ids are gathered first because RemoveObject changes the list and calls the host, which may
      // change it too.
      for (const Object& o : objects_)
        if (o.owner == actor && !o.mine) gone.push_back(o.id);
      for (NetworkId id : gone) RemoveObject(id, true);
      return;
    }
    case MsgType::kInstantiate: {
      if (!in_room) return;
      auto& m = std::get<net::Instantiate>(message);
      if (FindObject(m.id) || m.owner == actor_) return;  // already known, or claims to be ours
      AddObject(m.id, m.owner, false);
      if (host_) {
        NetworkSpawn spawn;
        spawn.identity = {m.id, static_cast<int>(m.owner), NicknameOf(m.owner), false};
        spawn.resource = std::move(m.resource);
        spawn.position = m.position;
        spawn.rotation = m.rotation;
        spawn.group = m.group;
        spawn.data = std::move(m.data);
        ++reconnect_.spawned;
    host_->OnNetworkInstantiate(spawn);
      }
      return;
    }
    case MsgType::kDestroy: {
      if (!in_room) return;
      const NetworkId id = std::get<net::Destroy>(message).id;
      const Object* o = FindObject(id);
      // The server can remove other players' objects only; our own stay until the game or a room
      // reset drops them.
      if (o && !o->mine) RemoveObject(id, true);
      return;
    }
    case MsgType::kStateFull: {
      if (in_room) OnFullState(std::get<StateFull>(message));
      return;
    }
    case MsgType::kStateDelta: {
      if (in_room) OnStateDelta(std::get<StateDelta>(message));
      return;
    }
    case MsgType::kStateRequest: {
      // The server lacks the full state of one of our objects: the next state goes out whole.
      Object* o = in_room ? FindObject(std::get<StateRequest>(message).id) : nullptr;
      if (o && o->mine) o->encoder.WantFull();
      return;
    }
    case MsgType::kVoice: {
      if (!in_room || !voice_) return;
      const auto& m = std::get<net::Voice>(message);
      // Only a room mate's voice, never our own coming back.
      if (m.actor == actor_ || std::none_of(players_.begin(), players_.end(), [&](const PlayerEntry& p) { return p.actor == m.actor; }))
        return;
      voice_->OnVoiceFrame(static_cast<int>(m.actor), m.sequence, m.flags, m.audio);
      return;
    }
    default:
      LogLine(std::string("unexpected ") + MsgTypeName(TypeOf(message)) + " from the server");
      return;
  }
}

// ---- The state stream of other players' objects -------------------------------------------------

void ClientSession::OnFullState(StateFull& m) {
  // Age is judged by the sequence difference as a signed byte, which survives wrapping: after 250,
  // a 2 gives 8 and is newer; after 2, a 250 gives -8 and is stale. Once the held base has
  // outlived kBaseLifetime the comparison is skipped and any full state is taken.
  Object* o = FindObject(m.id);
  if (!o || o->mine) return;
  if (m.valuesError != WireError::kNone) {
    // A damaged full state is read up to the damage, as it came, but is no base for deltas.
    ReadState(*o, m.values, m.valuesError);
    return;
  }
  // An older full state than the one we hold (one sent again that was overtaken) is stale.
  if (o->hasBase && static_cast<std::int8_t>(m.seq - o->baseSeq) < 0 && now_ - o->baseAt <= kBaseLifetime) return;
  o->hasBase = true;
  o->baseSeq = m.seq;
  o->baseAt = now_;
  o->base = std::move(m.values);
  ReadState(*o, o->base, WireError::kNone);
}

void ClientSession::OnStateDelta(const StateDelta& m) {
  Object* o = FindObject(m.id);
  if (!o || o->mine) return;
  // Never applied to another base: without the full state it was made against, we ask for it.
  if (!o->hasBase || o->baseSeq != m.seq || now_ - o->baseAt > kBaseLifetime) {
    AskForFullState(*o);
    return;
  }
  Reader r(m.changes);
  // The result goes into scratch space and the base stays as it was, so each delta stands alone:
  // losing one does not spoil the next made against the same full state.
  if (!ReadDelta(r, o->base, stateScratch_)) {
    if (!o->failureLogged) {
      o->failureLogged = true;
      LogLine("state of object " + std::to_string(m.id) + ": undecodable delta (" + WireErrorName(r.error()) +
              "); later failures of this object are not logged");
    }
    return;
  }
  ReadState(*o, stateScratch_, WireError::kNone);
}

void ClientSession::ReadState(Object& object, std::span<const StateValue> values, WireError damage) {
  if (!object.observer) return;
  values_.clear();
  for (const StateValue& v : values) values_.push_back(Dequantise(v));
  // Copied now because the observer may remove the object, after which the reference must not be
  // used.
  const NetworkId id = object.id;
  ValueStream stream(values_, damage);
  object.observer->OnStateStream(stream);
  if (!stream.Failed()) return;
  Object* o = FindObject(id);  // the observer may have removed it
  if (o && !o->failureLogged) {
    o->failureLogged = true;
    LogLine("state of object " + std::to_string(id) + ": " + stream.Failure() +
            " (later failures of this object are not logged)");
  }
}

void ClientSession::AskForFullState(Object& o) {
  constexpr double kAskEvery = 0.25;  // s: the server's answer is on its way meanwhile
  // Deltas can arrive much faster than an answer. After asking at 5.0, those at 5.1 and 5.2 ask
  // nothing and one at 5.3 asks again.
  if (now_ - o.askedAt < kAskEvery) return;
  o.askedAt = now_;
  SendMessage(StateRequest{o.id});
}

}  // namespace pg::net

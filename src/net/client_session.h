#pragma once
// The client side of the game's protocol, with the transport left to a back end: the connection
// state machine, the room and its player list, networked objects, and the state streams. The
// ENet client (backends/enet_multiplayer.h) and the loopback test network derive from it and
// supply the four Link* operations.
//
// Inside Poll(now): the back end's LinkPump() queues what arrived; then the queue is handled in
// arrival order (each message updates the session and runs its callbacks); then the state
// streams of this client's objects are written if they are due; then the back end flushes.
//
// Redirects: a server of the game may answer a random join or a join by name with "that room is
// on another server" and a ticket. The session follows it by itself: it closes this connection,
// connects to the other server, says hello, shows the ticket and joins, and the listeners see
// only the answer they wait for (joined, or the join failed). A server that cannot be reached
// on the way sends the session back to the server it was given, which then reports the join as
// failed; more than kMaxRedirects in a row, or a redirect back to where it is, is a loop and
// fails the join too.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "net/messages.h"
#include "net/protocol.h"
#include "platform/multiplayer.h"

namespace pg::net {

struct SessionOptions {
  // Seconds of game time between two states of one of this client's objects.
  double stateInterval = kStateBeatMs / 1000.0;
  // Seconds of game time between two full states of one of this client's objects; in between
  // only what changed since the last full state goes out (see net/state_codec.h).
  double fullStateInterval = 1.0;
  // Seconds from the opened connection to the server's welcome before we give up.
  double handshakeTimeout = 10.0;
  // Where the session's diagnostics go (failed or lost connections, refusals, stream failures).
  std::function<void(std::string_view)> log;
  // Reconnecting after a drop in a room: the first attempt after this delay, each later one
  // after twice the delay before (at most reconnectMaxDelay); given up after reconnectFor.
  double reconnectFirstDelay = 0.25;
  double reconnectMaxDelay = 2.0;
  double reconnectFor = 60.0;
};

class ClientSession : public Multiplayer {
 public:
  explicit ClientSession(SessionOptions options);
  ~ClientSession() override;
  ClientSession(const ClientSession&) = delete;
  ClientSession& operator=(const ClientSession&) = delete;

  void Poll(double now) override;
  bool Connect() override;
  void Disconnect() override;
  void SetNickname(std::string_view nickname) override;
  const std::string& Nickname() const override { return nickname_; }
  bool JoinRandomRoom() override;
  bool CreateRoom(std::string_view name, const RoomOptions& options) override;
  bool JoinRoom(std::string_view name) override;
  ConnectionState State() const override { return state_; }
  std::string RoomName() const override { return HoldsRoom() ? roomName_ : std::string(); }
  std::vector<NetPlayer> Players() const override;
  NetworkId Instantiate(std::string_view resource, const NetVector& position, const NetRotation& rotation, int group,
                        std::vector<NetValue> data) override;
  std::optional<NetworkIdentity> Identity(NetworkId id) const override;
  std::vector<NetworkIdentity> Objects() const override;
  void SetObserver(NetworkId id, StateObserver* observer) override;
  void AddListener(MultiplayerListener* listener) override;
  void RemoveListener(MultiplayerListener* listener) override;
  void SetObjectHost(NetworkObjectHost* host) override { host_ = host; }
  bool SendVoice(std::uint32_t sequence, std::uint8_t flags, std::span<const std::uint8_t> frame) override;
  void SetVoiceReceiver(VoiceReceiver* receiver) override { voice_ = receiver; }
  ReconnectInfo Reconnect() const override;

  // A bot's way in: the room the server chose for it, named by the ticket the server gave it.
  // False (nothing sent) unless connected and ready.
  bool JoinAsBot(ByteView ticket);

  // This client's actor number in its room, 0 outside a room.
  std::uint32_t LocalActor() const { return actor_; }
  // When (on Poll's clock) the states of this client's objects are next written; the server's
  // StatePace moves it onto the room's beat. A caller that polls rarely can poll then.
  double NextStateAt() const { return nextStateAt_; }

  static constexpr int kMaxRedirects = 3;

 protected:
  // Starts connecting. False when that fails at once (`error` says why); otherwise the back end
  // later calls LinkOpened() or LinkLost() from inside LinkPump().
  virtual bool LinkOpen(std::string& error) = 0;
  // The same towards another server (a redirect); a back end that cannot says so in `error`.
  virtual bool LinkOpenAt(const std::string& host, std::uint16_t port, std::string& error) {
    (void)host;
    (void)port;
    error = "this connection cannot follow redirects";
    return false;
  }
  virtual void LinkSend(Channel channel, ByteView bytes) = 0;
  // Closes at once; nothing arrives afterwards.
  virtual void LinkClose() = 0;
  // Hands over what arrived, through the three calls below.
  virtual void LinkPump() = 0;
  virtual void LinkFlush() {}

  void LinkOpened();
  void LinkReceived(ByteView bytes);
  // `final`: the server closed the connection and said why; a game in a room does not try to
  // come back (otherwise it reconnects and asks for its place).
  void LinkLost(std::string reason, bool final = false);

  void LogLine(std::string_view line) const;

 private:
  struct Object {
    NetworkId id = kNoNetworkId;
    std::uint32_t owner = 0;
    bool mine = false;
    StateObserver* observer = nullptr;
    bool failureLogged = false;
    // Ours: what goes out for each state the observer writes.
    StateEncoder encoder;
    // Another player's: the last full state of its stream, which deltas are applied to.
    // ForgetBase() drops it (the next delta then asks for a full state).
    bool hasBase = false;
    std::uint8_t baseSeq = 0;
    double baseAt = 0;
    std::vector<StateValue> base;
    double askedAt = -1e9;  // when we last asked the server for its full state
    void ForgetBase() { hasBase = false; base.clear(); }
  };
  struct Event {
    enum Kind : std::uint8_t { kOpened, kData, kLost } kind = kData;
    Bytes data;
    std::string reason;
    bool final = false;
  };

  bool HoldsRoom() const {
    return state_ == ConnectionState::kInRoom || state_ == ConnectionState::kReconnecting;
  }
  // Reconnecting (session_reconnect.cpp).
  void BeginReconnect(const std::string& reason);
  void ReconnectPoll();
  void ReconnectFailed(const std::string& reason);
  bool OpenWhereTheRoomIs(std::string& error);
  void OnResumeWelcome();
  void OnResumed(Resumed& m);
  void OnResumeRefused(const RequestRefused& m);

  void Handle(const Event& e);
  void HandleMessage(Message& m);
  void OnLost(const std::string& reason, bool final = false);
  // Redirects (see the top of this file).
  void FollowRedirect(const Redirect& m);
  void GoHome(const std::string& reason);
  void FailJoin(std::int16_t code, const std::string& why);
  void SwitchLink();
  void ResetRoom();
  bool SendMessage(const Message& m);
  void SendNickname();
  void WriteStates();
  void OnFullState(StateFull& m);
  void OnStateDelta(const StateDelta& m);
  // Hands the observer of `o` a reading stream over `values` (damaged after them by `damage`).
  void ReadState(Object& o, std::span<const StateValue> values, WireError damage);
  void AskForFullState(Object& o);
  void AddObject(NetworkId id, std::uint32_t owner, bool mine);
  Object* FindObject(NetworkId id);
  const Object* FindObject(NetworkId id) const;
  std::string NicknameOf(std::uint32_t actor) const;
  void RemoveObject(NetworkId id, bool notify);

  template <class F>
  void EachListener(F&& f);

  SessionOptions options_;
  ConnectionState state_ = ConnectionState::kDisconnected;
  bool linkUp_ = false;
  std::uint64_t generation_ = 0;  // raised by every connect and disconnect; stale events are dropped
  std::vector<Event> inbox_;
  std::vector<std::string> pendingFailures_;  // connect failures to report in the next Poll
  double now_ = 0;
  double openedAt_ = -1;  // when the link opened and the hello went out; -1 while not waiting
  double nextStateAt_ = 0;
  std::uint32_t serverMaxMessage_ = 1024;

  // What the pending matchmaking request was, so its answer reaches the right callback.
  enum class Request : std::uint8_t { kNone, kRandom, kByName, kCreate } request_ = Request::kNone;
  // Where a redirect stands: connecting to the room's server, or back to the first one.
  enum class Hop : std::uint8_t { kNone, kFollowing, kReturning } hop_ = Hop::kNone;
  int redirects_ = 0;       // followed since the request
  std::string here_;        // HOST:PORT of the server a redirect brought us to; empty: the first one
  std::string hopRoom_;     // the room and ticket to show there
  std::string hopTicket_;
  std::string hopFailure_;  // why the room's server could not be reached

  std::string nickname_;
  std::string roomName_;
  std::uint32_t actor_ = 0;
  std::vector<PlayerEntry> players_;
  std::vector<std::pair<std::uint32_t, std::uint8_t>> flags_;  // actors with playerflag:: bits set
  std::vector<Object> objects_;  // creation order
  std::int32_t nextSerial_ = 1;

  std::vector<MultiplayerListener*> listeners_;
  int dispatching_ = 0;
  NetworkObjectHost* host_ = nullptr;
  VoiceReceiver* voice_ = nullptr;
  Bytes scratch_;
  std::vector<NetValue> values_;
  std::vector<std::uint8_t> tenths_;
  std::vector<StateValue> stateScratch_;

  Bytes resumeToken_;        // the place's token; never logged
  bool resuming_ = false;    // a reconnect's link is up to or past its Resume
  double reconnectAt_ = -1;  // when the next attempt starts; -1 while one is under way
  double reconnectDelay_ = 0;
  double reconnectSince_ = 0;
  ReconnectInfo reconnect_;
};

// Every listener, in order; listeners removed meanwhile are skipped and dropped afterwards. Here,
// not in the .cpp, because client_session.cpp and session_reconnect.cpp both use it.
template <class F>
void ClientSession::EachListener(F&& f) {
  ++dispatching_;
  const std::size_t n = listeners_.size();
  for (std::size_t i = 0; i < n && i < listeners_.size(); ++i)
    if (listeners_[i]) f(*listeners_[i]);
  --dispatching_;
  if (dispatching_ == 0) std::erase(listeners_, nullptr);
}

}  // namespace pg::net

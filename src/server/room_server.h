#pragma once
// The room server's core: peers, rooms, matchmaking, buffered instantiations and the state
// relay. It has no transport in it: bytes come in through PeerHandler and leave through the
// ServerTransport it is given (ENet in the real server, memory in the loopback test network).
//
// The server is the authority on who may do what:
//  - a peer says hello with the right protocol version before anything else;
//  - only an object's owner may send its state or destroy it; an object's id lies in its
//    owner's range (actor * 1000 + serial) and the instantiation names the sender as owner;
//  - a message over the size cap is dropped and its sender disconnected;
//  - each peer has a token-bucket message-rate cap; messages over it are dropped;
//  - lengths of nicknames, room names and resource names, players a room, rooms, and objects
//    a player are capped (Limits);
//  - a player's voice frames go to the other players of the same room only, as they came (the
//    sound is never decoded); a frame for another player's voice is rejected, and frames over the
//    voice size cap or the voice rate cap are dropped and counted.
//  - only the templates of the allow-list may be instantiated: another name would have every
//    game in the room build whatever the sender asks for (an offline truck, say, which the
//    receiving game would take for its own player's truck).
// A player in a room from whom nothing (not even a ping's acknowledgement) came for
// lostAfterMs is marked lost, and the room is told; it stays lost until it is heard again.
// A lost player keeps its place, actor number and objects for a grace period, also once the
// transport has timed it out; a new connection that shows the place's resume token (one use,
// see resume_table.h) takes the place over. After the grace the player leaves as one who closed.
// A refused request is answered (JoinRandomFailed / RequestRefused) where the client waits for
// an answer; refused states are only counted, as they come ten times a second.
//
// The state stream is relayed as it came (net/state_codec.h): a full state or a delta is
// checked in place (header, owner, and its values against the object's last full state) and its
// bytes go to the other players as they are; the server keeps each object's latest full state
// for late joiners and for receivers that ask for it, and holds nothing per receiver.
//
// With a directory (UseDirectory) the server is one of several that players see as one: room
// names are claimed in the directory before a room is made, rooms are published as they change,
// a random join with no open room here, or a join by name of a room held elsewhere, is answered
// with a redirect and a signed ticket, and tickets from the other servers let players in
// (room_server_directory.cpp).
#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "net/messages.h"
#include "net/peer_link.h"
#include "server/directory.h"
#include "server/resume_table.h"
#include "server/ticket.h"

namespace pg::server {

// Starts bot players: each connects to this server as a client of the room protocol and shows
// its one-use ticket, which names the room the server chose for it (bot_host.h runs them).
class BotLauncher {
 public:
  virtual ~BotLauncher() = default;
  virtual void Launch(std::string nickname, net::Bytes ticket) = 0;
};

struct Limits {
  std::size_t maxMessageBytes = 1024;  // bigger messages cost the sender its connection
  double maxMessagesPerSecond = 100;   // sustained rate per peer
  double messageBurst = 200;           // messages a peer may send at once after being quiet
  int maxPlayersPerRoom = 4;
  int maxRooms = 1000;
  int maxObjectsPerPlayer = 16;
  std::size_t maxNicknameBytes = 64;  // longer nicknames are cut (at a UTF-8 character boundary)
  std::size_t maxRoomNameBytes = 64;
  std::size_t maxResourceBytes = 64;
  std::uint64_t handshakeTimeoutMs = 5000;  // a connection with no hello is closed after this
  int rejectionsLoggedPerPeer = 10;         // later rejections of the same peer are only counted
  std::size_t maxVoiceFrameBytes = 400;     // encoded sound of one voice frame; bigger ones are dropped
  double maxVoiceFramesPerSecond = 60;      // per player (a talker sends 50); more are dropped
  // The resource names a peer may instantiate: the online trucks.
  std::vector<std::string> allowedTemplates = {"saveiro", "amarok", "hilux"};
  // How long a lost player's place, actor number and objects are kept for a resume; 0: a lost
  // player leaves at once.
  std::uint64_t resumeGraceMs = 20000;
  std::uint64_t lostAfterMs = 1500;  // silence that marks a player lost
  // An open room that stood with fewer players than its cap this long is filled with bots (when
  // the server has a bot launcher); 0: no bots.
  std::uint64_t botsAfterMs = 20000;
  std::uint64_t botTicketMs = 10000;  // a bot that does not show its ticket in this time is given up
  // Each room gets a beat of the state cycle, the rooms spread evenly over it; its leader is told
  // (StatePace) to write its states near the beat and the others to write theirs with the
  // leader's: a room's states then leave the server in one datagram to each of its players, not
  // one for each state (room_pace.cpp).
  bool statePace = true;
  // The ms between two of the transport's reads (its pump interval, 1 at least): states read in
  // the read that follows a beat are on it.
  int paceGrainMs = 1;
};

struct Counters {
  std::uint64_t peersConnected = 0;
  std::uint64_t peersClosed = 0;
  std::uint64_t peersTimedOut = 0;
  std::uint64_t peersKicked = 0;
  std::uint64_t messagesIn = 0;
  std::uint64_t bytesIn = 0;
  std::uint64_t messagesOut = 0;
  std::uint64_t bytesOut = 0;
  std::uint64_t statesRelayed = 0;  // full states and deltas accepted (each goes to every other player)
  std::uint64_t fullStatesRelayed = 0;
  std::uint64_t statesWithoutBase = 0;  // deltas against a full state the server does not have: dropped
  std::uint64_t stateRequests = 0;      // receivers that asked for an object's full state
  std::uint64_t roomsCreated = 0;
  std::uint64_t roomsClosed = 0;
  std::uint64_t roomJoins = 0;
  std::uint64_t randomJoinsFailed = 0;
  std::uint64_t createsRefused = 0;
  std::uint64_t instantiations = 0;
  std::uint64_t destroys = 0;
  std::uint64_t rejectedNotOwner = 0;
  std::uint64_t rejectedUnknownObject = 0;
  std::uint64_t rejectedBadRequest = 0;
  std::uint64_t rejectedTemplate = 0;  // instantiations of a name off the allow-list
  std::uint64_t malformed = 0;
  std::uint64_t oversize = 0;
  std::uint64_t rateDropped = 0;
  std::uint64_t versionMismatches = 0;
  std::uint64_t handshakeTimeouts = 0;
  std::uint64_t protocolErrors = 0;
  std::uint64_t roomJoinsByName = 0;
  std::uint64_t joinsByNameFailed = 0;
  std::uint64_t redirectsGiven = 0;
  std::uint64_t redirectsFollowed = 0;  // players who came with a good ticket
  std::uint64_t ticketsRefused = 0;
  std::uint64_t directoryRefusals = 0;  // requests refused because the directory could not answer
  std::uint64_t voiceFramesRelayed = 0;  // voice frames accepted (each goes to every other player)
  std::uint64_t voiceOversize = 0;       // dropped: over the voice size cap
  std::uint64_t voiceRateDropped = 0;    // dropped: over the voice rate cap
  std::uint64_t playersLost = 0;         // lost players whose place was kept
  std::uint64_t resumes = 0;             // places taken back with a good token
  std::uint64_t resumesRefused = 0;      // forged, stale or spent tokens
  std::uint64_t lostRemoved = 0;         // lost players removed at the end of the grace
  std::uint64_t botsLaunched = 0;
  std::uint64_t botsJoined = 0;
  std::uint64_t botsReplaced = 0;        // bots that left to make room for a real player
  std::uint64_t botTicketsRefused = 0;   // forged, stale or spent bot tickets
  std::uint64_t statePaces = 0;          // players told to move their states onto their room's beat

  // One "name value" line each, in declaration order.
  std::string Format() const;
  // Adds another server's counters (the hosts of one process).
  Counters& operator+=(const Counters& o);
};

using LogFn = std::function<void(std::string_view)>;

class RoomServer final : public net::PeerHandler {
 public:
  RoomServer(net::ServerTransport& transport, Limits limits = {}, LogFn log = {});
  ~RoomServer() override;
  RoomServer(const RoomServer&) = delete;
  RoomServer& operator=(const RoomServer&) = delete;

  // A factory for the loopback test network, which builds the server on its own transport.
  static auto Factory(Limits limits = {}, LogFn log = {}) {
    return [limits, log](net::ServerTransport& t) -> std::unique_ptr<net::PeerHandler> {
      return std::make_unique<RoomServer>(t, limits, log);
    };
  }

  void OnPeerConnected(net::PeerId peer, std::string_view address, std::uint64_t now_ms) override;
  void OnPeerMessage(net::PeerId peer, net::Channel channel, net::ByteView bytes, std::uint64_t now_ms) override;
  void OnPeerGone(net::PeerId peer, net::PeerGone why, std::uint64_t now_ms) override;
  void Tick(std::uint64_t now_ms) override;

  // Joins the shared directory; both must outlive the server. Without it the server is alone.
  void UseDirectory(Directory& directory, TicketDesk& tickets);
  // Requests waiting for the directory's answers.
  bool WaitingForDirectory() const { return !pending_.empty(); }

  const Limits& limits() const { return limits_; }
  const Counters& counters() const { return counters_; }

  // What tests and the server's status lines look at.
  struct RoomView {
    std::string name;
    bool visible = false;
    bool open = false;
    int maxPlayers = 0;
    std::vector<net::PlayerEntry> players;  // join order
    std::vector<NetworkId> objects;         // buffered instantiations, creation order
    std::vector<std::uint32_t> lost;        // actors whose place is kept for a resume
    std::vector<std::uint32_t> bots;        // actors that are bots
    int beat = 0;                           // ms of the state cycle its players are kept on
  };
  std::vector<RoomView> Rooms() const;  // creation order
  std::size_t PeerCount() const { return peers_.size(); }
  // Who starts bots; null (the default) for none. Must outlive the server.
  void SetBotLauncher(BotLauncher* launcher) { bots_ = launcher; }

 private:
  struct Object {
    NetworkId id = kNoNetworkId;
    std::uint32_t owner = 0;
    net::Bytes instantiation;  // the instantiate message as received, replayed to late joiners
    // The latest full state of its stream as received (empty until one came), and its layout,
    // which the deltas that follow are checked against.
    net::Bytes fullState;
    std::uint8_t fullSeq = 0;
    net::StateLayout layout;
    std::uint64_t askedOwnerAtMs = 0;  // when the owner was last asked for a full state
  };
  struct Room {
    std::uint64_t serial = 0;
    std::string name;
    bool visible = true;
    bool open = true;
    int maxPlayers = 4;
    std::uint32_t nextActor = 1;
    std::vector<net::PeerId> members;  // join order
    std::vector<Object> objects;       // creation order
    std::uint64_t shortSinceMs = 0;    // since when it has had a free place; 0: full
    int botsPending = 0;               // bots launched for it that have not come yet
    int beat = 0;                      // ms of the state cycle its states are kept on (room_pace.cpp)
  };
  // How a player's states fall against what it is kept on: the room's beat for its leader, the
  // leader's read for the others (room_pace.cpp).
  struct PaceTrack {
    bool counted = false;            // a state of it counted already
    std::uint64_t lastMs = 0;        // when the last one counted came
    int run = 0;                     // states in a row off the mark: late > 0, early < 0
    int nearest = 0;                 // the offset of that run nearest the mark
    std::uint64_t quietUntilMs = 0;  // no pace before this
    std::uint64_t quietMs = 0;       // how long the last pace kept us quiet
  };
  struct Peer {
    net::PeerId id = 0;
    std::uint16_t version = 0;  // of its hello
    std::string address;
    std::uint64_t connectedAtMs = 0;
    bool greeted = false;
    bool closing = false;
    std::string nickname;
    Room* room = nullptr;
    std::uint32_t actor = 0;
    double tokens = 0;
    std::uint64_t tokensAtMs = 0;
    int rejectionsLogged = 0;
    double voiceTokens = 0;  // the voice rate cap's bucket
    std::uint64_t voiceTokensAtMs = 0;
    bool lost = false;  // silent for lostAfterMs; the place waits for a resume
    bool gone = false;  // lost, and the transport has forgotten it: kept by the room server only
    bool bot = false;   // a bot this server started
    std::uint64_t lostAtMs = 0;
    std::uint64_t waiting = 0;  // the directory request this peer waits for, 0 when none
    PaceTrack pace;
  };
  // A request that waits for the directory's answer.
  struct Pending {
    enum class Kind : std::uint8_t { kCreate, kFindRandom, kFindByName } kind = Kind::kCreate;
    net::PeerId peer = 0;
    net::CreateRoom create;  // kCreate, with its final name
    std::string name;        // kFindByName
    std::uint8_t hops = 0;   // redirects the player has followed so far
  };

  void Dispatch(Peer& peer, net::Message& message, net::ByteView bytes, std::uint64_t now_ms);
  void OnHello(Peer& peer, const net::Hello& m);
  void OnSetNickname(Peer& peer, const net::SetNickname& m);
  void OnJoinRandom(Peer& peer);
  void JoinRandom(Peer& peer, std::uint8_t hops);
  void OnCreateRoom(Peer& peer, const net::CreateRoom& m);
  void CreateAndJoin(Peer& peer, const net::CreateRoom& m);

  // Join by name and the directory (room_server_directory.cpp).
  void OnJoinRoom(Peer& peer, const net::JoinRoom& m);
  void JoinWithTicket(Peer& peer, const net::JoinRoom& m);
  bool Busy(Peer& peer, net::MsgType request);
  void Ask(Peer& peer, Pending pending);
  void PollDirectory();
  void OnDirectoryAnswer(const DirectoryAnswer& answer);
  void SendRedirect(Peer& peer, const RoomRecord& room, Ticket::Kind kind, std::uint8_t hops);
  void RefuseJoin(Peer& peer, std::int16_t code, const std::string& why);
  RoomRecord RecordOf(const Room& room) const;
  void Published(const Room& room);
  void OnInstantiate(Peer& peer, const net::Instantiate& m, net::ByteView bytes);
  void OnDestroy(Peer& peer, const net::Destroy& m);
  void OnState(Peer& peer, net::ByteView bytes);
  void OnStateRequest(Peer& peer, const net::StateRequest& m);
  void AskOwnerForFullState(Room& room, Object& o, std::uint64_t now_ms);
  // The other players of the room get the bytes as they are (states, and any message that is
  // only passed on).
  void Relay(const Room& room, net::Channel channel, net::ByteView bytes, net::PeerId from);
  void OnVoice(Peer& peer, const net::Voice& m, net::ByteView bytes, std::uint64_t now_ms);
  void OnResume(Peer& peer, const net::Resume& m);

  // Resumes (room_resume.cpp).
  void MarkLost(Peer& peer, std::uint64_t now_ms);
  void MarkFound(Peer& peer);
  void ScanLost(std::uint64_t now_ms);
  void SendResumeToken(Peer& peer);
  std::uint8_t FlagsOf(const Peer& peer) const;

  // The rooms' state beats (room_pace.cpp).
  int TakeBeat();
  void FreeBeat(int beat);
  void Pace(Peer& peer, const Room& room, std::uint64_t now_ms);

  // Bots (room_bots.cpp).
  void ScanBots(std::uint64_t now_ms);
  void LaunchBot(Room& room, std::uint64_t now_ms);
  void OnJoinAsBot(Peer& peer, const net::JoinAsBot& m);
  Room* RoomWithABotFor();  // a room where a real player may take a bot's place
  // True when a real player may join `room`, a bot making way for it if it must.
  bool MakeWayIn(Room& room);
  static bool HasRealPlayer(const Room& room, const std::unordered_map<net::PeerId, Peer>& peers);
  void SendOff(Peer& bot);  // the bot leaves its room and is disconnected
  void SendFlagsTo(const Peer& to, const Room& room);  // a PlayerStatus for every flagged member

  bool Joinable(const Room& room) const;
  void Join(Peer& peer, Room& room);
  void LeaveRoom(Peer& peer);
  void CloseRoom(Room& room);
  void Kick(Peer& peer, net::DisconnectCode code, std::string_view why);
  bool TakeToken(Peer& peer, std::uint64_t now_ms);
  // The voice bucket's depth: a quarter of a second of frames at the cap.
  double VoiceBurst() const { return std::max(1.0, limits_.maxVoiceFramesPerSecond / 4); }

  void Send(net::PeerId peer, net::Channel channel, net::ByteView bytes);
  void Send(net::PeerId peer, const net::Message& m);
  void SendToRoom(const Room& room, net::Channel channel, net::ByteView bytes, net::PeerId except);
  net::PlayerList PlayersOf(const Room& room) const;
  void Refuse(Peer& peer, net::MsgType request, std::int16_t code, std::string_view why);
  void Reject(Peer& peer, std::string_view why);  // logs within the per-peer budget
  void Log(std::string_view line) const;
  std::string Describe(const Peer& peer) const;
  Room* FindRoom(std::string_view name);
  Object* FindObject(Room& room, NetworkId id);

  net::ServerTransport& transport_;
  Limits limits_;
  LogFn log_;
  Counters counters_;
  std::unordered_map<net::PeerId, Peer> peers_;
  std::vector<std::unique_ptr<Room>> rooms_;  // creation order
  std::uint64_t nextRoomSerial_ = 1;
  std::uint64_t nextHandshakeScanMs_ = 0;
  std::uint64_t nowMs_ = 0;  // of the message being handled
  net::Bytes scratch_;
  ResumeTable resume_;
  BotLauncher* bots_ = nullptr;
  ResumeTable botTickets_;  // holders are bot serials
  struct PendingBot {
    std::uint64_t room = 0;  // serial
    std::uint64_t launchedAtMs = 0;
  };
  std::unordered_map<net::PeerId, PendingBot> pendingBots_;  // by bot serial
  net::PeerId nextBotSerial_ = 1;
  std::uint64_t botNameDraw_ = 0;
  std::vector<int> beatRooms_;  // rooms on each ms of the state cycle

  Directory* directory_ = nullptr;
  TicketDesk* tickets_ = nullptr;
  std::unordered_map<std::uint64_t, Pending> pending_;
  std::unordered_set<std::string> claiming_;  // names asked for and not yet answered
  std::uint64_t nextRequest_ = 1;
  std::vector<DirectoryAnswer> answers_;
};

}  // namespace pg::server

#pragma once
// The directory that several room servers share, so that players see them as one: which
// servers are alive, which rooms each holds (name, server, players, open, visible), and the
// claim on every room name, so two servers never create rooms of the same name.
//
// The room server talks to it from its packet loop, so every call returns at once: requests
// are queued, and the answers to Claim and Find are picked up later with TakeAnswers() (the
// room server does that on every tick). A directory that cannot be reached answers
// kUnavailable with the reason; the server keeps its own rooms going meanwhile.
//
// The real directory is Redis (server/redis_directory.h); tests also use an in-memory one.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pg::server {

// A room as the directory lists it.
struct RoomRecord {
  std::string name;     // the key; not part of the record's text
  std::string server;   // id of the server that holds it
  std::string address;  // HOST:PORT where players reach that server
  int players = 0;
  int maxPlayers = 4;
  bool open = true;
  bool visible = true;

  bool HasPlace() const { return open && players < maxPlayers; }
  friend bool operator==(const RoomRecord&, const RoomRecord&) = default;
};

// The record's text in the directory: "pg1 server=ID address=HOST:PORT players=N max=N open=0|1
// visible=0|1". The owner's servers write it, any server reads it.
std::string FormatRoomRecord(const RoomRecord& room);
// The text before the fields that may change: what a record of this server starts with.
std::string RoomRecordOwnerPrefix(std::string_view server);
// Reads a record back. Anything that is not exactly that shape, with fields in their bounds, is
// nullopt and `why` says what is wrong: directory data is never trusted.
std::optional<RoomRecord> ParseRoomRecord(std::string_view name, std::string_view text, std::string& why);

// Server ids: 1 to 64 of A-Z a-z 0-9 . _ -
bool ValidServerId(std::string_view id);
// HOST:PORT with a port from 1 to 65535 and a host of letters, digits, '.', '-' (or [IPv6]).
bool ValidAddress(std::string_view address);

struct DirectoryAnswer {
  enum class Kind : std::uint8_t {
    kClaimed,      // Claim: the name is this server's now
    kTaken,        // Claim: another server holds the name
    kFound,        // Find: `room` is the room
    kNotFound,     // Find: no such room (or no open room anywhere else)
    kUnavailable,  // the directory cannot be reached or answered nonsense; `why` says which
  };
  std::uint64_t request = 0;
  Kind kind = Kind::kNotFound;
  RoomRecord room;
  std::string why;
};

const char* DirectoryAnswerName(DirectoryAnswer::Kind kind);

class Directory {
 public:
  virtual ~Directory() = default;

  virtual const std::string& serverId() const = 0;
  virtual const std::string& publicAddress() const = 0;

  // Claims room.name for this server, listing the room as given. Answer: kClaimed, kTaken or
  // kUnavailable.
  virtual void Claim(std::uint64_t request, const RoomRecord& room) = 0;
  // The room's current state (after every join and leave); only the latest one matters.
  virtual void Publish(const RoomRecord& room) = 0;
  // The room is gone: its record and its name's claim go.
  virtual void Withdraw(const std::string& name) = 0;
  // `name` empty: an open, visible room with a free place on another server, the fullest one
  // first. Otherwise the room of that name wherever it is. Answer: kFound, kNotFound or
  // kUnavailable.
  virtual void Find(std::uint64_t request, const std::string& name) = 0;

  // Answers that arrived since the last call, appended to `out`.
  virtual void TakeAnswers(std::vector<DirectoryAnswer>& out) = 0;
  // Requests still waiting for their answers.
  virtual bool HasPending() const = 0;

  // "name value" counter lines (calls, failures, latency).
  virtual std::string FormatCounters() const { return {}; }
};

}  // namespace pg::server

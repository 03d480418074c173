#pragma once
// The directory on Redis. One thread of its own talks to Redis with hiredis's blocking calls
// (each with a time-out); the room server's loop only queues requests and picks up answers, so
// it never waits on Redis.
//
// Keys (every value expires unless refreshed; the refresh runs every second):
//   pg:server:ID   this server's public address; its heartbeat
//   pg:room:NAME   the room's record (directory.h), written by the server that holds it; the
//                  name's claim is the SET ... NX EX that first writes it
//   pg:open        the names of open, visible rooms with a free place (a set; names whose record
//                  is gone are dropped by whoever finds them)
// A server that stops refreshing loses its heartbeat and its rooms within the expiry.
//
// When Redis cannot be reached, or a call fails or takes longer than the time-out, the
// connection is dropped and made again with a growing delay; meanwhile Claim and Find answer
// kUnavailable at once, and publications are kept and written again once connected.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "server/directory.h"

struct redisContext;
struct redisReply;

namespace pg::server {

// Where Redis is: "redis://HOST:PORT", "unix:PATH", or "sentinel://HOST:PORT[,HOST:PORT...]/MASTER"
// (the Sentinels are asked for the master of that name at every connection).
struct RedisEndpoint {
  enum class Kind : std::uint8_t { kTcp, kUnix, kSentinel } kind = Kind::kTcp;
  std::string host;
  int port = 6379;
  std::string path;
  std::vector<std::pair<std::string, int>> sentinels;
  std::string master;
};
std::optional<RedisEndpoint> ParseDirectoryUrl(std::string_view url, std::string& error);

struct RedisDirectoryOptions {
  std::string url;
  std::string serverId;
  std::string publicAddress;
  std::string password;              // AUTH with it when not empty (never logged)
  int expirySeconds = 3;             // heartbeat and records expire this long after the last refresh
  std::uint32_t refreshMs = 1000;    // how often they are refreshed
  std::uint32_t timeoutMs = 500;     // connecting and every call
  std::uint32_t retryMinMs = 100;    // first delay before connecting again; doubles up to retryMaxMs
  std::uint32_t retryMaxMs = 5000;
};

class RedisDirectory final : public Directory {
 public:
  using LogFn = std::function<void(std::string_view)>;
  // Log lines are handed to `log` on the thread that calls TakeAnswers() (the server's loop).
  RedisDirectory(RedisDirectoryOptions options, LogFn log);
  // Takes this server's rooms and heartbeat out of the directory (within the time-out), then stops.
  ~RedisDirectory() override;
  RedisDirectory(const RedisDirectory&) = delete;
  RedisDirectory& operator=(const RedisDirectory&) = delete;

  // Checks the options and starts the thread; the connection is made there.
  bool Start(std::string& error);
  bool Connected() const { return connected_.load(); }

  const std::string& serverId() const override { return options_.serverId; }
  const std::string& publicAddress() const override { return options_.publicAddress; }
  void Claim(std::uint64_t request, const RoomRecord& room) override;
  void Publish(const RoomRecord& room) override;
  void Withdraw(const std::string& name) override;
  void Find(std::uint64_t request, const std::string& name) override;
  void TakeAnswers(std::vector<DirectoryAnswer>& out) override;
  bool HasPending() const override { return pending_.load() > 0; }
  std::string FormatCounters() const override;

 private:
  struct Op {
    enum class Kind : std::uint8_t { kClaim, kPublish, kWithdraw, kFind } kind = Kind::kPublish;
    std::uint64_t request = 0;
    RoomRecord room;  // kClaim, kPublish; room.name alone for kWithdraw, kFind
  };
  struct Reply;  // an owned hiredis reply

  void Queue(Op op);
  void Run();
  bool ConnectNow();
  void Drop(const std::string& why);
  void Answer(DirectoryAnswer a);
  void Emit(std::string line);
  // One pipelined round trip: every command's reply, or an empty vector when the connection failed.
  std::vector<Reply> Call(const std::vector<std::vector<std::string>>& commands);
  void Execute(std::vector<Op>& ops);
  void DoClaim(const Op& op);
  void DoFind(const Op& op);
  void FindAny(const Op& op);
  void Refresh();
  void Goodbye();
  std::vector<std::string> PublishCommand(const RoomRecord& room) const;
  std::vector<std::string> WithdrawCommand(const std::string& name) const;
  std::optional<RoomRecord> Parse(const std::string& name, const redisReply* r);
  void NoteLatency(std::uint64_t us);

  RedisDirectoryOptions options_;
  LogFn log_;
  RedisEndpoint endpoint_;
  std::thread thread_;

  // Shared with the loop thread.
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Op> queue_;
  std::vector<DirectoryAnswer> answers_;
  std::vector<std::string> logLines_;
  bool stop_ = false;
  std::atomic<int> pending_{0};
  std::atomic<bool> connected_{false};

  // Counters, written by the directory thread.
  std::atomic<std::uint64_t> calls_{0}, failures_{0}, connects_{0}, unavailable_{0}, badRecords_{0};
  std::vector<std::uint32_t> latencies_;  // µs of the last round trips (a ring), under mu_
  std::size_t latencyAt_ = 0;
  std::uint64_t latencyMaxUs_ = 0;

  // The directory thread's own.
  redisContext* ctx_ = nullptr;
  std::string lastError_ = "not connected yet";
  std::size_t nextSentinel_ = 0;
  std::map<std::string, RoomRecord> rooms_;  // what this server lists, kept across reconnections
  std::map<std::string, bool> conflicted_;   // names another server holds in the directory
};

}  // namespace pg::server

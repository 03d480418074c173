/*
 * Keeps the rooms of several servers in a shared Redis without making the server's loop wait for
 * it. The loop queues operations and later collects answers and log lines; one thread owns the
 * connection, runs the queue in batches and rewrites this server's heartbeat and rooms before they
 * expire. A failed call closes the connection, and until a retry succeeds claims and finds are
 * answered as unavailable. mu_ guards what both sides touch (queue, answers, log lines, latencies,
 * stop flag), while ctx_, rooms_, conflicted_ and lastError_ belong to the thread.
 */
#include "server/redis_directory.h"

#include <hiredis/hiredis.h>
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <utility>

#include "net/wire.h"

namespace pg::server {

namespace {

using SteadyClock = std::chrono::steady_clock;

// The names of rooms open to random joins, from every server. Set members have no expiry of their
// own, so a name can outlast its record; FindAny checks the records and removes such names.
constexpr const char* kOpenSet = "pg:open";
// Candidates read from the open set per random search.
constexpr int kCandidates = 32;
constexpr std::size_t kLatencyRing = 4096;
// Bad records logged one by one; later ones only every this many.
constexpr std::uint64_t kBadRecordsLoggedInFull = 10;
constexpr std::uint64_t kBadRecordLogEvery = 1000;

// Writes the record, and its place in the open set, if the name is free or already this server's.
// KEYS: room key, open set. ARGV: owner prefix, record, expiry seconds, "1" when open to random
// joins, room name.
constexpr const char* kPublishScript = R"(local cur = redis.call('GET', KEYS[1])
if cur and string.sub(cur, 1, string.len(ARGV[1])) ~= ARGV[1] then return 0 end
redis.call('SET', KEYS[1], ARGV[2], 'EX', ARGV[3])
if ARGV[4] == '1' then redis.call('SADD', KEYS[2], ARGV[5]) else redis.call('SREM', KEYS[2], ARGV[5]) end
return 1)";

// Removes the record and its place in the open set, unless another server holds the name now.
// KEYS: room key, open set. ARGV: owner prefix, room name.
constexpr const char* kWithdrawScript = R"(local cur = redis.call('GET', KEYS[1])
if cur and string.sub(cur, 1, string.len(ARGV[1])) ~= ARGV[1] then return 0 end
redis.call('DEL', KEYS[1])
redis.call('SREM', KEYS[2], ARGV[2])
return 1)";

std::string RoomKey(const std::string& name) { return "pg:room:" + name; }

// The whole text must be the number, so 7777x, an empty text and 0 fail. port may be changed even
// when this returns false: 70000 is stored before the range test refuses it.
bool ParsePort(std::string_view text, int& port) {
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
  return ec == std::errc() && p == text.data() + text.size() && port >= 1 && port <= 65535;
}

bool ParseHostPort(std::string_view text, std::string& host, int& port) {
  const std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  host = std::string(text.substr(0, colon));
  return ParsePort(text.substr(colon + 1), port);
}

timeval Tv(std::uint32_t ms) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(ms / 1000);
  tv.tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
  return tv;
}

std::string UrlForLog(const RedisEndpoint& e) {
  switch (e.kind) {
    case RedisEndpoint::Kind::kTcp: return "redis://" + e.host + ":" + std::to_string(e.port);
    case RedisEndpoint::Kind::kUnix: return "unix:" + e.path;
    case RedisEndpoint::Kind::kSentinel: return "sentinel master " + e.master;
  }
  return "?";
}

}  // namespace

// Owns one hiredis reply and frees it once. Declaring the moves rules out copies, and a moved-from
// object holds null, so a vector of these can grow without freeing a reply twice. r may be null
// after a failed command; the three readers need it set.
struct RedisDirectory::Reply {
  redisReply* r = nullptr;
  explicit Reply(redisReply* reply) : r(reply) {}
  Reply(Reply&& o) noexcept : r(std::exchange(o.r, nullptr)) {}
  Reply& operator=(Reply&& o) noexcept {
    if (this != &o) {
      if (r) freeReplyObject(r);
      r = std::exchange(o.r, nullptr);
    }
    return *this;
  }
  ~Reply() {
    if (r) freeReplyObject(r);
  }
  bool IsString() const { return r->type == REDIS_REPLY_STRING; }
  bool IsNil() const { return r->type == REDIS_REPLY_NIL; }
  std::string Str() const { return std::string(r->str, r->len); }
};

std::optional<RedisEndpoint> ParseDirectoryUrl(std::string_view url, std::string& error) {
  RedisEndpoint e;
  auto starts = [&](std::string_view p) { return url.substr(0, p.size()) == p; };
  if (starts("redis://")) {
    e.kind = RedisEndpoint::Kind::kTcp;
    std::string_view rest = url.substr(8);
    if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
    if (!ParseHostPort(rest, e.host, e.port)) {
      error = "--directory redis://HOST:PORT needs a host and a port from 1 to 65535";
      return std::nullopt;
    }
    return e;
  }
  if (starts("unix:")) {
    e.kind = RedisEndpoint::Kind::kUnix;
    e.path = std::string(url.substr(5));
    if (e.path.empty()) {
      error = "--directory unix:PATH needs the path of Redis's socket";
      return std::nullopt;
    }
    return e;
  }
  if (starts("sentinel://")) {
    e.kind = RedisEndpoint::Kind::kSentinel;
    std::string_view rest = url.substr(11);
    const std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos || slash + 1 >= rest.size()) {
      error = "--directory sentinel://HOST:PORT[,HOST:PORT...]/MASTER needs the master's name";
      return std::nullopt;
    }
    e.master = std::string(rest.substr(slash + 1));
    std::string_view list = rest.substr(0, slash);
    while (!list.empty()) {
      const std::size_t comma = list.find(',');
      std::string host;
      int port = 0;
      if (!ParseHostPort(list.substr(0, comma), host, port)) {
        error = "--directory sentinel://: every Sentinel is HOST:PORT";
        return std::nullopt;
      }
      e.sentinels.emplace_back(host, port);
      list.remove_prefix(comma == std::string_view::npos ? list.size() : comma + 1);
    }
    if (e.sentinels.empty()) {
      error = "--directory sentinel:// needs at least one Sentinel";
      return std::nullopt;
    }
    return e;
  }
  error = "--directory takes redis://HOST:PORT, unix:PATH or sentinel://HOST:PORT[,...]/MASTER";
  return std::nullopt;
}

RedisDirectory::RedisDirectory(RedisDirectoryOptions options, LogFn log)
    : options_(std::move(options)), log_(std::move(log)) {}

// stop_ is set under the lock so that the thread cannot miss it between its test and its wait. The
// join waits for Run to answer the remaining requests and take the rooms out of Redis; after it no
// other thread writes logLines_, so they are printed without the lock.
RedisDirectory::~RedisDirectory() {
  {
    std::lock_guard lk(mu_);
    stop_ = true;
  }
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
  for (const std::string& line : logLines_)
    if (log_) log_(line);
}

// Checks the settings and starts the thread; when it returns false nothing is running. Redis
// itself is not contacted here, so an unreachable one does not make Start fail: the thread logs it
// and keeps trying.
bool RedisDirectory::Start(std::string& error) {
  auto e = ParseDirectoryUrl(options_.url, error);
  if (!e) return false;
  if (!ValidServerId(options_.serverId)) {
    error = "the server id must be 1 to 64 of A-Z a-z 0-9 . _ -";
    return false;
  }
  if (!ValidAddress(options_.publicAddress)) {
    error = "the public address must be HOST:PORT (what players connect to)";
    return false;
  }
  // Records live on by being rewritten: with an expiry of 5 s, a refresh interval of 5000 ms or
  // more would let them vanish in between.
  if (options_.expirySeconds < 1 || options_.expirySeconds > 5 ||
      options_.refreshMs >= static_cast<std::uint32_t>(options_.expirySeconds) * 1000u) {
    error = "the directory's expiry must be 1 to 5 s and longer than its refresh interval";
    return false;
  }
  endpoint_ = *e;
  latencies_.reserve(kLatencyRing);
  thread_ = std::thread([this] { Run(); });
  return true;
}

// ---- The loop's side ---------------------------------------------------------------------------

void RedisDirectory::Queue(Op op) {
  // Counted before the thread can see the operation: it may answer at once, and a late increment
  // would let the count drop below zero. Publications and withdrawals get no answer and are not
  // counted.
  if (op.kind == Op::Kind::kClaim || op.kind == Op::Kind::kFind) ++pending_;
  {
    std::lock_guard lk(mu_);
    queue_.push_back(std::move(op));
  }
  cv_.notify_one();
}

void RedisDirectory::Claim(std::uint64_t request, const RoomRecord& room) { Queue({Op::Kind::kClaim, request, room}); }

void RedisDirectory::Publish(const RoomRecord& room) { Queue({Op::Kind::kPublish, 0, room}); }

void RedisDirectory::Withdraw(const std::string& name) {
  Op op{Op::Kind::kWithdraw, 0, {}};
  op.room.name = name;
  Queue(std::move(op));
}

void RedisDirectory::Find(std::uint64_t request, const std::string& name) {
  Op op{Op::Kind::kFind, request, {}};
  op.room.name = name;
  Queue(std::move(op));
}

// Appends to out without clearing it. The log lines are swapped out under the lock and written
// after it, on the caller's thread, so slow output does not hold up the directory thread.
void RedisDirectory::TakeAnswers(std::vector<DirectoryAnswer>& out) {
  std::vector<std::string> lines;
  {
    std::lock_guard lk(mu_);
    if (answers_.empty() && logLines_.empty()) return;
    for (DirectoryAnswer& a : answers_) out.push_back(std::move(a));
    answers_.clear();
    lines.swap(logLines_);
  }
  for (const std::string& line : lines)
    if (log_) log_(line);
}

std::string RedisDirectory::FormatCounters() const {
  std::vector<std::uint32_t> sorted;
  std::uint64_t max = 0;
  {
    std::lock_guard lk(mu_);
    sorted = latencies_;
    max = latencyMaxUs_;
  }
  // Sorting a copy keeps the lock short and leaves the ring in its own order. Of 100 samples p50
  // takes index 0.5 * 99 = 49 and p99 index 98; the maximum covers the whole run, not just the
  // ring.
  std::sort(sorted.begin(), sorted.end());
  auto pct = [&](double p) -> std::uint64_t {
    if (sorted.empty()) return 0;
    return sorted[static_cast<std::size_t>(p * static_cast<double>(sorted.size() - 1))];
  };
  std::string out;
  auto line = [&out](const char* name, std::uint64_t v) {
    out += name;
    out += ' ';
    out += std::to_string(v);
    out += '\n';
  };
  line("directory_connected", connected_.load() ? 1 : 0);
  line("directory_calls", calls_.load());
  line("directory_failures", failures_.load());
  line("directory_connects", connects_.load());
  line("directory_unavailable_answers", unavailable_.load());
  line("directory_bad_records", badRecords_.load());
  line("directory_latency_us_p50", pct(0.5));
  line("directory_latency_us_p99", pct(0.99));
  line("directory_latency_us_max", max);
  return out;
}

// ---- The directory thread ------------------------------------------------------------------------

void RedisDirectory::Emit(std::string line) {
  std::lock_guard lk(mu_);
  logLines_.push_back("directory: " + std::move(line));
}

// The answer is stored before pending_ drops, so that whoever sees the count fall to 0 finds the
// answer already there.
void RedisDirectory::Answer(DirectoryAnswer a) {
  if (a.kind == DirectoryAnswer::Kind::kUnavailable) ++unavailable_;
  {
    std::lock_guard lk(mu_);
    answers_.push_back(std::move(a));
  }
  --pending_;
}

void RedisDirectory::NoteLatency(std::uint64_t us) {
  std::lock_guard lk(mu_);
  const auto v = static_cast<std::uint32_t>(std::min<std::uint64_t>(us, 0xFFFFFFFFu));
  if (latencies_.size() < kLatencyRing) latencies_.push_back(v);
  else latencies_[latencyAt_++ % kLatencyRing] = v;
  latencyMaxUs_ = std::max(latencyMaxUs_, us);
}

// Closes the connection after a failure; a null ctx_ is what the other methods test for. exchange
// gives true just once per announced connection, so a connection that fails during its greeting is
// not logged as lost.
void RedisDirectory::Drop(const std::string& why) {
  ++failures_;
  lastError_ = why;
  if (ctx_) {
    redisFree(ctx_);
    ctx_ = nullptr;
    if (connected_.exchange(false))
      Emit("lost Redis (" + why + "); serving this server's rooms on, without the other servers");
  }
}

// Sends the commands in one go and reads the replies in the same order, so reply i belongs to
// command i. The result is complete or empty: on failure the connection has been dropped,
// lastError_ says why, and the replies read so far are freed. A Redis error about a wrong type is
// passed on as a reply, so callers must check the type.
std::vector<RedisDirectory::Reply> RedisDirectory::Call(const std::vector<std::vector<std::string>>& commands) {
  std::vector<Reply> replies;
  if (!ctx_ || commands.empty()) return replies;
  const auto t0 = SteadyClock::now();
  std::vector<const char*> argv;
  std::vector<std::size_t> lens;
  for (const auto& c : commands) {
    argv.clear();
    lens.clear();
    for (const std::string& a : c) {
      argv.push_back(a.data());
      lens.push_back(a.size());
    }
    redisAppendCommandArgv(ctx_, static_cast<int>(argv.size()), argv.data(), lens.data());
  }
  calls_ += commands.size();
  replies.reserve(commands.size());
  for (std::size_t i = 0; i < commands.size(); ++i) {
    void* reply = nullptr;
    if (redisGetReply(ctx_, &reply) != REDIS_OK || !reply) {
      // A read that runs into the timeout set on the socket shows up as an I/O error with EAGAIN.
      // The text is built before Drop frees ctx_, which owns errstr.
      Drop(ctx_->err == REDIS_ERR_IO && (errno == EAGAIN || errno == EWOULDBLOCK)
               ? "no answer within " + std::to_string(options_.timeoutMs) + " ms"
               : std::string(ctx_->errstr));
      return {};
    }
    replies.emplace_back(static_cast<redisReply*>(reply));
  }
  NoteLatency(static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(SteadyClock::now() - t0).count()));
  for (const Reply& r : replies) {
    if (r.r->type != REDIS_REPLY_ERROR) continue;
    const std::string_view text(r.r->str, r.r->len);
    // A key of the wrong type is bad data: the caller ignores it and says so.
    if (text.find("WRONGTYPE") != std::string_view::npos) continue;
    // A replica after a fail-over (READONLY), a Redis still loading, a missing AUTH: all mean
    // this connection is no good; connecting again asks the Sentinels anew.
    Drop("Redis answered " + net::QuotedForLog(text));
    return {};
  }
  return replies;
}

// Opens a connection to the master and greets it. On success ctx_ is set and connected_ is true;
// on failure ctx_ is null again and lastError_ holds the reason for Run's log line.
bool RedisDirectory::ConnectNow() {
  ++connects_;
  const timeval tv = Tv(options_.timeoutMs);
  auto open = [&](const std::string& host, int port) -> redisContext* {
    redisContext* c = redisConnectWithTimeout(host.c_str(), port, tv);
    if (c && !c->err) {
      redisSetTimeout(c, tv);
      redisEnableKeepAlive(c);
    }
    return c;
  };
  auto failed = [&](redisContext* c, const std::string& what) {
    lastError_ = what + (c ? std::string(": ") + c->errstr : std::string(": out of memory"));
    if (c) redisFree(c);
    ++failures_;
    return false;
  };

  redisContext* c = nullptr;
  std::string where = UrlForLog(endpoint_);
  switch (endpoint_.kind) {
    case RedisEndpoint::Kind::kTcp:
      c = open(endpoint_.host, endpoint_.port);
      if (!c || c->err) return failed(c, "cannot connect to " + where);
      break;
    case RedisEndpoint::Kind::kUnix:
      c = redisConnectUnixWithTimeout(endpoint_.path.c_str(), tv);
      if (!c || c->err) return failed(c, "cannot connect to " + where);
      redisSetTimeout(c, tv);
      break;
    case RedisEndpoint::Kind::kSentinel: {
      // Ask the Sentinels in turn, starting after the one that answered last time.
      std::string host;
      int port = 0;
      // Stops at the first Sentinel that gives a usable address. With three Sentinels and
      // nextSentinel_ at 2 the order is 2, 0, 1; if 0 answers, (2 + 1) % 3 = 0 is kept and asked
      // first next time.
      for (std::size_t i = 0; i < endpoint_.sentinels.size() && port == 0; ++i) {
        const auto& [shost, sport] = endpoint_.sentinels[(nextSentinel_ + i) % endpoint_.sentinels.size()];
        redisContext* s = open(shost, sport);
        if (!s || s->err) {
          failed(s, "Sentinel " + shost + ":" + std::to_string(sport) + " unreachable");
          continue;
        }
        const std::string args[] = {"SENTINEL", "get-master-addr-by-name", endpoint_.master};
        const char* argv[] = {args[0].data(), args[1].data(), args[2].data()};
        const std::size_t lens[] = {args[0].size(), args[1].size(), args[2].size()};
        Reply r(static_cast<redisReply*>(redisCommandArgv(s, 3, argv, lens)));
        ++calls_;
        if (r.r && r.r->type == REDIS_REPLY_ARRAY && r.r->elements == 2 &&
            r.r->element[0]->type == REDIS_REPLY_STRING && r.r->element[1]->type == REDIS_REPLY_STRING &&
            ParsePort(std::string_view(r.r->element[1]->str, r.r->element[1]->len), port)) {
          host.assign(r.r->element[0]->str, r.r->element[0]->len);
          nextSentinel_ = (nextSentinel_ + i) % endpoint_.sentinels.size();
        } else {
          // ParsePort may have stored a number it then refused; a nonzero port would end the loop
          // as if a master had been found.
          port = 0;
          lastError_ = "Sentinel " + shost + ":" + std::to_string(sport) + " knows no master " +
                       net::QuotedForLog(endpoint_.master);
          ++failures_;
        }
        redisFree(s);
      }
      if (port == 0) return false;
      where = "master " + endpoint_.master + " at " + host + ":" + std::to_string(port);
      c = open(host, port);
      if (!c || c->err) return failed(c, "cannot connect to " + where);
      break;
    }
  }
  // Call works on ctx_, so it is set before the greeting. AUTH goes first because a Redis with a
  // password refuses ROLE without it, and a refused AUTH makes Call drop the connection.
  ctx_ = c;
  std::vector<std::vector<std::string>> hello;
  if (!options_.password.empty()) hello.push_back({"AUTH", options_.password});
  hello.push_back({"ROLE"});
  auto replies = Call(hello);
  if (replies.empty()) {
    if (ctx_) Drop("no answer to the greeting");
    return false;
  }
  const Reply& role = replies.back();
  // The first element of ROLE's answer names the role. An address may lead to a replica, for
  // instance after a fail-over, and a replica normally refuses the writes needed here.
  if (role.r->type != REDIS_REPLY_ARRAY || role.r->elements == 0 || role.r->element[0]->type != REDIS_REPLY_STRING ||
      std::string_view(role.r->element[0]->str, role.r->element[0]->len) != "master") {
    redisFree(ctx_);
    ctx_ = nullptr;
    lastError_ = where + " is a replica, not the master";
    ++failures_;
    return false;
  }
  connected_ = true;
  Emit("connected to " + where + " as server " + options_.serverId + " (" + options_.publicAddress + ")");
  return true;
}

// The arguments follow the script's KEYS and ARGV in order; the "2" is the number of keys. Running
// as a script makes the owner test and the writes one step, so no other server can take the name
// in between. A successful run sets the expiry anew. A room that is hidden or has no place keeps
// its record but leaves the open set.
std::vector<std::string> RedisDirectory::PublishCommand(const RoomRecord& room) const {
  return {"EVAL",
          kPublishScript,
          "2",
          RoomKey(room.name),
          kOpenSet,
          RoomRecordOwnerPrefix(options_.serverId),
          FormatRoomRecord(room),
          std::to_string(options_.expirySeconds),
          room.visible && room.HasPlace() ? "1" : "0",
          room.name};
}

std::vector<std::string> RedisDirectory::WithdrawCommand(const std::string& name) const {
  return {"EVAL", kWithdrawScript, "2", RoomKey(name), kOpenSet, RoomRecordOwnerPrefix(options_.serverId), name};
}

// Returns nothing for a record that cannot be used, which callers treat as if the room did not
// exist. Bad records 1 to 10 are logged, then 1000, 2000 and so on, so spoilt data cannot flood
// the log.
std::optional<RoomRecord> RedisDirectory::Parse(const std::string& name, const redisReply* r) {
  std::string why;
  std::optional<RoomRecord> room;
  if (r->type != REDIS_REPLY_STRING) why = "not a text value";
  else room = ParseRoomRecord(name, std::string_view(r->str, r->len), why);
  if (!room) {
    const std::uint64_t n = ++badRecords_;
    if (n <= kBadRecordsLoggedInFull || n % kBadRecordLogEvery == 0)
      Emit("ignored the record of room " + net::QuotedForLog(name) + ": " + why + " (" + std::to_string(n) +
           " bad records so far)");
  }
  return room;
}

void RedisDirectory::DoClaim(const Op& op) {
  RoomRecord room = op.room;
  room.server = options_.serverId;
  room.address = options_.publicAddress;
  // SET with NX writes only when the key is absent, so of two servers claiming one name at once
  // just one succeeds; the other gets nil. If the answer is lost although the record was written,
  // the room is not in rooms_, is not refreshed, and the record expires by itself.
  auto replies = Call({{"SET", RoomKey(room.name), FormatRoomRecord(room), "NX", "EX", std::to_string(options_.expirySeconds)}});
  if (replies.empty()) {
    Answer({op.request, DirectoryAnswer::Kind::kUnavailable, room, lastError_});
    return;
  }
  if (replies[0].IsNil()) {
    Answer({op.request, DirectoryAnswer::Kind::kTaken, room, "the name is held by another server"});
    return;
  }
  // From here on Refresh keeps the record alive and Execute accepts publications for the room. If
  // the call below fails the request is still answered as claimed: Refresh writes the room again
  // after the next connect.
  rooms_[room.name] = room;
  conflicted_.erase(room.name);
  // Into the open set, if it is open.
  Call({PublishCommand(room)});
  Answer({op.request, DirectoryAnswer::Kind::kClaimed, room, {}});
}

void RedisDirectory::DoFind(const Op& op) {
  if (op.room.name.empty()) {
    FindAny(op);
    return;
  }
  auto replies = Call({{"GET", RoomKey(op.room.name)}});
  if (replies.empty()) {
    Answer({op.request, DirectoryAnswer::Kind::kUnavailable, op.room, lastError_});
    return;
  }
  if (replies[0].IsNil()) {
    Answer({op.request, DirectoryAnswer::Kind::kNotFound, op.room, {}});
    return;
  }
  auto room = Parse(op.room.name, replies[0].r);
  // A record of this very server that it no longer holds is left from before a restart.
  if (!room || room->server == options_.serverId) {
    Answer({op.request, DirectoryAnswer::Kind::kNotFound, op.room, {}});
    return;
  }
  Answer({op.request, DirectoryAnswer::Kind::kFound, *room, {}});
}

void RedisDirectory::FindAny(const Op& op) {
  // A positive count makes SRANDMEMBER return different names, up to 32 of them. Their records are
  // then read with one MGET, and the fullest suitable room among them is the answer.
  auto names = Call({{"SRANDMEMBER", kOpenSet, std::to_string(kCandidates)}});
  if (names.empty()) {
    Answer({op.request, DirectoryAnswer::Kind::kUnavailable, op.room, lastError_});
    return;
  }
  const redisReply* list = names[0].r;
  if (list->type != REDIS_REPLY_ARRAY) {
    ++badRecords_;
    Emit(std::string(kOpenSet) + " is not a set; no open room can be found until it is deleted");
    Answer({op.request, DirectoryAnswer::Kind::kNotFound, op.room, {}});
    return;
  }
  std::vector<std::string> candidates;
  for (std::size_t i = 0; i < list->elements; ++i)
    if (list->element[i]->type == REDIS_REPLY_STRING) candidates.emplace_back(list->element[i]->str, list->element[i]->len);
  if (candidates.empty()) {
    Answer({op.request, DirectoryAnswer::Kind::kNotFound, op.room, {}});
    return;
  }
  std::vector<std::string> mget = {"MGET"};
  for (const std::string& n : candidates) mget.push_back(RoomKey(n));
  auto records = Call({mget});
  if (records.empty() || records[0].r->type != REDIS_REPLY_ARRAY || records[0].r->elements != candidates.size()) {
    Answer({op.request, DirectoryAnswer::Kind::kUnavailable, op.room, records.empty() ? lastError_ : "bad MGET answer"});
    return;
  }
  std::optional<RoomRecord> best;
  std::vector<std::vector<std::string>> stale;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const redisReply* e = records[0].r->element[i];
    if (e->type == REDIS_REPLY_NIL) {
      // The record expired (its server stopped): the name leaves the open set too.
      stale.push_back({"SREM", kOpenSet, candidates[i]});
      continue;
    }
    auto room = Parse(candidates[i], e);
    if (!room) continue;
    if (room->server == options_.serverId || !room->visible || !room->HasPlace()) continue;
    if (!best || room->players > best->players) best = std::move(room);
  }
  if (!stale.empty()) Call(stale);
  if (best) Answer({op.request, DirectoryAnswer::Kind::kFound, *best, {}});
  else Answer({op.request, DirectoryAnswer::Kind::kNotFound, op.room, {}});
}

// Runs a batch in three passes: it brings rooms_ up to date, even with no connection, then does
// claims and finds in order, then sends the writes. Publishing a room twice and then withdrawing
// it sends one withdrawal. latest points into ops, which must not change meanwhile.
void RedisDirectory::Execute(std::vector<Op>& ops) {
  // Publications and withdrawals of one batch go in one round trip, the latest of each room only.
  std::map<std::string, const Op*> latest;
  for (const Op& op : ops) {
    switch (op.kind) {
      case Op::Kind::kPublish:
        // Only rooms whose names were claimed are listed.
        if (auto it = rooms_.find(op.room.name); it != rooms_.end()) {
          it->second = op.room;
          it->second.server = options_.serverId;
          it->second.address = options_.publicAddress;
          latest[op.room.name] = &op;
        }
        break;
      case Op::Kind::kWithdraw:
        rooms_.erase(op.room.name);
        conflicted_.erase(op.room.name);
        latest[op.room.name] = &op;
        break;
      case Op::Kind::kClaim:
      case Op::Kind::kFind: break;
    }
  }
  // Updates are not lost without a connection: rooms_ has the newest state, which Refresh writes
  // after a connect, and a withdrawn room's record is no longer refreshed and expires.
  if (!ctx_) {
    for (const Op& op : ops)
      if (op.kind == Op::Kind::kClaim || op.kind == Op::Kind::kFind)
        Answer({op.request, DirectoryAnswer::Kind::kUnavailable, op.room, "Redis unreachable: " + lastError_});
    return;
  }
  for (const Op& op : ops) {
    if (op.kind == Op::Kind::kClaim) {
      // Tested again for each operation, because the one before may have lost the connection.
      if (ctx_) DoClaim(op);
      else Answer({op.request, DirectoryAnswer::Kind::kUnavailable, op.room, "Redis unreachable: " + lastError_});
    } else if (op.kind == Op::Kind::kFind) {
      if (ctx_) DoFind(op);
      else Answer({op.request, DirectoryAnswer::Kind::kUnavailable, op.room, "Redis unreachable: " + lastError_});
    }
  }
  std::vector<std::vector<std::string>> writes;
  std::vector<std::string> names;
  for (const auto& [name, op] : latest) {
    if (op->kind == Op::Kind::kWithdraw) {
      writes.push_back(WithdrawCommand(name));
    } else if (auto it = rooms_.find(name); it != rooms_.end()) {
      writes.push_back(PublishCommand(it->second));
    } else {
      continue;
    }
    names.push_back(name);
  }
  auto replies = Call(writes);
  for (std::size_t i = 0; i < replies.size(); ++i) {
    // The scripts return 0 when another server's record holds the name. conflicted_ makes this one
    // log line per conflict, not one per write; a refused withdrawal is not reported, as the room
    // has left rooms_.
    const bool ours = replies[i].r->type == REDIS_REPLY_INTEGER && replies[i].r->integer == 1;
    if (!ours && rooms_.count(names[i]) && !conflicted_[names[i]]) {
      conflicted_[names[i]] = true;
      Emit("room " + net::QuotedForLog(names[i]) +
           " is held by another server in the directory; this server's room of that name stays unlisted");
    }
  }
}

// Rewrites the heartbeat and every room in one batch, which renews their expiry and, after a
// reconnect, restores what had expired. The heartbeat is command 0, so reply i belongs to names[i
// - 1].
void RedisDirectory::Refresh() {
  std::vector<std::vector<std::string>> commands;
  commands.push_back({"SET", "pg:server:" + options_.serverId, options_.publicAddress, "EX",
                      std::to_string(options_.expirySeconds)});
  std::vector<std::string> names;
  for (const auto& [name, room] : rooms_) {
    commands.push_back(PublishCommand(room));
    names.push_back(name);
  }
  auto replies = Call(commands);
  for (std::size_t i = 1; i < replies.size(); ++i) {
    const std::string& name = names[i - 1];
    const bool ours = replies[i].r->type == REDIS_REPLY_INTEGER && replies[i].r->integer == 1;
    bool& flagged = conflicted_[name];
    if (!ours && !flagged) {
      flagged = true;
      Emit("room " + net::QuotedForLog(name) +
           " is held by another server in the directory; this server's room of that name stays unlisted");
    } else if (ours && flagged) {
      flagged = false;
      Emit("room " + net::QuotedForLog(name) + " is listed again");
    }
  }
}

// Takes the rooms and the heartbeat out at once instead of leaving them to expire, which is what
// happens if this call fails. Call may have closed the connection already, hence the second test
// of ctx_.
void RedisDirectory::Goodbye() {
  if (!ctx_) return;
  std::vector<std::vector<std::string>> commands;
  for (const auto& [name, room] : rooms_) commands.push_back(WithdrawCommand(name));
  commands.push_back({"DEL", "pg:server:" + options_.serverId});
  Call(commands);
  if (ctx_) {
    redisFree(ctx_);
    ctx_ = nullptr;
    connected_ = false;
  }
}

// The thread's loop: wait for work or the next due time, connect if needed, run the batch, refresh
// if due. Connecting comes before Execute so that a waiting request can use a new connection at
// once.
void RedisDirectory::Run() {
  // A write to a Redis that went away raises SIGPIPE in this thread; blocked here, the write
  // fails with EPIPE instead of ending the process (whether or not the program ignores it).
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
  std::uint32_t retryMs = options_.retryMinMs;
  auto nextConnect = SteadyClock::now();
  auto nextRefresh = SteadyClock::now();
  for (;;) {
    std::vector<Op> ops;
    {
      std::unique_lock lk(mu_);
      const auto wake = ctx_ ? nextRefresh : nextConnect;
      cv_.wait_until(lk, wake, [&] { return stop_ || !queue_.empty(); });
      if (stop_) break;
      ops.swap(queue_);
    }
    auto now = SteadyClock::now();
    if (!ctx_ && now >= nextConnect) {
      if (ConnectNow()) {
        retryMs = options_.retryMinMs;
        nextRefresh = now;  // heartbeat and every room at once
      } else {
        Emit("cannot reach Redis (" + lastError_ + "); trying again in " + std::to_string(retryMs) + " ms");
        nextConnect = now + std::chrono::milliseconds(retryMs);
        // Doubles the wait after each failure up to retryMaxMs: a minimum of 100 ms would give
        // 100, 200, 400. A success sets it back.
        retryMs = std::min(retryMs * 2, options_.retryMaxMs);
      }
    }
    Execute(ops);
    now = SteadyClock::now();
    if (ctx_ && now >= nextRefresh) {
      Refresh();
      nextRefresh = now + std::chrono::milliseconds(options_.refreshMs);
    }
    // After a long connection nextConnect is still the time of an old attempt; left there, the
    // wait would end at once and the retry would have no delay.
    if (!ctx_ && nextConnect < now) {
      // Just lost: first try again after the shortest delay.
      nextConnect = now + std::chrono::milliseconds(retryMs);
    }
  }
  // Whatever was still queued gets its answer; then this server leaves the directory.
  std::vector<Op> rest;
  {
    std::lock_guard lk(mu_);
    rest.swap(queue_);
  }
  // Publications and withdrawals left here can be skipped: Goodbye withdraws every room still in
  // rooms_.
  for (const Op& op : rest)
    if (op.kind == Op::Kind::kClaim || op.kind == Op::Kind::kFind)
      Answer({op.request, DirectoryAnswer::Kind::kUnavailable, op.room, "the server is stopping"});
  Goodbye();
}

}  // namespace pg::server

// The directory on a real Redis (a private redis-server per test): claims, publications,
// searches, bad data, a Redis that goes away or hangs, and the texts the directory reads.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include "server/redis_directory.h"
#include "support/redis_process.h"
#include "server/ticket.h"

namespace pg::server {
namespace {

using namespace std::chrono_literals;
using Kind = DirectoryAnswer::Kind;

// An upper bound for slow machines; Eventually returns as soon as its condition holds.
constexpr auto kRedisDeadline = 15s;

// Looks once more after the deadline, for a condition that came true during the last sleep. The
// condition may run many times, so one that calls Find() sends a new request on every round.
bool Eventually(const std::function<bool()>& done) {
  const auto until = std::chrono::steady_clock::now() + kRedisDeadline;
  while (std::chrono::steady_clock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return done();
}

// One server's directory, with its answers and log lines collected.
struct Member {
  // Start() has run by the time the constructor returns; a failure is recorded but does not end
  // the test, and `started` keeps the result.
  Member(const std::string& url, const std::string& id, std::uint32_t timeout_ms = 300)
      : dir(Options(url, id, timeout_ms), [this](std::string_view l) { log.emplace_back(l); }) {
    std::string error;
    started = dir.Start(error);
    EXPECT_TRUE(started) << error;
  }
  static RedisDirectoryOptions Options(const std::string& url, const std::string& id, std::uint32_t timeout_ms) {
    RedisDirectoryOptions o;
    o.url = url;
    o.serverId = id;
    // Made from the id, so server "a" is "a.example:7777", the text the tests expect in the
    // records.
    o.publicAddress = id + ".example:7777";
    // Records live 2 s and are refreshed every 300 ms, about six times per lifetime: one late
    // refresh loses nothing, yet a test can outwait an expiry with a short sleep.
    o.expirySeconds = 2;
    o.refreshMs = 300;
    o.timeoutMs = timeout_ms;
    o.retryMinMs = 20;
    o.retryMaxMs = 300;
    return o;
  }
  // Waits for the answer to `request`.
  DirectoryAnswer Await(std::uint64_t request) {
    DirectoryAnswer found;
    bool got = false;
    // Takes whatever answers have come in and drops those to other requests, so a Member can have
    // just one request under way at a time. After the deadline the caller gets a default answer,
    // and the test is marked failed.
    Eventually([&] {
      std::vector<DirectoryAnswer> answers;
      dir.TakeAnswers(answers);
      for (DirectoryAnswer& a : answers)
        if (a.request == request) {
          found = std::move(a);
          got = true;
        }
      return got;
    });
    EXPECT_TRUE(got) << "no answer to request " << request;
    return found;
  }
  DirectoryAnswer Claim(const RoomRecord& r) {
    // Ids start at 1 and are never reused within a Member, so a late answer to an earlier request
    // is not mistaken for this one.
    dir.Claim(++requests, r);
    return Await(requests);
  }
  // An empty name asks for any open room of another server; a name asks for that room, full or
  // not.
  DirectoryAnswer Find(const std::string& name) {
    dir.Find(++requests, name);
    return Await(requests);
  }
  bool Logged(const std::string& part) {
    std::vector<DirectoryAnswer> ignored;
    // The answers taken here are thrown away, so Logged() must not be called while a request is
    // still waiting for its answer.
    dir.TakeAnswers(ignored);  // hands over the log lines
    for (const std::string& l : log)
      if (l.find(part) != std::string::npos) return true;
    return false;
  }

  // Declared before `dir`, whose log callback writes to it: it exists before the directory is
  // built and is destroyed after it.
  std::vector<std::string> log;
  RedisDirectory dir;
  bool started = false;
  std::uint64_t requests = 0;
};

// Leaves out the server and its address, which the directory fills in with its own: the record of
// "555" claimed by a reads server=a address=a.example:7777.
RoomRecord Room(const std::string& name, int players, int max = 4) {
  RoomRecord r;
  r.name = name;
  r.players = players;
  r.maxPlayers = max;
  return r;
}

// Each test gets a new fixture and so a Redis of its own, which is why they can all use the same
// room names and keys.
class RedisDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(redis.Start()) << redis.error(); }
  std::optional<std::string> Get(const std::string& key) { return redis.Command({"GET", key}); }
  // -9 means the command gave no reply, apart from Redis's own -1 (no expiry) and -2 (no such
  // key); all three fail a check for > 0.
  int Ttl(const std::string& key) { return std::stoi(redis.Command({"TTL", key}).value_or("-9")); }
  bool IsOpen(const std::string& name) { return redis.Command({"SISMEMBER", "pg:open", name}) == "1"; }

  testing::RedisProcess redis;
};

TEST_F(RedisDirectoryTest, NamesAreClaimedOnceAndRoomsFoundAsTheyArePublished) {
  Member a(redis.url(), "a");
  Member b(redis.url(), "b");
  EXPECT_EQ(a.Claim(Room("555", 1)).kind, Kind::kClaimed);
  EXPECT_EQ(b.Claim(Room("555", 1)).kind, Kind::kTaken);
  EXPECT_EQ(Get("pg:room:555"), "pg1 server=a address=a.example:7777 players=1 max=4 open=1 visible=1");
  EXPECT_GT(Ttl("pg:room:555"), 0);
  EXPECT_LE(Ttl("pg:room:555"), 2);
  EXPECT_TRUE(IsOpen("555"));
  ASSERT_TRUE(Eventually([&] { return Ttl("pg:server:a") > 0; }));
  EXPECT_LE(Ttl("pg:server:a"), 2);
  EXPECT_EQ(Get("pg:server:a"), "a.example:7777");

  // Full: no longer offered to random joins, still found by name (as full).
  a.dir.Publish(Room("555", 4));
  // Publish() has no answer to wait for, so its effect is watched for in Redis itself.
  ASSERT_TRUE(Eventually([&] { return !IsOpen("555"); }));
  EXPECT_EQ(b.Find("").kind, Kind::kNotFound);
  const DirectoryAnswer byName = b.Find("555");
  ASSERT_EQ(byName.kind, Kind::kFound);
  // The record still says open=1 with 4 of 4 players: being full takes the name out of pg:open, it
  // does not change the room's own flag.
  EXPECT_EQ(byName.room, (RoomRecord{"555", "a", "a.example:7777", 4, 4, true, true}));
  EXPECT_FALSE(byName.room.HasPlace());

  // The fullest open room of another server comes first; a server is never sent to its own.
  a.dir.Publish(Room("555", 2));
  EXPECT_EQ(a.Claim(Room("556", 1)).kind, Kind::kClaimed);
  ASSERT_TRUE(Eventually([&] { return IsOpen("555"); }));
  // Room 555 has 2 players and 556 has 1, so 555 must be the one offered.
  const DirectoryAnswer any = b.Find("");
  ASSERT_EQ(any.kind, Kind::kFound);
  EXPECT_EQ(any.room.name, "555");
  EXPECT_EQ(any.room.players, 2);
  EXPECT_EQ(a.Find("").kind, Kind::kNotFound);
  EXPECT_EQ(a.Find("555").kind, Kind::kNotFound);

  // Refreshed while the server lives, gone when it takes the room back, and the name is free.
  std::this_thread::sleep_for(2500ms);
  // The sleep of 2.5 s outlasts the 2 s expiry, so the record can be here only because a refreshed
  // it.
  EXPECT_EQ(b.Find("556").kind, Kind::kFound);
  a.dir.Withdraw("555");
  ASSERT_TRUE(Eventually([&] { return !Get("pg:room:555"); }));
  EXPECT_FALSE(IsOpen("555"));
  EXPECT_EQ(b.Claim(Room("555", 1)).kind, Kind::kClaimed);

  // A name that another server took over (a's record expired while a could not reach Redis) is
  // not written over by a, which says so.
  const std::string taken = "pg1 server=b address=b.example:7777 players=1 max=4 open=1 visible=1";
  // Written behind both servers' backs: a still believes that it holds 556 when it publishes next.
  redis.Command({"SET", "pg:room:556", taken});
  a.dir.Publish(Room("556", 3));
  ASSERT_TRUE(Eventually([&] { return a.Logged("room \"556\" is held by another server"); }));
  EXPECT_EQ(Get("pg:room:556"), taken);
}

TEST_F(RedisDirectoryTest, AServerThatStopsTakesItsRoomsAndHeartbeatAlong) {
  {
    Member a(redis.url(), "a");
    EXPECT_EQ(a.Claim(Room("555", 1)).kind, Kind::kClaimed);
    // Waits until the heartbeat is there, or finding it gone below would prove nothing.
    ASSERT_TRUE(Eventually([&] { return Get("pg:server:a").has_value(); }));
  }
  // Checked without waiting: the directory's destructor must have removed the keys before the
  // block ended.
  EXPECT_FALSE(Get("pg:room:555"));
  EXPECT_FALSE(Get("pg:server:a"));
  EXPECT_FALSE(IsOpen("555"));
}

TEST_F(RedisDirectoryTest, DataThatDoesNotParseIsIgnoredAndLogged) {
  Member b(redis.url(), "b");
  redis.Command({"SET", "pg:room:x", "garbage"});
  // Wrong twice over: the address has no port, and 9 players exceed the maximum of 4.
  redis.Command({"SET", "pg:room:y", "pg1 server=z address=evil players=9 max=4 open=1 visible=1"});
  redis.Command({"SADD", "pg:open", "x", "y", "ghost"});
  // A hash under a room's key: Redis answers a string read of it with an error, not with a value.
  redis.Command({"HSET", "pg:room:h", "server", "z"});
  EXPECT_EQ(b.Find("x").kind, Kind::kNotFound);
  EXPECT_EQ(b.Find("h").kind, Kind::kNotFound);
  EXPECT_EQ(b.Find("").kind, Kind::kNotFound);
  EXPECT_TRUE(b.Logged("ignored the record of room \"x\""));
  EXPECT_TRUE(b.Logged("ignored the record of room \"y\""));
  // Four: x and h when asked for by name, then x and y again in the open search. The ghost has no
  // record at all and is not counted.
  EXPECT_NE(b.dir.FormatCounters().find("directory_bad_records 4"), std::string::npos) << b.dir.FormatCounters();
  // A name whose record expired leaves the open set; bad records are left for people to see.
  EXPECT_FALSE(IsOpen("ghost"));
  EXPECT_TRUE(IsOpen("x"));
}

TEST_F(RedisDirectoryTest, WithRedisGoneAnswersAreUnavailableAndRoomsComeBackWithIt) {
  Member a(redis.url(), "a");
  EXPECT_EQ(a.Claim(Room("555", 1)).kind, Kind::kClaimed);
  redis.Kill();
  // The first call finds it gone; every later one is answered at once.
  ASSERT_TRUE(Eventually([&] { return a.Find("").kind == Kind::kUnavailable; }));
  EXPECT_EQ(a.Claim(Room("556", 1)).kind, Kind::kUnavailable);
  EXPECT_EQ(a.Find("777").kind, Kind::kUnavailable);
  EXPECT_TRUE(a.Logged("lost Redis"));
  ASSERT_TRUE(Eventually([&] { return a.Logged("cannot reach Redis"); }));
  a.dir.Publish(Room("555", 3));  // kept for when it is back

  // An empty Redis again (no persistence): the server lists its room anew, as it is now.
  ASSERT_TRUE(redis.Start()) << redis.error();
  // players=3 comes from the Publish() made while Redis was down; the claim had said 1. The new
  // Redis started empty, so the server itself must have written this.
  ASSERT_TRUE(Eventually([&] { return Get("pg:room:555").value_or("").find("players=3") != std::string::npos; }));
  ASSERT_TRUE(Eventually([&] { return Get("pg:server:a").has_value(); }));
  EXPECT_TRUE(a.dir.Connected());
  // The claim of 556 that failed during the outage left nothing behind that would block this one.
  EXPECT_EQ(a.Claim(Room("556", 1)).kind, Kind::kClaimed);
}

TEST_F(RedisDirectoryTest, ARedisThatHangsCountsAsUnreachable) {
  Member a(redis.url(), "a", /*timeout_ms=*/200);
  EXPECT_EQ(a.Claim(Room("555", 1)).kind, Kind::kClaimed);
  // Unlike Kill(), this leaves the process and its connections in place, so the directory can
  // notice only by its 200 ms timeout.
  redis.Pause();
  EXPECT_EQ(a.Find("555").kind, Kind::kUnavailable);
  EXPECT_TRUE(a.Logged("no answer within 200 ms"));
  redis.Resume();
  // With Redis answering again, a's own room is the only one listed, and a server is not offered
  // its own: kNotFound is the healthy answer here.
  ASSERT_TRUE(Eventually([&] { return a.Find("").kind == Kind::kNotFound; }));
  EXPECT_NE(a.dir.FormatCounters().find("directory_failures "), std::string::npos);
}

TEST(RedisSentinel, TheDirectoryFollowsTheMasterThroughAFailOver) {
  testing::RedisProcess master, replica, sentinel;
  ASSERT_TRUE(master.Start(/*tcp=*/true)) << master.error();
  ASSERT_TRUE(replica.Start(true, {"--replicaof", "127.0.0.1", std::to_string(master.port())})) << replica.error();
  ASSERT_TRUE(Eventually([&] {
    return replica.Command({"INFO", "replication"}).value_or("").find("master_link_status:up") != std::string::npos;
  }));
  ASSERT_TRUE(sentinel.StartSentinel("garage", master.port())) << sentinel.error();
  // A Sentinel learns of replicas by asking the master, so this must be settled before the master
  // is killed, or there would be nothing to promote.
  ASSERT_TRUE(Eventually([&] {
    return sentinel.Command({"SENTINEL", "replicas", "garage"}).value_or("").find(std::to_string(replica.port())) !=
           std::string::npos;
  })) << "the Sentinel knows the replica";

  Member a("sentinel://127.0.0.1:1," + std::string("127.0.0.1:") + std::to_string(sentinel.port()) + "/garage", "a");
  EXPECT_EQ(a.Claim(Room("555", 1)).kind, Kind::kClaimed) << "the first Sentinel is down; the second answers";
  EXPECT_TRUE(master.Command({"GET", "pg:room:555"}).has_value());

  // The master dies; the Sentinel makes the replica the master, and the server finds it there
  // and writes its room again.
  master.Kill();
  // Longer than the usual deadline: the Sentinel has to notice the loss, agree on it and promote
  // the replica before the directory can reconnect.
  const auto until = std::chrono::steady_clock::now() + 60s;
  bool moved = false;
  while (!moved && std::chrono::steady_clock::now() < until) {
    moved = a.dir.Connected() && a.Find("555").kind == Kind::kNotFound &&  // found as its own, not unavailable
            replica.Command({"GET", "pg:room:555"}).has_value();
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_TRUE(moved) << "the directory did not follow the fail-over";
  // The room's record could also have reached the replica by replication, so its role is checked
  // as well; the claim below then shows that it accepts writes.
  EXPECT_NE(replica.Command({"ROLE"}).value_or("").find("master"), std::string::npos);
  EXPECT_EQ(a.Claim(Room("556", 1)).kind, Kind::kClaimed);
}

TEST(DirectoryTexts, RecordsReadBackOnlyWhenWellFormed) {
  // The two counts differ and so do the two flags, so a mix-up of either pair would show in the
  // comparison.
  const RoomRecord r{"555", "srv-1", "10.0.0.2:7777", 3, 4, true, false};
  std::string why;
  EXPECT_EQ(ParseRoomRecord("555", FormatRoomRecord(r), why), r);
  // Apart from the empty text, every entry departs from a good record in one place, so no other
  // rule can hide a check that does not work.
  for (const char* bad : {
           "", "pg2 server=a address=h:1 players=1 max=4 open=1 visible=1",
           "pg1 server=a address=h:1 players=1 max=4 open=1",                      // a field missing
           "pg1 server=a address=h:1 players=1 max=4 open=1 visible=1 extra=1",    // one too many
           "pg1 address=h:1 server=a players=1 max=4 open=1 visible=1",            // out of order
           "pg1 server=a b address=h:1 players=1 max=4 open=1 visible=1",          // a space in the id
           "pg1 server=a address=h players=1 max=4 open=1 visible=1",              // no port
           "pg1 server=a address=h:99999 players=1 max=4 open=1 visible=1",
           "pg1 server=a address=h;rm:1 players=1 max=4 open=1 visible=1",
           "pg1 server=a address=h:1 players=5 max=4 open=1 visible=1",
           "pg1 server=a address=h:1 players=-1 max=4 open=1 visible=1",
           "pg1 server=a address=h:1 players=1 max=0 open=1 visible=1",
           "pg1 server=a address=h:1 players=1 max=4 open=yes visible=1",
           "pg1 server=a address=h:1 players=01x max=4 open=1 visible=1",
       }) {
    EXPECT_FALSE(ParseRoomRecord("555", bad, why)) << bad;
    EXPECT_FALSE(why.empty()) << bad;
  }
}

TEST(DirectoryTexts, DirectoryUrls) {
  std::string error;
  auto tcp = ParseDirectoryUrl("redis://10.0.0.5:6380", error);
  ASSERT_TRUE(tcp);
  EXPECT_EQ(tcp->host, "10.0.0.5");
  EXPECT_EQ(tcp->port, 6380);
  auto unix_socket = ParseDirectoryUrl("unix:/run/redis/r.sock", error);
  ASSERT_TRUE(unix_socket);
  EXPECT_EQ(unix_socket->path, "/run/redis/r.sock");
  auto sentinel = ParseDirectoryUrl("sentinel://s1:26379,s2:26380/garage", error);
  ASSERT_TRUE(sentinel);
  EXPECT_EQ(sentinel->master, "garage");
  EXPECT_EQ(sentinel->sentinels, (std::vector<std::pair<std::string, int>>{{"s1", 26379}, {"s2", 26380}}));
  // In turn: nothing at all, no port, no host, port 0, an empty path, no master, an empty master
  // name, a Sentinel without a port, and another scheme.
  for (const char* bad : {"", "redis://host", "redis://:6379", "redis://h:0", "unix:", "sentinel://s1:1",
                          "sentinel://s1:1/", "sentinel://s1/garage", "http://h:1"})
    EXPECT_FALSE(ParseDirectoryUrl(bad, error)) << bad;
}

TEST(TicketSecret, AFileMustBeLongAndPrivate) {
  // The process id in the name keeps test runs at the same time out of each other's files.
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("pg-secret-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  auto write = [&](const std::string& name, const std::string& bytes, mode_t mode) {
    const auto p = dir / name;
    std::ofstream(p, std::ios::binary) << bytes;
    // Sets the mode outright, since the one a new file gets depends on the umask. The temporary
    // stream has been closed by now, so the bytes are written.
    chmod(p.c_str(), mode);
    return p.string();
  };
  std::string error;
  EXPECT_TRUE(TicketKey::FromFile(write("good", std::string(48, 's'), 0600), error)) << error;
  // 31 bytes is one below the minimum of 32, with the mode as it should be.
  EXPECT_FALSE(TicketKey::FromFile(write("short", std::string(31, 's'), 0600), error));
  EXPECT_NE(error.find("at least 32"), std::string::npos);
  // The same 48 bytes as the good file, so the mode alone is at fault; `error` then holds the
  // message that must not quote them.
  EXPECT_FALSE(TicketKey::FromFile(write("open", std::string(48, 's'), 0644), error));
  EXPECT_NE(error.find("other users"), std::string::npos);
  EXPECT_EQ(error.find(std::string(48, 's')), std::string::npos) << "the secret is never in a message";
  EXPECT_FALSE(TicketKey::FromFile((dir / "missing").string(), error));
  // Two servers with the same file sign alike; another secret does not pass.
  TicketDesk a(*TicketKey::FromFile(write("good", std::string(48, 's'), 0600), error), "a");
  TicketDesk b(*TicketKey::FromFile(write("good", std::string(48, 's'), 0600), error), "b");
  // Also named "b", the server the ticket is issued for, so its refusal can come only from the
  // different secret.
  TicketDesk other(TicketKey::FromSecret(std::string(48, 't')), "b");
  const std::string t = a.Issue(Ticket::Kind::kByName, 1, "b", "555", "Ana");
  EXPECT_FALSE(other.Check(t, "555", "Ana").ok());
  EXPECT_TRUE(b.Check(t, "555", "Ana").ok());
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace pg::server

// Scale-out benchmark: k room-server processes (each on a core of its own) sharing one Redis
// directory, and bot players in worker processes on the other cores. Every bot connects to one of
// the servers (picked at random), joins a random room through the directory (following redirects, or
// making a room when none is open) and streams its truck's 16 values at 10 Hz; receivers measure
// the relay latency from the send stamp. For each k the number of rooms grows step by step while
// the p99 latency stays within the budget and enough states arrive; the last step that holds is
// the figure: total rooms held at p99 <= 5 ms and >= 99.9 % delivered.
//
//   pg-directory-scale --server-cores 8,9,10,11 --bot-cores 12,13 --k 1,2,4
//
// Bots are lean protocol bots: a small ENet host for each connection (a connect cookie is a
// socket's, spent by one connect), the game's connect cookie and its own message encoding.
#include <CLI/CLI.hpp>
#include <enet/enet.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "backends/enet_cookie_connect.h"
#include "net/messages.h"
#include "net/protocol.h"
#include "net/state_codec.h"

namespace {

namespace net = pg::net;
using pg::NetworkId;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// Finds how many rooms k server processes hold within a latency and delivery budget. The
// controller in main starts Redis, the servers and copies of this program as bot workers, and
// talks to the workers over pipes, a line for each command and a line for each report. A worker
// runs its bots on one thread, where Service receives, moves bots through their join steps,
// streams and flushes. The controller merges the workers' histograms and adds rooms until a step
// fails. Stamps from one process can be read in another because Linux processes share the steady
// clock.
std::int64_t NowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count();
}

// ---- Latency histogram: 10 µs buckets up to 100 ms -----------------------------------------------

constexpr int kBucketUs = 10;
// 10000 buckets of 10 µs reach 100 ms; the histogram has one more for whatever is slower.
constexpr int kBuckets = 10000;

// Fixed buckets let results of several workers be merged by adding counts, so percentiles come
// from all the samples together. A latency of 5237 µs goes to bucket 523, one of 250 ms to the
// last bucket, and a negative one to bucket 0.
struct Histogram {
  std::vector<std::uint64_t> counts = std::vector<std::uint64_t>(kBuckets + 1, 0);
  void Add(std::int64_t us) { ++counts[static_cast<std::size_t>(std::clamp<std::int64_t>(us / kBucketUs, 0, kBuckets))]; }
  std::uint64_t Total() const {
    std::uint64_t n = 0;
    for (auto c : counts) n += c;
    return n;
  }
  // Finds the first bucket whose running count exceeds p percent of the total. With 200 samples,
  // p99 wants 198 and gives the bucket of the 199th smallest. An empty histogram gives 0, which
  // would pass a latency budget, so callers have to check delivery as well.
  double Percentile(double p) const {  // milliseconds, the bucket's upper edge
    const std::uint64_t total = Total();
    if (total == 0) return 0;
    const auto want = static_cast<std::uint64_t>(p / 100.0 * static_cast<double>(total));
    std::uint64_t seen = 0;
    for (std::size_t i = 0; i < counts.size(); ++i) {
      seen += counts[i];
      if (seen > want) return static_cast<double>((i + 1) * kBucketUs) / 1000.0;
    }
    return static_cast<double>(kBuckets * kBucketUs) / 1000.0;
  }
  // Writes only the buckets in use, as index:count, each with a space in front: 4 samples in
  // bucket 523 become " 523:4". An empty histogram becomes an empty string.
  std::string Encode() const {
    std::string out;
    for (std::size_t i = 0; i < counts.size(); ++i)
      if (counts[i]) out += " " + std::to_string(i) + ":" + std::to_string(counts[i]);
    return out;
  }
  // Adds to the counts already there, which is how reports are merged. It reads to the end of the
  // stream, so anything that follows the pairs has to be cut off first.
  void Decode(std::istringstream& in) {
    for (std::string pair; in >> pair;) {
      const auto colon = pair.find(':');
      counts[std::stoul(pair.substr(0, colon))] += std::stoull(pair.substr(colon + 1));
    }
  }
};

// ---- Processes pinned to cores ---------------------------------------------------------------

struct Child {
  pid_t pid = -1;
  int in = -1;   // its standard input (ours to write)
  FILE* out = nullptr;  // its standard output
};

int g_nice = 0;  // niceness of every process the benchmark starts

// Starts a program on one core with its standard input and output on pipes. Affinity and niceness
// are set between fork and exec, and both survive the exec, so the new program has them from its
// start and needs no options for them.
Child Spawn(const std::vector<std::string>& argv, int core, bool quiet_stderr) {
  int to[2], from[2];
  if (pipe(to) != 0 || pipe(from) != 0) throw std::runtime_error("pipe");
  Child c;
  c.pid = fork();
  if (c.pid == 0) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(core, &set);
    sched_setaffinity(0, sizeof set, &set);
    if (g_nice != 0) setpriority(PRIO_PROCESS, 0, g_nice);
    dup2(to[0], 0);
    dup2(from[1], 1);
    if (quiet_stderr) {
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, 2);
    }
    close(to[1]);
    close(from[0]);
    std::vector<char*> args;
    // The strings belong to argv, which stays alive in the forked child until exec replaces its
    // memory.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // execvp looks a bare name such as redis-server up in PATH and takes a name with a slash as it
    // is.
    execvp(args[0], args.data());
    // Reached only if the exec failed. _exit leaves out the exit handlers and the output buffers
    // copied from the parent, which would otherwise be written twice.
    _exit(127);
  }
  close(to[0]);
  close(from[1]);
  c.in = to[1];
  c.out = fdopen(from[0], "r");
  return c;
}

// Blocks until a whole line is in and returns it without its newline. A line longer than the
// buffer is put together from several reads. At the end of the output it returns what is left, so
// an empty result means either an empty line or the end.
std::string ReadLine(Child& c) {
  char buf[1 << 16];
  std::string line;
  while (fgets(buf, sizeof buf, c.out)) {
    line += buf;
    if (!line.empty() && line.back() == '\n') {
      line.pop_back();
      return line;
    }
  }
  return line;
}

// main ignores SIGPIPE, so writing to a child that has exited is reported here as an error and
// does not end the benchmark.
void Tell(Child& c, const std::string& line) {
  const std::string l = line + "\n";
  if (write(c.in, l.data(), l.size()) < 0) perror("write");
}

// Waits until the process is gone, so its core is free for what comes next. Resetting the Child
// makes a second call do nothing.
void Stop(Child& c, int sig = SIGTERM) {
  if (c.pid <= 0) return;
  kill(c.pid, sig);
  waitpid(c.pid, nullptr, 0);
  if (c.in >= 0) close(c.in);
  if (c.out) fclose(c.out);
  c = Child{};
}

// Asks a server for its counters (SIGUSR1) and reads them from its standard output.
bool g_directory = true;  // the servers print directory counters last

// Reads "name value" lines until the one that the server prints last, which depends on
// g_directory. It has to stop exactly there: another ReadLine would block, as the server prints
// nothing more until it is asked again. The server's start-up line must have been read before the
// first call.
std::map<std::string, long long> Counters(Child& server) {
  std::map<std::string, long long> out;
  kill(server.pid, SIGUSR1);
  for (std::string line = ReadLine(server); !line.empty(); line = ReadLine(server)) {
    const auto space = line.find(' ');
    if (space != std::string::npos) out[line.substr(0, space)] = std::stoll(line.substr(space + 1));
    if (line.rfind(g_directory ? "directory_latency_us_max" : "enet_send_failures", 0) == 0) break;
  }
  return out;
}

// User and system time of the whole process, all its threads included. With 100 clock ticks a
// second, 250 ticks are 2.5 s.
double CpuSeconds(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string s((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  // The second field is the program's name in parentheses and may itself contain spaces or
  // parentheses, so counting starts after the last closing one, at field 3.
  std::istringstream in(s.substr(s.rfind(')') + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && in >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// ---- The bot worker ----------------------------------------------------------------------------

struct BotState {
  // Connect sets kConnecting, the server's welcome kJoining, and the joined-room message kInRoom.
  // A redirect goes back to kConnecting, and a lost connection to kIdle.
  enum Phase : std::uint8_t { kIdle, kConnecting, kJoining, kInRoom } phase = kIdle;
  // Null until the cookie has arrived and the connect has gone out, and again after a disconnect;
  // Send drops messages meanwhile.
  ENetPeer* peer = nullptr;
  pg::EnetCookieConnect cookie;  // the connect under way: asking the server for a cookie first
  std::uint8_t seq = 0;          // of the full state it streams
  std::uint32_t actor = 0;
  int members = 0;
  std::string room;
  std::string hopRoom, hopTicket;  // a redirect to follow once the new connection is up
  bool redirected = false;
  // joinStartUs is set once, when the join begins, so a join that follows a redirect is timed over
  // both connections.
  std::int64_t joinStartUs = 0, nextSendUs = 0;
};

class Worker {
 public:
  Worker(int index, int workers, std::vector<int> ports, double hz)
      : index_(index), workers_(workers), ports_(std::move(ports)), intervalUs_(static_cast<std::int64_t>(1e6 / hz)) {
    enet_initialize();
  }

  // Service waits up to 1 ms for traffic, which keeps this loop from spinning. Grow and Measure
  // run their own Service loops, so a command sent meanwhile stays in the pipe until they return.
  void Run() {
    std::string cmd;
    for (;;) {
      Service();
      std::string line;
      if (ReadCommand(line)) {
        std::istringstream in(line);
        in >> cmd;
        if (cmd == "grow") {
          std::size_t total = 0;
          in >> total;
          Grow(total);
        } else if (cmd == "measure") {
          double seconds = 0;
          in >> seconds;
          Measure(seconds);
        } else if (cmd == "quit") {
          for (BotState& b : bots_)
            if (b.peer) enet_peer_disconnect_now(b.peer, static_cast<std::uint32_t>(net::DisconnectCode::kClientLeft));
          for (ENetHost* h : hosts_) enet_host_flush(h);
          return;
        }
      }
    }
  }

 private:
  // Returns at once if no input waits; otherwise it reads up to the newline. It reads byte by byte
  // without a buffer, because poll cannot see input that a buffered reader has already taken from
  // the pipe.
  bool ReadCommand(std::string& line) {
    pollfd p{0, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) return false;
    char c;
    while (read(0, &c, 1) == 1) {
      if (c == '\n') return true;
      line += c;
    }
    // End of input counts as quit, and replaces a line that was cut short.
    line = "quit";
    return true;
  }

  // Bots of this worker up to `total`, joined in small waves through the directory.
  void Grow(std::size_t total) {
    std::vector<std::uint32_t> joinUs;
    std::size_t redirected = 0;
    const std::size_t first = bots_.size();
    // The total covers the bots already there, so it must not fall below their number. The resize
    // may move every BotState, so nothing may keep a pointer to one across it.
    bots_.resize(total);
    // One join at a time per worker: a bot that finds no open room has made one and is in it
    // before this worker's next bot asks for a random room.
    constexpr std::size_t kInFlight = 1;
    std::size_t next = first;
    // 120 s for the whole wave. If some bot never gets in, the report covers those that did.
    const std::int64_t deadline = NowUs() + 120'000'000;
    for (;;) {
      std::size_t busy = 0, done = 0;
      for (std::size_t i = first; i < bots_.size(); ++i) {
        if (bots_[i].phase == BotState::kInRoom) ++done;
        else if (bots_[i].phase != BotState::kIdle) ++busy;
      }
      if (done == bots_.size() - first || NowUs() > deadline) break;
      while (busy < kInFlight && next < bots_.size()) {
        StartJoin(next++);
        ++busy;
      }
      Service();
    }
    // Rooms are collected over all of this worker's bots, old and new, but redirects only over the
    // new ones. The set counts a room once, however many of the worker's bots are in it.
    std::set<std::string> rooms;
    for (std::size_t i = 0; i < bots_.size(); ++i) {
      const BotState& b = bots_[i];
      if (b.phase != BotState::kInRoom) continue;
      rooms.insert(b.room);
      if (i >= first) {
        redirected += b.redirected;
      }
    }
    // The report reads: joined, rooms, redirects, joins, histogram pairs, a bar, room names. The
    // bar tells the reader where the pairs end. Names are separated by spaces, so they must not
    // contain any.
    std::string line = "joined " + std::to_string(rooms.size()) + " " + std::to_string(redirected) + " " +
                       std::to_string(joinHist_.Total()) + " " + joinHist_.Encode();
    // Cleared so that the next report covers only its own wave of joins.
    joinHist_ = Histogram{};
    line += " |";
    for (const std::string& r : rooms) line += " " + r;
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
  }

  // The hash input is a number no other bot of the run has: bot 3 of worker 1, with two workers,
  // gets 3 * 2 + 1 + 1 = 8. There is no random seed, so with the same workers and server count a
  // bot picks the same place in the port list on every run.
  void StartJoin(std::size_t i) {
    BotState& b = bots_[i];
    // Players come to any server; in turn would put every room's first player on the same
    // server (four bots a room, four servers).
    std::uint64_t h = (i * static_cast<std::uint64_t>(workers_) + static_cast<std::uint64_t>(index_) + 1) *
                      0x9E3779B97F4A7C15ull;  // splitmix64's mix
    h = (h ^ (h >> 30)) * 0xBF58476D1CE4E5B9ull;
    h = (h ^ (h >> 27)) * 0x94D049BB133111EBull;
    h ^= h >> 31;
    b.joinStartUs = NowUs();
    Connect(i, "127.0.0.1", ports_[h % ports_.size()]);
  }

  // Begins a connection on a fresh host; used for the first connect and for redirects alike. The
  // host has to be a numeric address, as no name is looked up.
  void Connect(std::size_t i, const std::string& host, int port) {
    ENetAddress a{};
    enet_address_set_host_ip(&a, host.c_str());
    a.port = static_cast<enet_uint16>(port);
    BotState& b = bots_[i];
    // The connect itself goes out once the server's cookie is in (Service).
    b.peer = nullptr;
    b.cookie.Begin(NewHost(i), a.host, a.port, net::kChannelCount, static_cast<std::uint64_t>(NowUs() / 1000));

    b.phase = BotState::kConnecting;
  }

  void Send(BotState& b, const net::Message& m) {
    if (!b.peer) return;  // between two connections
    const net::Bytes bytes = net::Encode(m);
    // States go unreliably on channel 1, everything else reliably and in order on channel 0, so a
    // lost state is not sent again and does not hold up the room messages.
    const bool state = net::TypeOf(m) == net::MsgType::kStateFull;
    ENetPacket* p = enet_packet_create(bytes.data(), bytes.size(), state ? 0 : ENET_PACKET_FLAG_RELIABLE);
    // ENet takes over the packet only if the send succeeds; after a failure it is still ours to
    // free.
    if (enet_peer_send(b.peer, state ? 1 : 0, p) != 0) enet_packet_destroy(p);
  }

  // Drives a bot's join: each reply from the server triggers the next request, until the bot is in
  // a room. Bytes that do not decode are ignored.
  void OnMessage(std::size_t i, net::ByteView bytes) {
    BotState& b = bots_[i];
    net::Decoded d = net::Decode(bytes);
    if (!d.ok()) return;
    switch (net::TypeOf(d.message)) {
      case net::MsgType::kWelcome:
        Send(b, net::SetNickname{"bot" + std::to_string(index_) + "-" + std::to_string(i)});
        // A redirected bot asks for the room it was sent to and shows the ticket from the first
        // server; any other bot asks for a random room.
        if (!b.hopRoom.empty()) Send(b, net::JoinRoom{b.hopRoom, b.hopTicket});
        else Send(b, net::JoinRandom{});
        b.phase = BotState::kJoining;
        return;
      case net::MsgType::kJoinRandomFailed:
        // No open room anywhere: make one here; the server names it after itself.
        Send(b, net::CreateRoom{"", true, true, 4});
        return;
      case net::MsgType::kRequestRefused: {
        const auto& r = std::get<net::RequestRefused>(d.message);
        // JoinRoom is sent only after a redirect, so its refusal means that the room could not be
        // entered after all; the bot makes one on the server it has reached.
        if (r.request == net::MsgType::kJoinRoom) Send(b, net::CreateRoom{"", true, true, 4});
        return;
      }
      case net::MsgType::kRedirect: {
        auto& r = std::get<net::Redirect>(d.message);
        b.hopRoom = r.room;
        b.hopTicket = r.ticket;
        b.redirected = true;
        // disconnect_later lets packets already queued go out first.
        enet_peer_disconnect_later(b.peer, static_cast<std::uint32_t>(net::DisconnectCode::kClientLeft));
        // Cuts the old connection off from the bot, so that its later disconnect event neither
        // counts as a loss nor resets the bot. This must come before Connect, which clears b.peer.
        b.peer->data = nullptr;
        const auto colon = r.address.rfind(':');
        Connect(i, r.address.substr(0, colon), std::stoi(r.address.substr(colon + 1)));
        return;
      }
      case net::MsgType::kJoinedRoom: {
        const auto& j = std::get<net::JoinedRoom>(d.message);
        b.phase = BotState::kInRoom;
        b.room = j.name;
        b.actor = j.actor;
        b.members = static_cast<int>(j.players.size());
        joinHist_.Add(NowUs() - b.joinStartUs);
        net::Instantiate inst;
        // The first id after the start of this actor's range. Stream builds the same id, and the
        // two must agree for the states to belong to this truck.
        inst.id = static_cast<NetworkId>(b.actor) * net::kIdsPerActor + 1;
        inst.owner = b.actor;
        inst.resource = "saveiro";
        Send(b, inst);
        // Spreads the first sends over the interval. At 10 Hz (100000 µs) bot 1 waits 7919 µs and
        // bot 13 waits 102947 % 100000 = 2947 µs.
        b.nextSendUs = NowUs() + static_cast<std::int64_t>(i * 7919 % static_cast<std::size_t>(intervalUs_));
        return;
      }
      case net::MsgType::kPlayerList:
        // Kept current as players come and go, because Stream works out from it how many receivers
        // each state should reach.
        b.members = static_cast<int>(std::get<net::PlayerList>(d.message).players.size());
        return;
      case net::MsgType::kStateFull: {
        if (!counting_) return;
        const auto& s = std::get<net::StateFull>(d.message);
        if (s.values.size() < 15) return;
        // Index 14 is where Stream puts the send stamp.
        const pg::NetValue value = net::Dequantise(s.values[14]);
        const auto* stamp = std::get_if<std::int32_t>(&value);
        if (!stamp || *stamp < countFrom_) return;  // sent before the measurement began
        ++received_;
        // Taken when the bot handles the message, so time spent waiting inside the worker counts
        // as latency too.
        latency_.Add((NowUs() & 0x7FFFFFFF) - *stamp);
        return;
      }
      default: return;
    }
  }

  void Stream() {
    const std::int64_t now = NowUs();
    for (std::size_t i = 0; i < bots_.size(); ++i) {
      BotState& b = bots_[i];
      if (b.phase != BotState::kInRoom || !streaming_ || now < b.nextSendUs) continue;
      // Each bot keeps its own phase within the interval, also after a pause: players' trucks
      // do not all send in the same millisecond.
      const std::int64_t phase = static_cast<std::int64_t>(i * 7919 % static_cast<std::size_t>(intervalUs_));
      // The next moment after now that lies on the bot's phase. With an interval of 100000, a
      // phase of 7919 and now at 1250000, the remainder is 42081, so the next send is at 1307919.
      // Slots missed meanwhile are skipped, not made up for.
      b.nextSendUs = now - ((now - phase) % intervalUs_) + intervalUs_;
      // The low 31 bits of the clock, so that the stamp fits a non-negative 32-bit value; the
      // receiver masks its own clock in the same way.
      const auto stamp = static_cast<std::int32_t>(now & 0x7FFFFFFF);
      values_ = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 0.35f, 0.12f, std::int32_t{2}, std::int32_t{3},
                 1.15f, stamp, std::string("bot")};
      // A full state every time: this benchmark is about the directory, not the stream's bytes.
      net::StateFull full{static_cast<NetworkId>(b.actor) * net::kIdsPerActor + 1, b.seq++, {}, net::WireError::kNone};
      for (const pg::NetValue& v : values_) full.values.push_back(net::Quantise(v));
      scratch_.clear();
      net::Writer w(scratch_);
      net::Encode(full, w);
      // ENet copies the bytes, so the scratch buffer can be used again for the next bot.
      ENetPacket* p = enet_packet_create(scratch_.data(), scratch_.size(), 0);
      if (enet_peer_send(b.peer, 1, p) != 0) {
        enet_packet_destroy(p);
        continue;
      }
      if (counting_) {
        ++sent_;
        // The server should pass a state on to everyone in the room but its sender: three
        // deliveries in a full room of four. States that could not be sent never get here.
        expected_ += static_cast<std::uint64_t>(std::max(0, b.members - 1));
      }
    }
  }

  // A fresh host (a socket of its own) for each connection of a bot: a connect cookie is a
  // socket's and is spent by one connect, so a bot sent back to a server it was on needs a new one.
  // The host of the connection a redirect leaves goes on being serviced until that one is closed.
  ENetHost* NewHost(std::size_t bot) {
    // Marks the host of the bot's earlier connection as left, so that Service no longer ties it to
    // the bot's cookie.
    for (std::size_t j = 0; j < hosts_.size(); ++j)
      if (hostBot_[j] == static_cast<std::ptrdiff_t>(bot)) hostBot_[j] = -1;
    ENetHost* host = enet_host_create(nullptr, 2, net::kChannelCount, 0, 0);
    if (!host) throw std::runtime_error("no ENet host");
    host->maximumPacketSize = 256 * 1024;
    host->maximumWaitingData = 16 * 1024 * 1024;
    hosts_.push_back(host);
    hostBot_.push_back(static_cast<std::ptrdiff_t>(bot));
    // hosts_, hostBot_ and fds_ share one index, so each new host needs an entry in all three.
    fds_.push_back({static_cast<int>(host->socket), POLLIN, 0});
    return host;
  }

  // One pass: wait (up to 1 ms) for any socket, hand out what arrived on every host, stream what
  // is due, send.
  void Service() {
    if (fds_.empty()) {
      poll(nullptr, 0, 1);
      return;
    }
    // The result is not looked at: every host is serviced even without input, since ENet also does
    // its resends and timeouts there.
    poll(fds_.data(), fds_.size(), 1);
    ENetEvent e;
    const auto now_ms = static_cast<std::uint64_t>(NowUs() / 1000);
    // Counts by index because handling a redirect adds a host to these vectors during the loop,
    // which would invalidate iterators. The new host gets its turn in the same pass.
    for (std::size_t j = 0; j < hosts_.size(); ++j) {
      ENetHost* h = hosts_[j];
      int r = 0;
      // Until the cookie is in, the socket is serviced through the cookie object and not by ENet
      // directly.
      if (hostBot_[j] >= 0 && bots_[static_cast<std::size_t>(hostBot_[j])].cookie.waitingForCookie()) {
        const auto i = static_cast<std::size_t>(hostBot_[j]);
        BotState& b = bots_[i];
        r = b.cookie.Service(&e, 0, now_ms);
        if (b.cookie.peer()) {
          b.peer = b.cookie.peer();
          // The index plus one, so that 0 can mean that no bot owns the peer. An index stays right
          // when bots_ grows and moves its elements; a pointer would not.
          b.peer->data = reinterpret_cast<void*>(i + 1);
          enet_peer_timeout(b.peer, ENET_PEER_TIMEOUT_LIMIT, 5000, 30000);
        }
      } else {
        r = enet_host_service(h, &e, 0);
      }
      while (r > 0) {
        Handle(e);
        // Takes only events that are already queued, without going back to the socket.
        r = enet_host_check_events(h, &e);
      }
    }
    Stream();
    // Sends what this pass queued now, not at the next service, which would add to the measured
    // latency.
    for (ENetHost* h : hosts_) enet_host_flush(h);
  }

  void Handle(ENetEvent& e) {
    const auto i = reinterpret_cast<std::uintptr_t>(e.peer->data);
    switch (e.type) {
      case ENET_EVENT_TYPE_CONNECT:
        if (!i) break;
        // ENet drops unreliable packets when it thinks a link is congested; a bot has one truck
        // and never floods its link, so its states all go out.
        enet_peer_throttle_configure(e.peer, ENET_PEER_PACKET_THROTTLE_INTERVAL, ENET_PEER_PACKET_THROTTLE_SCALE, 0);
        Send(bots_[i - 1], net::Hello{net::kProtocolVersion});
        break;
      case ENET_EVENT_TYPE_RECEIVE:
        if (i) OnMessage(i - 1, net::ByteView(e.packet->data, e.packet->dataLength));
        // A received packet belongs to the receiver, so it is freed even when no bot wants it.
        enet_packet_destroy(e.packet);
        break;
      case ENET_EVENT_TYPE_DISCONNECT:
        if (i) {
          // Measure does not reset this count, so a connection lost while joining also fails the
          // trials that follow.
          lost_++;
          bots_[i - 1].phase = BotState::kIdle;
          bots_[i - 1].peer = nullptr;
        }
        break;
      default: break;
    }
  }

  // Streams for the given time, then goes on receiving for half a second, so that states still
  // under way at the end are counted as delivered.
  void Measure(double seconds) {
    sent_ = expected_ = received_ = 0;
    latency_ = Histogram{};
    countFrom_ = static_cast<std::int32_t>(NowUs() & 0x7FFFFFFF);
    counting_ = true;
    streaming_ = true;
    const std::int64_t end = NowUs() + static_cast<std::int64_t>(seconds * 1e6);
    while (NowUs() < end) Service();
    streaming_ = false;  // what is on its way still counts
    const std::int64_t drain = NowUs() + 500'000;
    while (NowUs() < drain) Service();
    counting_ = false;
    // The histogram text brings its own leading space, so the format has none before it.
    std::printf("stats %llu %llu %llu %llu%s\n", static_cast<unsigned long long>(sent_),
                static_cast<unsigned long long>(expected_), static_cast<unsigned long long>(received_),
                static_cast<unsigned long long>(lost_), latency_.Encode().c_str());
    std::fflush(stdout);
  }

  int index_, workers_;
  std::vector<int> ports_;
  std::int64_t intervalUs_;
  std::vector<ENetHost*> hosts_;
  std::vector<std::ptrdiff_t> hostBot_;  // the bot whose connection a host carries; -1: one it left
  std::vector<pollfd> fds_;
  std::vector<BotState> bots_;
  bool streaming_ = false, counting_ = false;
  std::int32_t countFrom_ = 0;
  std::uint64_t sent_ = 0, expected_ = 0, received_ = 0, lost_ = 0;
  Histogram latency_, joinHist_;
  std::vector<pg::NetValue> values_;
  net::Bytes scratch_;
};

// ---- The controller ----------------------------------------------------------------------------

struct Step {
  // Rooms are those the bots really are in, which can differ from the number the controller aimed
  // for.
  std::size_t rooms = 0, players = 0;
  double p50 = 0, p99 = 0, delivered = 0;
  std::vector<double> serverCpu;
  bool ok = false;
};

// Splits any comma-separated list of numbers; the ports and the server counts go through it as
// well. An empty string gives an empty list.
std::vector<int> Cores(const std::string& list) {
  std::vector<int> out;
  std::istringstream in(list);
  for (std::string c; std::getline(in, c, ',');) out.push_back(std::stoi(c));
  return out;
}

// Everything started for one server count. It is torn down before the next count begins, so each
// starts with an empty directory; an early return from main cleans up through it too.
struct Cluster {
  Child redis;
  std::vector<Child> servers;
  std::vector<Child> workers;
  std::vector<int> ports;
  fs::path dir;

  // Stops the processes in reverse order of dependence: bots, then servers, then the Redis they
  // share. The folder goes last, as it holds the Redis socket and the secret file.
  ~Cluster() {
    for (Child& w : workers) {
      Tell(w, "quit");
      Stop(w);
    }
    for (Child& s : servers) Stop(s);
    Stop(redis);
    if (!dir.empty()) fs::remove_all(dir);
  }
};

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Scale-out benchmark: k room servers sharing a Redis directory, bots joining through it."};
  std::string server_cores = "8,9,10,11", bot_cores = "12,13", ks = "1,2,4";
  std::string server_binary;
  double seconds = 5, hz = 10, p99_budget = 5, delivered_floor = 99.9, growth = 1.25;
  std::size_t start_rooms = 50, max_rooms = 4000;
  int worker = -1, workers = 0;
  int server_max_peers = 1024;
  int trial_count = 3;
  bool no_directory = false;
  std::string worker_ports;
  app.add_option("--server-cores", server_cores, "cores for the servers, one each")->capture_default_str();
  app.add_option("--bot-cores", bot_cores, "cores for the bot workers (Redis runs on the first)")->capture_default_str();
  app.add_option("--k", ks, "server counts to measure")->capture_default_str();
  app.add_option("--server-binary", server_binary, "pickup-garage-server (default: next to this program)");
  app.add_option("--seconds", seconds, "length of each measurement")->capture_default_str();
  app.add_option("--hz", hz, "state messages a second per truck")->capture_default_str();
  app.add_option("--p99-ms", p99_budget, "latency budget")->capture_default_str();
  app.add_option("--delivered", delivered_floor, "percentage of states that must arrive")->capture_default_str();
  app.add_option("--start-rooms", start_rooms, "rooms per server at the first step")->capture_default_str();
  app.add_option("--growth", growth, "rooms grow by this factor per step")->capture_default_str();
  app.add_option("--max-rooms", max_rooms, "stop growing here")->capture_default_str();
  app.add_option("--nice", g_nice,
                 "niceness of the servers, Redis and the bots (a negative one keeps other work on the same cores from "
                 "preempting them; needs the right to raise priority)")
      ->capture_default_str()->check(CLI::Range(-20, 19));
  app.add_flag("--no-directory", no_directory,
               "servers without the directory (each alone; with k = 1, the figure of one server as it was before)");
  app.add_option("--trials", trial_count, "measurements per step; the middle one counts")->capture_default_str()
      ->check(CLI::Range(1, 9));
  app.add_option("--server-max-peers", server_max_peers, "--max-peers of each server")->capture_default_str();
  app.add_option("--worker", worker, "(internal) run as bot worker N")->group("");
  app.add_option("--workers", workers, "(internal)")->group("");
  app.add_option("--ports", worker_ports, "(internal)")->group("");
  CLI11_PARSE(app, argc, argv);
  // Without this, writing to a child that has died would end the whole benchmark.
  signal(SIGPIPE, SIG_IGN);

  // Must be set before the first call of Counters, which picks its last line by it.
  g_directory = !no_directory;
  // The controller starts this same program with --worker, and such a process never goes past this
  // block.
  if (worker >= 0) {
    Worker w(worker, workers, Cores(worker_ports), hz);
    w.Run();
    return 0;
  }

  const fs::path self = fs::canonical("/proc/self/exe");
  // Takes the folder above the program's own: for /b/bench/tool this is /b/pickup-garage-server.
  if (server_binary.empty()) server_binary = (self.parent_path().parent_path() / "pickup-garage-server").string();
  const auto scores = Cores(server_cores), bcores = Cores(bot_cores);
  std::printf("servers on cores %s, bots on %s, niceness %d; %.0f Hz, %.0f s a trial; budget p99 <= %.1f ms, >= %.1f%% "
              "delivered\n",
              server_cores.c_str(), bot_cores.c_str(), g_nice, hz, seconds, p99_budget, delivered_floor);
  std::map<int, std::size_t> best;
  for (int k : Cores(ks)) {
    if (static_cast<std::size_t>(k) > scores.size()) {
      std::printf("k=%d: only %zu server cores given\n", k, scores.size());
      continue;
    }
    Cluster c;
    char tmpl[] = "/tmp/pg-scale-XXXXXX";
    c.dir = mkdtemp(tmpl);
    const std::string sock = (c.dir / "r.sock").string();
    // Port 0 turns TCP off, leaving only the Unix socket, and nothing is saved to disk.
    c.redis = Spawn({"redis-server", "--port", "0", "--unixsocket", sock, "--save", "", "--appendonly", "no"}, bcores[0], true);
    while (!fs::exists(sock)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // All servers get the same file, since a bot takes the ticket from the server that redirects
    // it to another one.
    const std::string secret = (c.dir / "secret").string();
    std::ofstream(secret) << "the bench's secret, shared by every server of the bench";
    chmod(secret.c_str(), 0600);
    for (int i = 0; i < k; ++i) {
      std::vector<std::string> args = {server_binary, "--port", "0", "--bind", "127.0.0.1", "--max-peers",
                                       std::to_string(server_max_peers), "--max-peers-per-address", "0", "--max-rooms",
                                       "100000"};
      if (!no_directory)
        args.insert(args.end(), {"--directory", "unix:" + sock, "--server-id", "s" + std::to_string(i),
                                 "--ticket-secret-file", secret});
      c.servers.push_back(Spawn(args, scores[static_cast<std::size_t>(i)], true));
      // Also waits until the server is up. With port 0 the system picks a free port, and this line
      // tells which one.
      const std::string line = ReadLine(c.servers.back());
      if (line.rfind("listening on ", 0) != 0) {
        std::fprintf(stderr, "server %d did not start: %s\n", i, line.c_str());
        return 1;
      }
      // The prefix is 13 characters long, so the port number starts there.
      c.ports.push_back(std::stoi(line.substr(13)));
    }
    std::string ports;
    for (int p : c.ports) ports += (ports.empty() ? "" : ",") + std::to_string(p);
    for (std::size_t w = 0; w < bcores.size(); ++w)
      c.workers.push_back(Spawn({self.string(), "--worker", std::to_string(w), "--workers", std::to_string(bcores.size()),
                                 "--ports", ports, "--hz", std::to_string(hz)},
                                bcores[w], false));

    std::printf("\nk=%d\n", k);
    // Stays at 0 rooms if even the first step fails.
    Step last_ok;
    std::size_t rooms = start_rooms * static_cast<std::size_t>(k);
    // The added one makes the count grow even when the factor alone would not: 50, 63, 79, 99 at
    // the default 1.25.
    for (; rooms <= max_rooms; rooms = static_cast<std::size_t>(static_cast<double>(rooms) * growth) + 1) {
      const std::size_t players = rooms * 4;
      for (std::size_t w = 0; w < c.workers.size(); ++w) {
        // The worker's whole share, not what to add. 200 players over three workers make 67, 67
        // and 66.
        const std::size_t mine = players / c.workers.size() + (w < players % c.workers.size() ? 1 : 0);
        // All workers are told before any report is read, so they join at the same time.
        Tell(c.workers[w], "grow " + std::to_string(mine));
      }
      // Merged by name, because a room may have bots from several workers and must count once.
      std::set<std::string> held;
      std::size_t redirected = 0, joins = 0;
      Histogram join_ms;
      for (Child& w : c.workers) {
        std::istringstream in(ReadLine(w));
        std::string word, hist;
        std::size_t n = 0, r = 0, j = 0;
        in >> word >> n >> r >> j;
        std::getline(in, hist, '|');
        std::istringstream h(hist);
        join_ms.Decode(h);
        for (std::string name; in >> name;) held.insert(name);
        redirected += r;
        joins += j;
      }
      // A few trials of the same rooms; the step is judged by the middle one (by p99), as the
      // machine may be busy with other work now and then.
      std::vector<Step> trials;
      for (int t = 0; t < trial_count; ++t) {
        Step step;
        step.rooms = held.size();
        step.players = players;
        std::vector<long long> relayed0;
        // The counters run from the server's start, so a trial needs the difference between two
        // readings.
        for (Child& s : c.servers) relayed0.push_back(Counters(s)["states_relayed"]);
        std::vector<double> cpu0, wcpu0;
        for (Child& s : c.servers) cpu0.push_back(CpuSeconds(s.pid));
        for (Child& w : c.workers) wcpu0.push_back(CpuSeconds(w.pid));
        const auto t0 = Clock::now();
        for (Child& w : c.workers) Tell(w, "measure " + std::to_string(seconds));
        Histogram latency;
        unsigned long long sent = 0, expected = 0, received = 0, lost = 0;
        for (Child& w : c.workers) {
          std::istringstream in(ReadLine(w));
          std::string word;
          unsigned long long s = 0, e = 0, r = 0, l = 0;
          in >> word >> s >> e >> r >> l;
          latency.Decode(in);
          sent += s;
          expected += e;
          received += r;
          lost += l;
        }
        // Runs until the last worker has reported, so it includes the half second of draining as
        // well as the streaming.
        const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
        long long relayed = 0;
        for (std::size_t i = 0; i < c.servers.size(); ++i) relayed += Counters(c.servers[i])["states_relayed"] - relayed0[i];
        step.p50 = latency.Percentile(50);
        step.p99 = latency.Percentile(99);
        // If nothing was expected this is 0, so a trial without traffic fails at the usual floor.
        step.delivered = expected ? 100.0 * static_cast<double>(received) / static_cast<double>(expected) : 0;
        for (std::size_t i = 0; i < c.servers.size(); ++i)
          step.serverCpu.push_back(100.0 * (CpuSeconds(c.servers[i].pid) - cpu0[i]) / wall);
        std::vector<double> bot_cpu;
        for (std::size_t i = 0; i < c.workers.size(); ++i)
          bot_cpu.push_back(100.0 * (CpuSeconds(c.workers[i].pid) - wcpu0[i]) / wall);
        step.ok = step.p99 <= p99_budget && step.delivered >= delivered_floor && lost == 0;
        std::printf("  %5zu players in %4zu rooms: p50 %.2f ms, p99 %.2f ms, delivered %.3f%% (%llu of %llu; servers took "
                    "%.3f%% of %llu sent), lost %llu, server CPU",
                    players, step.rooms, step.p50, step.p99, step.delivered, received, expected,
                    sent ? 100.0 * static_cast<double>(relayed) / static_cast<double>(sent) : 0.0, sent, lost);
        for (double v : step.serverCpu) std::printf(" %.0f%%", v);
        std::printf(", bots CPU");
        for (double v : bot_cpu) std::printf(" %.0f%%", v);
        std::printf("%s\n", step.ok ? "" : "  (over budget)");
        std::fflush(stdout);
        trials.push_back(std::move(step));
      }
      std::sort(trials.begin(), trials.end(), [](const Step& a, const Step& b) { return a.p99 < b.p99; });
      // Of three trials this is the second best; of an even number, the worse of the two in the
      // middle.
      const Step& step = trials[trials.size() / 2];
      std::map<std::string, int> per_server;  // unnamed rooms are named after their server: "s2-17"
      for (const std::string& r : held) ++per_server[r.substr(0, r.find('-'))];
      std::string spread;
      for (const auto& [server, n] : per_server) spread += " " + server + ":" + std::to_string(n);
      std::printf("    joins p50 %.1f ms, p99 %.1f ms; %zu of %zu through a redirect; rooms by server%s; the middle "
                  "trial %s\n",
                  join_ms.Percentile(50), join_ms.Percentile(99), redirected, joins, spread.c_str(),
                  step.ok ? "holds" : "is over budget");
      if (!step.ok) break;
      // A copy, as step refers into the trials, which end with this round.
      last_ok = step;
    }
    best[k] = last_ok.rooms;
    std::printf("k=%d: %zu rooms held at p99 <= %.1f ms and >= %.1f%% delivered\n", k, last_ok.rooms, p99_budget,
                delivered_floor);
  }
  std::printf("\nsummary\n");
  // count is asked first because best[1] would insert an entry for a server count that was not
  // measured.
  const double one = best.count(1) ? static_cast<double>(best[1]) : 0;
  // Compares with perfect scaling: if one server holds 400 rooms and four hold 1400, the ratio is
  // 1400 / 1600 = 0.875, cut to "0.87".
  for (const auto& [k, rooms] : best)
    std::printf("k=%d  rooms %zu%s\n", k, rooms,
                one > 0 ? ("  (" + std::to_string(static_cast<double>(rooms) / (one * k)).substr(0, 4) + " of k x one)").c_str()
                        : "");
  return 0;
}

#pragma once
// Shared by the network load tools: the real room server binary in its own process (optionally
// pinned to one core), and bot players on the game's real client back end, in rooms of four,
// each driving a truck: the 16 values of its properties and its pose, as a spawned truck writes
// them. The decal value (the 15th) carries the send time in microseconds, so receivers can
// measure relay latency. Bots run on one or more threads; each thread waits on its bots'
// sockets (sleeping in epoll, or spinning on poll(): see Swarm::SpinWhileWaiting) and polls a bot when
// data came in, when its state is due, or now and then for ENet's own timers.
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "backends/enet_multiplayer.h"

namespace pg::bench {

inline std::int64_t NowUs() {
  using namespace std::chrono;
  return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

// CPU time the calling thread has used so far.
inline double ThreadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// CPU time (user and system) this process has used so far.
inline double ProcessCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

inline void PinThisThread(int cpu) {
  if (cpu < 0) return;
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  sched_setaffinity(0, sizeof set, &set);
}

// The room server binary, started with the load tool's flags and pinned to `cpu` (-1: not
// pinned). Its ports come from its "listening on PORT [PORT...]" line.
class ServerUnderTest {
 public:
  ServerUnderTest(const std::string& binary, std::vector<std::string> args, int cpu) {
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);  // never outlives the tool
      PinThisThread(cpu);
      dup2(out[1], 1);
      close(out[0]);
      close(out[1]);
      const int devnull = open("/dev/null", O_WRONLY);
      if (devnull >= 0) dup2(devnull, 2);  // the server's log: connections and rooms by the thousand
      std::vector<char*> argv;
      argv.push_back(const_cast<char*>(binary.c_str()));
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(binary.c_str(), argv.data());
      _exit(127);
    }
    close(out[1]);
    out_ = out[0];
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (text.find('\n') == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("server did not start");
      pollfd p{out_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char buf[512];
      const ssize_t n = read(out_, buf, sizeof buf);
      if (n <= 0) throw std::runtime_error("server exited: " + binary);
      text.append(buf, static_cast<std::size_t>(n));
    }
    const std::string key = "listening on ";
    const auto at = text.find(key);
    if (at == std::string::npos) throw std::runtime_error("unexpected server output: " + text);
    std::istringstream ports(text.substr(at + key.size(), text.find('\n', at) - at - key.size()));
    for (int p = 0; ports >> p;) ports_.push_back(static_cast<std::uint16_t>(p));
    if (ports_.empty()) throw std::runtime_error("no port in: " + text);
  }
  // A server started elsewhere: its process id (for CPU and memory) and its ports.
  ServerUnderTest(pid_t pid, std::vector<std::uint16_t> ports) : pid_(pid), ports_(std::move(ports)), external_(true) {}
  ~ServerUnderTest() {
    if (external_) return;
    kill(pid_, SIGTERM);
    // Its counters come on standard output as it stops: keep the pipe drained.
    for (int i = 0; i < 500; ++i) {
      char buf[4096];
      pollfd p{out_, POLLIN, 0};
      if (poll(&p, 1, 10) > 0 && read(out_, buf, sizeof buf) <= 0) break;
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
    }
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(out_);
  }
  const std::vector<std::uint16_t>& ports() const { return ports_; }
  // The server's counters (its SIGUSR1 report), by name; empty when it does not answer.
  std::map<std::string, double> Counters() {
    if (external_) return {};
    kill(pid_, SIGUSR1);
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (text.find("\ndatagrams_out ") == std::string::npos || text.back() != '\n') {
      if (std::chrono::steady_clock::now() > deadline) break;
      pollfd p{out_, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      char buf[4096];
      const ssize_t n = read(out_, buf, sizeof buf);
      if (n <= 0) break;
      text.append(buf, static_cast<std::size_t>(n));
    }
    std::map<std::string, double> out;
    std::istringstream lines(text);
    for (std::string name; lines >> name;) {
      double v = 0;
      if (lines >> v) out[name] = v;
      else lines.clear();
    }
    return out;
  }
  // CPU time (user and system) the server process has used so far.
  double CpuSeconds() const {
    std::ifstream f("/proc/" + std::to_string(pid_) + "/stat");
    std::string all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    const auto close_paren = all.rfind(')');
    if (close_paren == std::string::npos) return 0;
    std::istringstream rest(all.substr(close_paren + 2));
    std::string field;
    double utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
      if (i == 14) utime = std::stod(field);
      if (i == 15) stime = std::stod(field);
    }
    return (utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
  }
  // Resident memory of the server process, in KiB.
  long RssKiB() const {
    std::ifstream f("/proc/" + std::to_string(pid_) + "/status");
    for (std::string line; std::getline(f, line);)
      if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return 0;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::vector<std::uint16_t> ports_;
  bool external_ = false;
};

// The server under test: the binary started here, or (with `ports`) one that already runs.
inline std::unique_ptr<ServerUnderTest> StartServer(const std::string& binary, std::vector<std::string> args, int cpu,
                                                    const std::vector<int>& ports, int pid) {
  if (ports.empty()) return std::make_unique<ServerUnderTest>(binary, std::move(args), cpu);
  std::vector<std::uint16_t> p(ports.begin(), ports.end());
  return std::make_unique<ServerUnderTest>(static_cast<pid_t>(pid), std::move(p));
}

// The flags that let one address (every bot is on 127.0.0.1) fill the server, and the
// throughput benchmark stream as fast as it can.
// With several hosts each takes its share of the rooms, and only as many peer slots as that share
// needs (ENet walks every slot of a host each time it is serviced).
inline std::vector<std::string> LoadServerArgs(int players, int hosts = 1) {
  const int rooms = (players + 3) / 4;
  const int perHost = (rooms + hosts - 1) / hosts * 4;
  return {"--bind", "127.0.0.1", "--port", "0", "--hosts", std::to_string(hosts), "--max-peers",
          std::to_string(std::min(perHost + 16, 4095)),
          "--max-peers-per-address", "0", "--max-rooms", "1000000", "--max-messages-per-second", "1000000",
          "--message-burst", "1000000"};
}

// What the receivers of one thread measured.
struct Tally {
  std::int64_t sent = 0, received = 0;
  std::vector<std::uint32_t> latenciesUs;
  std::vector<std::uint32_t> stampsUs;  // when each was written (NowUs() & 0x7FFFFFFF), in step with latenciesUs
  std::vector<std::uint32_t> writesUs;  // when this thread's bots wrote their states (NowUs() & 0x7FFFFFFF)
  void Add(const Tally& o) {
    sent += o.sent;
    received += o.received;
    latenciesUs.insert(latenciesUs.end(), o.latenciesUs.begin(), o.latenciesUs.end());
    stampsUs.insert(stampsUs.end(), o.stampsUs.begin(), o.stampsUs.end());
    writesUs.insert(writesUs.end(), o.writesUs.begin(), o.writesUs.end());
  }
  double Percentile(double p) {
    if (latenciesUs.empty()) return 0;
    const auto k = static_cast<std::size_t>(p / 100.0 * static_cast<double>(latenciesUs.size() - 1));
    std::nth_element(latenciesUs.begin(), latenciesUs.begin() + static_cast<std::ptrdiff_t>(k), latenciesUs.end());
    return latenciesUs[k] / 1000.0;
  }
  // Each state goes to the three others of a full room.
  double DeliveredShare() const { return sent ? static_cast<double>(received) / static_cast<double>(sent * 3) : 0; }
};

struct Bot final : MultiplayerListener, NetworkObjectHost, StateObserver {
  std::unique_ptr<EnetMultiplayer> mp;
  bool ready = false, joined = false, failed = false, lost = false;
  bool sending = true;
  int index = 0;
  double nextPoll = 0;
  // Subtracted from the bot's game time once it is in its room: bots that joined at the same
  // moment would otherwise all write their state in the same millisecond, every tick.
  double clockOffset = 0;
  Tally* tally = nullptr;
  // Only states stamped from this moment on are counted (NowUs() & 0x7FFFFFFF).
  std::int32_t countFrom = 0;
  bool counting = false;
  // Once closed, states written from countTo on are not counted (their deliveries neither).
  std::int32_t countTo = 0;
  bool closed = false;

  void OnConnectedAndReady() override { ready = true; }
  void OnJoinedRoom() override { joined = true; }
  void OnJoinRandomFailed(std::int16_t, const std::string&) override { failed = true; }
  void OnDisconnected(const std::string&) override { lost = true; }
  void OnNetworkInstantiate(const NetworkSpawn& s) override {
    if (!s.identity.isMine) mp->SetObserver(s.identity.id, this);
  }
  void OnNetworkDestroy(NetworkId) override {}
  void OnStateStream(StateStream& s) override {
    if (s.IsWriting()) {
      if (!sending) return;
      const std::int64_t now = NowUs();
      if (counting && !closed && tally) {
        ++tally->sent;
        tally->writesUs.push_back(static_cast<std::uint32_t>(now & 0x7FFFFFFF));
      }
      // The truck's properties: colours, suspension, sound, wheels, the stamp as the decal.
      for (int i = 0; i < 11; ++i) s.WriteFloat(0.1f * static_cast<float>(i));
      s.WriteInt(2);
      s.WriteInt(3);
      s.WriteFloat(1.2f);
      s.WriteInt(static_cast<std::int32_t>(now & 0x7FFFFFFF));
      s.WriteText("bot" + std::to_string(index));
      // The pose: driving round a circle of 80 m at about 60 km/h, rocking a little.
      const double t = static_cast<double>(now) * 1e-6 + index;
      const double a = t * (16.7 / 80.0);
      s.WriteVector({static_cast<float>(80 * std::cos(a)), static_cast<float>(0.5 + 0.02 * std::sin(7 * t)),
                     static_cast<float>(80 * std::sin(a))});
      const double yaw = -a / 2, roll = 0.01 * std::sin(3 * t);
      s.WriteRotation({static_cast<float>(std::sin(roll)), static_cast<float>(std::sin(yaw)), 0.0f,
                       static_cast<float>(std::cos(yaw) * std::cos(roll))});
      s.WriteTenths(static_cast<float>(60 + 3 * std::sin(t)));
      return;
    }
    NetValue v;
    std::int32_t stamp = 0;
    for (int i = 0; i < 14; ++i) s.Read(v);
    if (!s.ReadInt(stamp) || !counting || !tally) return;
    // Stamps wrap every 35 minutes: "sent after countFrom" is a forward distance under 2^30 us.
    if (((static_cast<std::uint32_t>(stamp) - static_cast<std::uint32_t>(countFrom)) & 0x7FFFFFFF) >= (1u << 30))
      return;
    if (closed && ((static_cast<std::uint32_t>(stamp) - static_cast<std::uint32_t>(countTo)) & 0x7FFFFFFF) < (1u << 30))
      return;
    ++tally->received;
    tally->latenciesUs.push_back(static_cast<std::uint32_t>((NowUs() - stamp) & 0x7FFFFFFF));
    tally->stampsUs.push_back(static_cast<std::uint32_t>(stamp));
  }
};

// Bots in rooms of four, each with one driving truck. Rooms are spread over the server's ports
// (room r on port r mod the number of ports), as an operator's front would spread them.
class Swarm {
 public:
  // `same_phase_in_room`: the four bots of a room write their state in the same millisecond
  // (as bots that joined one after the other do); otherwise every bot has its own phase, as real
  // players do.
  Swarm(const std::vector<std::uint16_t>& ports, int players, double state_interval, bool same_phase_in_room = false) {
    for (int i = 0; i < players; ++i) {
      auto b = std::make_unique<Bot>();
      b->index = i;
      EnetClientSettings s;
      s.host = "127.0.0.1";
      s.port = ports[static_cast<std::size_t>(i / 4) % ports.size()];
      s.connectTimeoutMs = 20000;
      s.session.stateInterval = state_interval;
      s.session.handshakeTimeout = 60;
      s.session.log = [](std::string_view) {};
      b->mp = std::make_unique<EnetMultiplayer>(s);
      b->mp->AddListener(b.get());
      b->mp->SetObjectHost(b.get());
      b->mp->SetNickname("bot" + std::to_string(i));
      bots.push_back(std::move(b));
    }
    const double t0 = Seconds();
    // Connect in waves spread over a second: not a connection storm of its own, and ENet's pings
    // (every 500 ms after a peer's last acknowledgement) do not all fall in one millisecond, as
    // they never would with real players.
    constexpr std::size_t kWave = 50;
    const double spread = 1.0 / static_cast<double>((bots.size() + kWave - 1) / kWave);
    for (std::size_t from = 0; from < bots.size(); from += kWave) {
      const double at = Seconds();
      for (std::size_t i = from; i < std::min(bots.size(), from + kWave); ++i) bots[i]->mp->Connect();
      Until([&] { return Seconds() >= at + spread; });
    }
    Until([&] {
      for (auto& b : bots)
        if (!b->ready) return false;
      return true;
    });
    std::fprintf(stderr, "set-up: %zu bots connected in %.1f s\n", bots.size(), Seconds() - t0);
    // Every fourth bot creates a room, all at once; then the others join at random, all at once:
    // a random join takes the oldest open room with space on its port, so the rooms fill up
    // four by four.
    for (std::size_t i = 0; i < bots.size(); i += 4)
      bots[i]->mp->CreateRoom("bench" + std::to_string(i / 4), RoomOptions{true, true, 4});
    Until([&] {
      for (std::size_t i = 0; i < bots.size(); i += 4)
        if (!bots[i]->joined) return false;
      return true;
    });
    for (std::size_t i = 0; i < bots.size(); ++i)
      if (i % 4 != 0) bots[i]->mp->JoinRandomRoom();
    Until([&] {
      for (auto& b : bots)
        if (!b->joined) return false;
      return true;
    });
    for (auto& b : bots) {
      const NetworkId id = b->mp->Instantiate("saveiro", {}, {}, 0, {});
      b->mp->SetObserver(id, b.get());
    }
    std::fprintf(stderr, "set-up: in their rooms after %.1f s\n", Seconds() - t0);
    std::mt19937 rng(12);
    std::uniform_real_distribution<double> phase(0, state_interval > 0 ? state_interval : 0);
    for (std::size_t i = 0; i < bots.size(); ++i)
      bots[i]->clockOffset = same_phase_in_room && i % 4 != 0 ? bots[i - i % 4]->clockOffset : phase(rng);
    const double settle = Seconds() + 0.5;  // every truck reaches every room mate
    Until([&] { return Seconds() > settle; });
  }

  // Starts counting from now on: every state written and every one received with a stamp at
  // or after this moment.
  void StartCounting(std::vector<Tally>& tallies, int threads) {
    tallies.assign(static_cast<std::size_t>(threads), {});
    const auto from = static_cast<std::int32_t>(NowUs() & 0x7FFFFFFF);
    for (auto& b : bots) {
      b->tally = &tallies[ThreadOf(*b, threads)];
      b->countFrom = from;
      b->counting = true;
      b->closed = false;
    }
  }

  // Stops counting what is written from now on; what was written before still counts when it
  // arrives (run the bots a little longer before reading the tallies).
  void CloseCounting() {
    const auto to = static_cast<std::int32_t>(NowUs() & 0x7FFFFFFF);
    for (auto& b : bots) {
      b->countTo = to;
      b->closed = true;
    }
  }

  // Runs the bots for `seconds` on `threads` threads, thread k pinned to cpus[k % cpus.size()]
  // (none when empty). `stop` ends the run early.
  void Run(double seconds, int threads, const std::vector<int>& cpus, const std::atomic<bool>* stop = nullptr) {
    std::vector<std::thread> pool;
    busy_.assign(static_cast<std::size_t>(threads), 0.0);
    const double began = Seconds();
    for (int k = 0; k < threads; ++k) {
      pool.emplace_back([&, k] {
        if (!cpus.empty()) PinThisThread(cpus[static_cast<std::size_t>(k) % cpus.size()]);
        std::vector<Bot*> mine;
        for (auto& b : bots)
          if (ThreadOf(*b, threads) == static_cast<std::size_t>(k)) mine.push_back(b.get());
        Serve(mine, seconds, stop, &busy_[static_cast<std::size_t>(k)]);
      });
    }
    for (auto& t : pool) t.join();
    const double took = Seconds() - began;
    for (double& b : busy_) b = took > 0 ? b / took : 0;
  }

  // The share of the last Run() each bot thread spent polling its bots (not waiting for
  // traffic): a thread near 1 delays what it receives, and the latency is the tool's.
  const std::vector<double>& BusyShares() const { return busy_; }

  // One poll of every bot, on the calling thread.
  void PollAll() {
    const double now = Seconds();
    for (auto& b : bots) b->mp->Poll(now - b->clockOffset);
  }

  // Bot threads that never sleep: over loopback, a datagram to a sleeping thread makes the
  // sender's system call wake it (an interrupt to the other core), which a server on the
  // internet never pays for its players. With sleeping bots that was about a sixth of the
  // server's time at 1,000 rooms. They spin on poll(), not epoll: a socket in an epoll set has
  // the set's callback run, under its lock, in the sender's system call for every datagram.
  void SpinWhileWaiting(bool spin) { spin_ = spin; }

  // Every bot stops writing its state.
  void StopSending() {
    for (auto& b : bots) b->sending = false;
  }

  double Seconds() const { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count(); }

  std::vector<std::unique_ptr<Bot>> bots;

 private:
  // A room's four bots stay on one thread.
  static std::size_t ThreadOf(const Bot& b, int threads) {
    return static_cast<std::size_t>(b.index / 4) % static_cast<std::size_t>(threads);
  }

  void Serve(const std::vector<Bot*>& mine, double seconds, const std::atomic<bool>* stop, double* busy) {
    const int ep = epoll_create1(0);
    std::vector<int> fds(mine.size(), -1);
    auto watch = [&](std::size_t i) {
      if (spin_) return;  // a spinning thread asks poll(), which leaves nothing on the sockets
      const int fd = mine[i]->mp->SocketFd();
      if (fd == fds[i]) return;
      if (fds[i] >= 0) epoll_ctl(ep, EPOLL_CTL_DEL, fds[i], nullptr);
      fds[i] = fd;
      if (fd < 0) return;
      epoll_event e{};
      e.events = EPOLLIN;
      e.data.u64 = i;
      epoll_ctl(ep, EPOLL_CTL_ADD, fd, &e);
    };
    for (std::size_t i = 0; i < mine.size(); ++i) watch(i);
    auto poll_bot = [&](std::size_t i, double now) {
      Bot& b = *mine[i];
      b.mp->Poll(now - b.clockOffset);
      // The next poll: when its state is due (the server may have moved it onto the room's beat),
      // or soon enough for ENet's acknowledgements and pings.
      b.nextPoll = std::min(b.mp->NextStateAt() + b.clockOffset, now + 0.1);
      if (b.nextPoll <= now) b.nextPoll = now + 0.001;
    };
    const double end = Seconds() + seconds;
    std::vector<epoll_event> events(1024);
    std::vector<char> polled(mine.size(), 0);
    std::vector<pollfd> ready(mine.size());
    for (double now = Seconds(); now < end && !(stop && stop->load()); now = Seconds()) {
      int n = 0;
      if (spin_) {
        // poll() with no timeout registers no waiter on the sockets, so the server's sends find
        // nobody to wake (epoll's callback ran on the server's core for every datagram).
        for (std::size_t i = 0; i < mine.size(); ++i) ready[i] = {mine[i]->mp->SocketFd(), POLLIN, 0};
        n = ::poll(ready.data(), ready.size(), 0);
      } else {
        // Until traffic comes or the next bot is due, to the microsecond (a whole-millisecond
        // timeout made the bots write up to a millisecond late, each tick somewhere else), 1 ms
        // at most.
        double due = now + 0.001;
        for (const Bot* b : mine) due = std::min(due, b->nextPoll);
        const double wait = std::max(0.0, due - now);
        const timespec timeout{0, static_cast<long>(wait * 1e9)};
        n = epoll_pwait2(ep, events.data(), static_cast<int>(events.size()), &timeout, nullptr);
      }
      now = Seconds();
      const double before = now;
      bool any = n > 0;
      std::fill(polled.begin(), polled.end(), 0);
      if (spin_) {
        for (std::size_t i = 0; i < mine.size() && n > 0; ++i)
          if (ready[i].revents != 0) {
            poll_bot(i, now);
            polled[i] = 1;
          }
      } else {
        for (int e = 0; e < n; ++e) {
          const auto i = static_cast<std::size_t>(events[static_cast<std::size_t>(e)].data.u64);
          if (!polled[i]) poll_bot(i, now);
          polled[i] = 1;
        }
      }
      for (std::size_t i = 0; i < mine.size(); ++i)
        if (!polled[i] && now >= mine[i]->nextPoll) {
          poll_bot(i, now);
          any = true;
        }
      if (any) *busy += Seconds() - before;
    }
    close(ep);
  }

  template <class F>
  void Until(F done) {
    const double end = Seconds() + 120;
    while (!done()) {
      if (Seconds() > end) throw std::runtime_error("bots did not get into their rooms");
      PollAll();
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }

  bool spin_ = false;
  std::vector<double> busy_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// "2,3" or "3" or "" → the list of cpus.
inline std::vector<int> CpuList(const std::string& text) {
  std::vector<int> out;
  std::stringstream s(text);
  for (std::string item; std::getline(s, item, ',');)
    if (!item.empty()) out.push_back(std::stoi(item));
  return out;
}

}  // namespace pg::bench

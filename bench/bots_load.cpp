// pg-bots-load: what the server's bots cost. One room holder (a real client on the game's back end)
// per room, on an in-process server; the bots fill each room to four. Prints the server thread's
// CPU with and without the bots, and the bot thread's own, each per 100 bots.
#include <CLI/CLI.hpp>

#include <chrono>
#include <cstdio>
#include <thread>

#include "backends/enet_multiplayer.h"
#include "net_bots.h"
#include "server/bot_host.h"
#include "server/enet_server.h"
#include "server/room_server.h"

namespace pg::bench {
namespace {

// Measures what bots add to a room server's CPU time by running the same rooms twice, without bots
// and with them, and comparing the two. Each run has a server on a thread of its own and a bot
// host beside it, while the main thread plays the room holders. The holders' callbacks only set
// flags, which the run's loops wait on between polls. CPU readings are taken before and after the
// measured time and divided by the wall time between them.
struct Holder final : MultiplayerListener {
  std::unique_ptr<EnetMultiplayer> mp;
  bool ready = false, joined = false;
  void OnConnectedAndReady() override { ready = true; }
  void OnJoinedRoom() override { joined = true; }
};

// Members are destroyed in reverse order, so the transport outlives the rooms that refer to it.
// The thread is started last in the constructor, when everything it touches exists.
struct Server {
  Server(double botsAfter, std::size_t peers) : transport(Options(peers), {}), rooms(transport, Limits(botsAfter), {}) {
    transport.Attach(rooms);
    std::string error;
    if (!transport.Start(error)) throw std::runtime_error(error);
    server::BotHostOptions bo;
    // The bots connect to the port the transport reports, so this has to follow Start.
    bo.port = transport.port();
    bo.seed = 1;
    host = std::make_unique<server::BotHost>(bo, server::LogFn{});
    host->Start();
    rooms.SetBotLauncher(host.get());
    thread = std::thread([this] {
      while (!stop) {
        transport.Service(10);
        // Read on the serving thread itself and published for Run, which loads it from the main
        // thread; the figure can lag by one Service pass.
        cpu.store(ThreadCpuSeconds());
      }
      rooms.SetBotLauncher(nullptr);
      transport.Shutdown();
    });
  }
  // The join comes first: the thread detaches the launcher from the rooms and shuts the transport
  // down on its way out, so the rooms no longer point at the bot host when it is stopped.
  ~Server() {
    stop = true;
    thread.join();
    host->Stop();
  }
  static server::EnetServerOptions Options(std::size_t peers) {
    server::EnetServerOptions o;
    o.bind = "127.0.0.1";
    // Run asks for four peers a room, so 34 rooms give 136 and 16 spare.
    o.maxPeers = peers + 16;
    o.maxPeersPerAddress = 0;  // bots and holders all come from 127.0.0.1
    return o;
  }
  static server::Limits Limits(double botsAfter) {
    server::Limits l;
    l.botsAfterMs = static_cast<std::uint64_t>(botsAfter * 1000);
    l.maxRooms = 100000;
    return l;
  }
  server::EnetServer transport;
  server::RoomServer rooms;
  std::unique_ptr<server::BotHost> host;
  std::atomic<bool> stop{false};
  std::atomic<double> cpu{0};
  std::thread thread;
};

struct Figures {
  double serverCpu = 0, botCpu = 0;  // fractions of one core
  std::size_t bots = 0;
};

Figures Run(int roomCount, double seconds, bool bots) {
  Server server(bots ? 0.2 : 0, static_cast<std::size_t>(roomCount) * 4);
  // Declared after the server, so the clients are destroyed before it.
  std::vector<std::unique_ptr<Holder>> holders;
  const auto start = std::chrono::steady_clock::now();
  auto now = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
  for (int i = 0; i < roomCount; ++i) {
    auto h = std::make_unique<Holder>();
    EnetClientSettings s;
    s.port = server.transport.port();
    s.session.log = [](std::string_view) {};
    h->mp = std::make_unique<EnetMultiplayer>(s);
    h->mp->AddListener(h.get());
    h->mp->SetNickname("holder" + std::to_string(i));
    h->mp->Connect();
    holders.push_back(std::move(h));
  }
  auto pollAll = [&] {
    for (auto& h : holders) h->mp->Poll(now());
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  };
  for (int i = 0; i < roomCount; ++i) {
    while (!holders[i]->ready) pollAll();
    holders[i]->mp->CreateRoom("r" + std::to_string(i), RoomOptions{true, true, 4});
    while (!holders[i]->joined) pollAll();
    holders[i]->mp->Instantiate("saveiro", {}, {}, 0, {});
  }
  // Three bots a room: 34 rooms want 102. The wait needs both counts, since a bot that the host
  // runs need not have joined its room yet.
  const std::size_t want = bots ? static_cast<std::size_t>(roomCount) * 3 : 0;
  while (server.host->running() < want || (bots && server.rooms.counters().botsJoined < want)) pollAll();
  for (double until = now() + 1; now() < until;) pollAll();  // everyone streaming
  const double cpu0 = server.cpu.load(), bot0 = server.host->CpuSeconds(), t0 = now();
  while (now() - t0 < seconds) pollAll();
  Figures f;
  const double wall = now() - t0;
  f.serverCpu = (server.cpu.load() - cpu0) / wall;
  f.botCpu = (server.host->CpuSeconds() - bot0) / wall;
  f.bots = server.host->running();
  return f;
}

}  // namespace
}  // namespace pg::bench

int main(int argc, char** argv) {
  CLI::App app{"The cost of the room server's bots"};
  int rooms = 34;
  double seconds = 5;
  app.add_option("--rooms", rooms, "rooms, each with one real holder and three bots")->capture_default_str();
  app.add_option("--seconds", seconds, "measured time of each run")->capture_default_str();
  CLI11_PARSE(app, argc, argv);
  const auto alone = pg::bench::Run(rooms, seconds, false);
  const auto full = pg::bench::Run(rooms, seconds, true);
  // 102 bots give a factor of about 0.98; no bots give 0 instead of a division by zero.
  const double per100 = full.bots ? 100.0 / static_cast<double>(full.bots) : 0;
  std::printf("rooms %d, bots %zu\n", rooms, full.bots);
  std::printf("server thread CPU: %.2f%% of one core without bots, %.2f%% with them: %.2f%% per 100 bots\n",
              100 * alone.serverCpu, 100 * full.serverCpu, 100 * (full.serverCpu - alone.serverCpu) * per100);
  std::printf("bot thread CPU: %.2f%% of one core, %.2f%% per 100 bots\n", 100 * full.botCpu,
              100 * full.botCpu * per100);
  return 0;
}

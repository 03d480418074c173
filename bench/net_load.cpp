// Load tool: bot players (the game's real client back end over ENet) in rooms of four, each
// driving a truck whose state goes out at 10 Hz, through the real room server binary in its own
// process on 127.0.0.1. Prints relay latency percentiles, the share of states delivered, and the
// server's CPU per thousand players and memory. Its bot threads spin (one core each) unless
// --bot-wait sleep: over loopback the server's sends would otherwise pay for waking them.
//
//   pg-net-load --players 4000 --seconds 15 --server-cpu 11 --bot-cpus 3,4,5,6,7,8,9,10 --threads 8
//   taskset -c 3 pg-net-load --players 4000 --seconds 20 --server-cpu 2 --bot-wait sleep
//   pg-net-load --players 5000 --server-cpu 2 --bot-cpus 3,4 --threads 2 --server-arg=--hosts --server-arg=2
#include <CLI/CLI.hpp>

#include <cstdio>
#include <cstdlib>

#include "net_tool_flags.h"

int main(int argc, char** argv) {
  CLI::App app{"Room server load tool: bots in rooms of four streaming truck state at 10 Hz."};
  int players = 400;
  double seconds = 10;
  double hz = 10;
  pg::bench::ServerRunFlags run;
  app.add_option("--players", players, "bot players (rooms of four)")->capture_default_str()->check(CLI::Range(4, 100000));
  app.add_option("--seconds", seconds, "length of the measured run")->capture_default_str()->check(CLI::Range(1.0, 3600.0));
  app.add_option("--hz", hz, "state messages a second per truck")->capture_default_str()->check(CLI::Range(1.0, 120.0));
  run.AddTo(app);
  std::string bot_wait = "spin";
  app.add_option("--bot-wait", bot_wait,
                 "spin: bot threads never sleep (each takes its core); sleep: they wait in epoll, and the server's "
                 "sends pay for waking them")
      ->capture_default_str()->check(CLI::IsMember({"spin", "sleep"}));
  CLI11_PARSE(app, argc, argv);

  auto started = run.Start(players);
  pg::bench::ServerUnderTest& server = *started;
  pg::bench::Swarm swarm(server.ports(), players, 1.0 / hz, run.RoomPhases());
  swarm.SpinWhileWaiting(bot_wait == "spin");

  std::vector<pg::bench::Tally> tallies;
  swarm.StartCounting(tallies, run.threads);
  const double cpu0 = server.CpuSeconds();
  const double own0 = pg::bench::ProcessCpuSeconds();
  const double t0 = swarm.Seconds();
  swarm.Run(seconds, run.threads, pg::bench::CpuList(run.botCpus));
  const double wall = swarm.Seconds() - t0;
  const double cpu = server.CpuSeconds() - cpu0;
  const double own = pg::bench::ProcessCpuSeconds() - own0;
  swarm.StopSending();
  swarm.Run(0.5, run.threads, pg::bench::CpuList(run.botCpus));  // what is on its way arrives

  pg::bench::Tally all;
  for (const auto& t : tallies) all.Add(t);
  std::printf("players %d in %d rooms on %zu port(s), %.0f Hz, %.1f s measured, %d bot thread(s) (%s)\n", players,
              (players + 3) / 4, server.ports().size(), hz, wall, run.threads, bot_wait == "spin" ? "spinning" : "sleeping");
  std::printf("state messages sent %lld, deliveries expected %lld, delivered %lld (%.3f%%)\n",
              static_cast<long long>(all.sent), static_cast<long long>(all.sent * 3),
              static_cast<long long>(all.received), 100.0 * all.DeliveredShare());
  const double p50 = all.Percentile(50), p99 = all.Percentile(99), p999 = all.Percentile(99.9), max = all.Percentile(100);
  std::printf("relay latency ms: p50 %.3f  p99 %.3f  p99.9 %.3f  max %.3f\n", p50, p99, p999, max);
  std::printf("server CPU: %.2f%% of one core, %.2f%% per 1000 players; RSS %.1f MiB\n", 100.0 * cpu / wall,
              100.0 * cpu / wall * 1000.0 / players, static_cast<double>(server.RssKiB()) / 1024.0);
  std::printf("load tool CPU: %.2f%% of one core\n", 100.0 * own / wall);
  auto c = server.Counters();
  if (c.count("pumps") && c["pumps"] > 0)
    std::printf("server (whole run): %.1f events a pump, %.2f datagrams out a state relayed, %.0f%% of states "
                "forwarded without a copy\n",
                c["events_handled"] / c["pumps"], c["states_relayed"] > 0 ? c["datagrams_out"] / c["states_relayed"] : 0.0,
                c["states_relayed"] > 0 ? 100.0 * c["packets_forwarded"] / c["states_relayed"] : 0.0);
  // Thousands of bots each waiting for its goodbye to be acknowledged, one after the other, took
  // minutes: the figures are out, the server is stopped here and the bots just go.
  std::fflush(stdout);
  started.reset();
  std::_Exit(0);
}

// Load tool: bot players (the game's real client back end over ENet) in rooms of four, each
// driving a truck whose state goes out at 10 Hz, through the real room server binary in its own
// process on 127.0.0.1. Prints relay latency percentiles, the share of states delivered, and the
// server's CPU per thousand players and memory. Its bot threads spin (one core each) unless
// --bot-wait sleep: over loopback the server's sends would otherwise pay for waking them.
//
//   pg-net-load --players 4000 --seconds 15 --server-cpu 11 --bot-cpus 3,4,5,6,7,8,9,10 --threads 8
//   taskset -c 3 pg-net-load --players 4000 --seconds 20 --server-cpu 2 --bot-wait sleep
//   pg-net-load --players 5000 --server-cpu 2 --bot-cpus 3,4 --threads 2 --hosts 2
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>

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
  double late_ms = 5;
  double settle = 2;
  app.add_option("--settle-seconds", settle, "bots stream this long in their rooms before the measured run")
      ->capture_default_str()->check(CLI::Range(0.0, 600.0));
  bool timeline = false;
  app.add_option("--late-ms", late_ms, "a delivery slower than this counts as late")->capture_default_str();
  app.add_flag("--timeline", timeline, "also print the late deliveries of every second of the run");
  CLI11_PARSE(app, argc, argv);

  auto started = run.Start(players);
  pg::bench::ServerUnderTest& server = *started;
  pg::bench::Swarm swarm(server.ports(), players, 1.0 / hz, run.RoomPhases());
  swarm.SpinWhileWaiting(bot_wait == "spin");

  // The first seconds in the rooms are the joins' (trucks spawned, late joiners' full states):
  // not the steady stream being measured.
  if (settle > 0) swarm.Run(settle, run.threads, pg::bench::CpuList(run.botCpus));
  // Also: with --server-arg=--hold-times, the server's hold times count from here on.
  auto before = server.Counters();
  std::vector<pg::bench::Tally> tallies;
  swarm.StartCounting(tallies, run.threads);
  // Room for every delivery up front: a growing vector's copy would stall its bot thread.
  const auto expected = static_cast<std::size_t>(players * hz * seconds * 3.3 / run.threads);
  for (auto& t : tallies) t.latenciesUs.reserve(expected), t.stampsUs.reserve(expected), t.writesUs.reserve(expected / 3);
  const double cpu0 = server.CpuSeconds();
  const double own0 = pg::bench::ProcessCpuSeconds();
  const double t0 = swarm.Seconds();
  swarm.Run(seconds, run.threads, pg::bench::CpuList(run.botCpus));
  const double wall = swarm.Seconds() - t0;
  const double cpu = server.CpuSeconds() - cpu0;
  const double own = pg::bench::ProcessCpuSeconds() - own0;
  const std::vector<double> busy = swarm.BusyShares();
  swarm.StopSending();
  swarm.Run(0.5, run.threads, pg::bench::CpuList(run.botCpus));  // what is on its way arrives

  pg::bench::Tally all;
  for (const auto& t : tallies) all.Add(t);
  if (timeline && !all.writesUs.empty()) {
    // How evenly the bots wrote: states written per millisecond, against what independent
    // players would give (about the mean plus three times its square root at most).
    std::map<std::uint32_t, std::int64_t> perMs;
    for (std::uint32_t w : all.writesUs) ++perMs[w / 1000];
    std::vector<std::int64_t> counts;
    for (const auto& [ms, n] : perMs) counts.push_back(n);
    std::sort(counts.begin(), counts.end());
    const double mean = static_cast<double>(all.writesUs.size()) / static_cast<double>(counts.size());
    std::printf("states written a millisecond: mean %.1f  p99 %lld  p99.9 %lld  max %lld\n", mean,
                static_cast<long long>(counts[counts.size() * 99 / 100]),
                static_cast<long long>(counts[counts.size() * 999 / 1000]), static_cast<long long>(counts.back()));
  }
  if (timeline) {
    // A thread's bots are the rooms r with r mod threads = its number (and so one port's, when
    // there are as many ports).
    std::int64_t hist[30] = {};
    for (std::uint32_t l : all.latenciesUs) ++hist[std::min<std::uint32_t>(l / 500, 29)];
    std::printf("latency by half millisecond:");
    for (std::int64_t h : hist) std::printf(" %lld", static_cast<long long>(h));
    std::printf("\n");
    std::printf("p99 by bot thread (ms):");
    for (auto t : tallies) std::printf(" %.2f", t.Percentile(99));
    std::printf("\n");
  }
  // When the late ones were sent: a tail from something the server does on a timer shows as
  // late deliveries bunched in a few tenths of the second (read before the percentiles reorder).
  std::int64_t late = 0, lateBy[10] = {};
  std::map<std::uint32_t, std::int64_t> latePerSecond;
  for (std::size_t i = 0; i < all.latenciesUs.size(); ++i) {
    if (all.latenciesUs[i] <= static_cast<std::uint32_t>(late_ms * 1000)) continue;
    ++late;
    ++lateBy[all.stampsUs[i] / 100000 % 10];
    ++latePerSecond[all.stampsUs[i] / 1000000];
  }
  std::printf("players %d in %d rooms on %zu port(s), %.0f Hz, %.1f s measured, %d bot thread(s) (%s)\n", players,
              (players + 3) / 4, server.ports().size(), hz, wall, run.threads, bot_wait == "spin" ? "spinning" : "sleeping");
  std::printf("state messages sent %lld, deliveries expected %lld, delivered %lld (%.3f%%)\n",
              static_cast<long long>(all.sent), static_cast<long long>(all.sent * 3),
              static_cast<long long>(all.received), 100.0 * all.DeliveredShare());
  const double p50 = all.Percentile(50), p99 = all.Percentile(99), p999 = all.Percentile(99.9), max = all.Percentile(100);
  std::printf("relay latency ms: p50 %.3f  p99 %.3f  p99.9 %.3f  max %.3f\n", p50, p99, p999, max);
  std::printf("late (over %.1f ms): %lld; by tenth of the second they were written in:", late_ms,
              static_cast<long long>(late));
  for (std::int64_t n : lateBy) std::printf(" %lld", static_cast<long long>(n));
  std::printf("\n");
  if (timeline) {
    std::printf("late by second of the run:");
    for (const auto& [second, n] : latePerSecond) std::printf(" %lld", static_cast<long long>(n));
    std::printf("\n");
  }
  std::printf("server CPU: %.2f%% of one core, %.2f%% per 1000 players; RSS %.1f MiB\n", 100.0 * cpu / wall,
              100.0 * cpu / wall * 1000.0 / players, static_cast<double>(server.RssKiB()) / 1024.0);
  double busiest = 0, busySum = 0;
  for (double b : busy) busiest = std::max(busiest, b), busySum += b;
  std::printf("load tool CPU: %.2f%% of one core; bot threads busy %.0f%% on average, %.0f%% at most\n",
              100.0 * own / wall, busy.empty() ? 0.0 : 100.0 * busySum / static_cast<double>(busy.size()), 100.0 * busiest);
  auto c = server.Counters();  // (after the bots stopped writing: the hold times are the measured run's)
  // The measured run's share of the server's tallies.
  auto delta = [&](const char* name) { return c[name] - before[name]; };
  if (c.count("pumps") && delta("pumps") > 0 && delta("states_relayed") > 0) {
    const double states = delta("states_relayed");
    std::printf("server (measured run): %.1f events a pump; a state relayed: %.2f datagrams in, %.2f out; %.0f%% of "
                "states forwarded without a copy; %.0f state paces\n",
                delta("events_handled") / delta("pumps"), delta("datagrams_in") / states, delta("datagrams_out") / states,
                100.0 * delta("packets_forwarded") / states, delta("state_paces"));
  }
  if (c.count("datagram_hold_us_p99"))
    std::printf("server hold (a datagram's arrival to its pump's sends), us: p50 %.0f  p99 %.0f  p99.9 %.0f\n",
                c["datagram_hold_us_p50"], c["datagram_hold_us_p99"], c["datagram_hold_us_p999"]);
  if (c.count("sends_refused") && c["sends_refused"] > 0)
    std::printf("server: %.0f datagrams refused by the system (a full socket buffer)\n", c["sends_refused"]);
  // Thousands of bots each waiting for its goodbye to be acknowledged, one after the other, took
  // minutes: the figures are out, the server is stopped here and the bots just go.
  std::fflush(stdout);
  started.reset();
  std::_Exit(0);
}

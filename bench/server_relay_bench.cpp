// Relay throughput of the room server on loopback: bots in rooms of four send their truck's
// state on every poll (no 10 Hz pacing), through the real client back end, ENet and the server
// binary in its own process. One iteration is one poll of every bot.
//   delivered: state messages that reached a room mate, a second
//   sent:      state messages the owners sent, a second (each goes to the three others)
#include <benchmark/benchmark.h>

#include "net_bots.h"

namespace {

void BM_RelayThroughput(benchmark::State& state) {
  const int players = static_cast<int>(state.range(0));
  pg::bench::ServerUnderTest server(PG_SERVER_BINARY, pg::bench::LoadServerArgs(players), -1);
  pg::bench::Swarm swarm(server.ports(), players, /*state_interval=*/0.0);
  std::vector<pg::bench::Tally> tallies;
  swarm.StartCounting(tallies, 1);
  const double cpu0 = server.CpuSeconds();
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) swarm.PollAll();
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  state.counters["players"] = players;
  state.counters["sent"] = benchmark::Counter(static_cast<double>(tallies[0].sent), benchmark::Counter::kIsRate);
  state.counters["delivered"] = benchmark::Counter(static_cast<double>(tallies[0].received), benchmark::Counter::kIsRate);
  state.counters["server_cpu_share"] = wall > 0 ? (server.CpuSeconds() - cpu0) / wall : 0;
}
BENCHMARK(BM_RelayThroughput)->Arg(4)->Arg(32)->Arg(128)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

// Relay throughput of the room server on loopback: bots in rooms of four send their truck's
// state on every poll (no 10 Hz pacing), through the real client back end, ENet and the server
// on its own thread. One iteration is one poll of every bot.
//   delivered: state messages that reached a room mate, a second
//   sent:      state messages the owners sent, a second (each goes to the three others)
#include <benchmark/benchmark.h>

#include "net_bots.h"

namespace {

void BM_RelayThroughput(benchmark::State& state) {
  const int players = static_cast<int>(state.range(0));
  pg::bench::InProcessServer server(static_cast<std::size_t>(players));
  pg::bench::Swarm swarm(server.port(), players, /*state_interval=*/0.0);
  std::int64_t sent0 = 0, received0 = 0;
  for (auto& b : swarm.bots) {
    sent0 += b->sent;
    received0 += b->received;
  }
  const double cpu0 = server.cpuSeconds();
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) swarm.PollAll();
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::int64_t sent = -sent0, received = -received0;
  for (auto& b : swarm.bots) {
    sent += b->sent;
    received += b->received;
  }
  state.counters["players"] = players;
  state.counters["sent"] = benchmark::Counter(static_cast<double>(sent), benchmark::Counter::kIsRate);
  state.counters["delivered"] = benchmark::Counter(static_cast<double>(received), benchmark::Counter::kIsRate);
  state.counters["server_cpu_share"] = wall > 0 ? (server.cpuSeconds() - cpu0) / wall : 0;
}
BENCHMARK(BM_RelayThroughput)->Arg(4)->Arg(32)->Arg(128)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

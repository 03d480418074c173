// Load tool: many bot players (the game's real client back end over ENet) in rooms of four,
// each streaming its truck's 16-value state at 10 Hz through a room server on its own thread,
// on 127.0.0.1. Prints relay latency percentiles, the share of states delivered, the server's
// CPU per thousand players, and the byte size of one state message.
//
//   pg-net-load --players 400 --seconds 10
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>

#include "net/messages.h"
#include "net_bots.h"

int main(int argc, char** argv) {
  CLI::App app{"Room server load tool: bots in rooms of four streaming truck state at 10 Hz."};
  int players = 400;
  double seconds = 10;
  double hz = 10;
  app.add_option("--players", players, "bot players (rooms of four)")->capture_default_str()->check(CLI::Range(4, 4000));
  app.add_option("--seconds", seconds, "length of the measured run")->capture_default_str()->check(CLI::Range(1.0, 600.0));
  app.add_option("--hz", hz, "state messages a second per truck")->capture_default_str()->check(CLI::Range(1.0, 120.0));
  CLI11_PARSE(app, argc, argv);

  pg::bench::InProcessServer server(static_cast<std::size_t>(players));
  pg::bench::Swarm swarm(server.port(), players, 1.0 / hz);
  std::vector<std::uint32_t> latencies;
  latencies.reserve(static_cast<std::size_t>(players * seconds * hz * 3 * 1.1));
  const auto from = static_cast<std::int32_t>(pg::bench::NowUs() & 0x7FFFFFFF);
  for (auto& b : swarm.bots) {
    b->sent = b->received = 0;
    b->latencies = &latencies;
    b->countFrom = from;
    b->counting = true;
  }
  const double cpu0 = server.cpuSeconds();
  const double t0 = swarm.Seconds();
  swarm.Run(seconds);
  const double wall = swarm.Seconds() - t0;
  const double cpu = server.cpuSeconds() - cpu0;
  for (auto& b : swarm.bots) b->sending = false;
  swarm.Run(0.5);  // what is on its way arrives

  std::int64_t sent = 0, received = 0;
  for (auto& b : swarm.bots) {
    sent += b->sent;
    received += b->received;
  }
  // Each state goes to the three others of a full room.
  const std::int64_t expected = sent * 3;
  std::sort(latencies.begin(), latencies.end());
  auto pct = [&](double p) {
    if (latencies.empty()) return 0.0;
    const auto i = static_cast<std::size_t>(p / 100.0 * static_cast<double>(latencies.size() - 1));
    return latencies[i] / 1000.0;
  };
  std::vector<pg::NetValue> truck = {0.0f, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 1.0f,
                                     std::int32_t{2}, std::int32_t{3}, 1.2f, std::int32_t{5}, std::string("Ana")};
  pg::net::Writer w;
  pg::net::EncodeState(1001, truck, w);

  std::printf("players %d in %d rooms, %.0f Hz, %.1f s measured\n", players, (players + 3) / 4, hz, wall);
  std::printf("state messages sent %lld, deliveries expected %lld, delivered %lld (%.3f%%)\n",
              static_cast<long long>(sent), static_cast<long long>(expected), static_cast<long long>(received),
              expected ? 100.0 * static_cast<double>(received) / static_cast<double>(expected) : 0.0);
  std::printf("relay latency ms: p50 %.3f  p99 %.3f  p99.9 %.3f  max %.3f\n", pct(50), pct(99), pct(99.9),
              latencies.empty() ? 0.0 : latencies.back() / 1000.0);
  std::printf("server CPU: %.2f%% of one core, %.2f%% per 1000 players\n", 100.0 * cpu / wall,
              100.0 * cpu / wall * 1000.0 / players);
  std::printf("state message bytes: %zu (one-byte-tag-per-value values alone: %d)\n", w.bytes().size(),
              12 * 5 + 3 * 5 + 3 + 3);
  return 0;
}

// Soak: 250 rooms of four bots (the load tool's bots, driving at 10 Hz) through the real room
// server binary for a given time, printing every minute the relay latency's p99, the share of
// states delivered, and the server's resident memory and CPU in that minute.
//
//   pg-net-soak --minutes 30 --server-cpu 2 --bot-cpus 3
#include <CLI/CLI.hpp>

#include <cstdio>

#include "net_tool_flags.h"

int main(int argc, char** argv) {
  CLI::App app{"Room server soak: rooms of four bots for a given time, a report line every minute."};
  int rooms = 250;
  double minutes = 30;
  double report_seconds = 60;
  pg::bench::ServerRunFlags run;
  app.add_option("--rooms", rooms, "rooms of four bots")->capture_default_str()->check(CLI::Range(1, 25000));
  app.add_option("--minutes", minutes, "length of the soak")->capture_default_str()->check(CLI::Range(0.05, 10000.0));
  app.add_option("--report-seconds", report_seconds, "seconds between report lines")->capture_default_str()
      ->check(CLI::Range(1.0, 3600.0));
  run.AddTo(app);
  CLI11_PARSE(app, argc, argv);

  const int players = rooms * 4;
  auto started = run.Start(players);
  pg::bench::ServerUnderTest& server = *started;
  pg::bench::Swarm swarm(server.ports(), players, 0.1, run.RoomPhases());
  std::printf("soak: %d rooms, %d bots, %.1f minutes, a line every %.0f s\n", rooms, players, minutes, report_seconds);
  std::printf("%8s %10s %10s %12s %10s %10s\n", "minute", "p99_ms", "max_ms", "delivered_%", "rss_MiB", "cpu_%");
  std::fflush(stdout);
  const double end = swarm.Seconds() + minutes * 60;
  for (int line = 1; swarm.Seconds() < end; ++line) {
    std::vector<pg::bench::Tally> tallies;
    swarm.StartCounting(tallies, run.threads);
    const double cpu0 = server.CpuSeconds();
    const double t0 = swarm.Seconds();
    swarm.Run(std::min(report_seconds, end - t0), run.threads, pg::bench::CpuList(run.botCpus));
    const double wall = swarm.Seconds() - t0;
    const double cpu = server.CpuSeconds() - cpu0;
    // The states of the last moments are still on their way: they are let in before the line
    // is read (counted without them, a line came out short by a millisecond's deliveries).
    swarm.CloseCounting();
    swarm.Run(0.05, run.threads, pg::bench::CpuList(run.botCpus));
    pg::bench::Tally all;
    for (const auto& t : tallies) all.Add(t);
    std::printf("%8.1f %10.3f %10.3f %12.3f %10.1f %10.2f\n", line * report_seconds / 60.0, all.Percentile(99),
                all.Percentile(100), 100.0 * all.DeliveredShare(), static_cast<double>(server.RssKiB()) / 1024.0,
                100.0 * cpu / wall);
    std::fflush(stdout);
  }
  return 0;
}

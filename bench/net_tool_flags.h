#pragma once
// The flags the load tool and the soak share: where the server runs, how the bots are spread over
// threads and cores, and a server that already runs instead of one they start.
#include <CLI/CLI.hpp>

#include <memory>
#include <string>
#include <vector>

#include "net_bots.h"

namespace pg::bench {

struct ServerRunFlags {
  int threads = 1;
  int serverCpu = -1;
  std::string botCpus;
  std::string binary = PG_SERVER_BINARY;
  std::vector<std::string> extra;
  std::vector<int> ports;
  int pid = -1;
  int hosts = 1;
  std::string phases = "player";

  void AddTo(CLI::App& app) {
    app.add_option("--threads", threads, "bot threads")->capture_default_str()->check(CLI::Range(1, 64));
    app.add_option("--server-cpu", serverCpu, "core the server process is pinned to (-1: none)")->capture_default_str();
    app.add_option("--bot-cpus", botCpus, "cores the bot threads are pinned to, e.g. 3,4 (empty: as started)");
    app.add_option("--server", binary, "the room server binary")->capture_default_str();
    app.add_option("--hosts", hosts, "ENet hosts (ports) of the server started here; rooms are spread over them")
        ->capture_default_str()
        ->check(CLI::Range(1, 64));
    app.add_option("--server-arg", extra, "one more flag for the server (repeat as needed)");
    app.add_option("--phases", phases,
                   "player: every bot writes its state at its own phase; room: a room's four at the same one")
        ->capture_default_str()
        ->check(CLI::IsMember({"player", "room"}));
    app.add_option("--ports", ports, "the ports of a server that already runs (none is started then)")->delimiter(',');
    app.add_option("--server-pid", pid, "that server's process id, for its CPU and memory");
  }

  // The server for `players` bots: started with the load flags and the extra ones, or the one
  // that already runs on `ports`.
  std::unique_ptr<ServerUnderTest> Start(int players) const {
    std::vector<std::string> args = LoadServerArgs(players, hosts);
    args.insert(args.end(), extra.begin(), extra.end());
    return StartServer(binary, args, serverCpu, ports, pid);
  }
  bool RoomPhases() const { return phases == "room"; }
};

}  // namespace pg::bench

// pickup-garage-server: the room server for online play.
//
// Prints "listening on PORT" (one port per host: "listening on 7777 7778") on standard output
// once it takes connections, logs its start (the address, the ports and every limit),
// connections, rooms and rejections on standard error with a time and a level, and prints its
// counters on standard output on SIGUSR1, and when it stops (SIGINT, SIGTERM).
//
// One process may serve several ENet hosts, one per port, on one thread (--hosts, --ports):
// ENet caps a host at 4,095 peers, so that a core, not the peer table, is the limit. Every host
// has its own rooms and matchmaking; rooms never span hosts.
//
// With --directory it is one of several servers that share a directory on Redis
// (server/server_directory.h); it then serves one host.
#include <CLI/CLI.hpp>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "platform/build_info.h"
#include "server/bot_host.h"
#include "server/enet_ipv6.h"
#include "server/enet_server.h"
#include "server/room_server.h"
#include "server/server_directory.h"
#include "server/server_log.h"

namespace {

// The handlers do nothing but set these flags, since little else is allowed in a signal handler;
// main's loop reads them between two waits. volatile sig_atomic_t makes a write whole and keeps
// the loop from reusing an old value.
volatile std::sig_atomic_t g_stop = 0;
volatile std::sig_atomic_t g_report = 0;

extern "C" void OnStopSignal(int) { g_stop = 1; }
extern "C" void OnReportSignal(int) { g_report = 1; }

void InstallSignals() {
  struct sigaction sa {};
  sa.sa_handler = OnStopSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  sa.sa_handler = OnReportSignal;
  sigaction(SIGUSR1, &sa, nullptr);
  // With SIGPIPE ignored, writing to a closed pipe or socket fails with EPIPE instead of ending
  // the process, for instance when the reader of standard output has gone.
  std::signal(SIGPIPE, SIG_IGN);
}

// The process's counters: every host's added up, and the directory's.
void PrintCounters(const std::vector<std::unique_ptr<pg::server::RoomServer>>& rooms,
                   const std::vector<std::unique_ptr<pg::server::EnetServer>>& hosts,
                   const pg::server::Directory* directory) {
  pg::server::Counters counters;
  pg::server::TransportCounters transport;
  std::size_t peers = 0, open_rooms = 0;
  for (const auto& r : rooms) {
    counters += r->counters();
    peers += r->PeerCount();
    open_rooms += r->Rooms().size();
  }
  for (const auto& h : hosts) transport += h->counters();
  // The hold times are those since the previous report: a busy stretch stays visible.
  static pg::server::HoldHistogram reported;
  // total must be copied before the subtraction, because reported has to hold the full sums, not
  // the difference. With 500 samples in a bucket at the last report and 620 now, 120 is printed
  // and 620 is kept. On the first call reported is all zeros, so that report covers everything
  // since the start.
  const pg::server::HoldHistogram total = transport.hold;
  transport.hold -= reported;
  reported = total;
  std::cout << "counters:\n"
            << "hosts " << hosts.size() << "\npeers_now " << peers << "\nrooms_now " << open_rooms << "\n"
            << counters.Format() << transport.Format()
            << (directory ? directory->FormatCounters() : std::string()) << std::flush;
}

constexpr const char* kFooter = R"(What it prints:
  standard output  "listening on PORT" (a port a host) once it takes connections; the counters (connections,
                   rooms, messages relayed, rejections by kind) on SIGUSR1 and when it stops
  standard error   the log, a line an event: "TIME LEVEL TEXT", the time in UTC, the level info,
                   warning (a peer refused, dropped or cut off) or error; the first line gives the
                   version, the address, the ports and every limit in force
Signals:
  SIGUSR1          print the counters and serve on (with --hold-times, datagram_hold_us_*: how long
                   datagrams stayed in the server, arrival to their pump's sends, since the last report)
  SIGTERM, SIGINT  stop: every peer is disconnected, the counters are printed, exit status 0
Exit status: 0 after a signal to stop; 1 when the port cannot be bound (the log says why);
2 for a bad flag (the reason on standard error).
The Debian package runs it as the systemd unit pickup-garage-server, with its flags in
/etc/default/pickup-garage-server.)";

// The start line: the version, where its hosts listen and the value of every flag but --help.
std::string StartLine(const CLI::App& app, const std::vector<std::uint16_t>& ports, const std::string& bind) {
  std::string where;
  for (std::uint16_t p : ports) where += (where.empty() ? "" : " ") + pg::server::HostAndPort(bind, p);
  std::string line = pg::build::VersionLine("pickup-garage-server") + " started on UDP " + where + "; limits:";
  bool first = true;
  // Options come in the order main added them, and a value is text: the captured default when the
  // flag was not given, otherwise what was typed. The secret and password options hold file paths,
  // so it is the paths that appear here.
  for (const CLI::Option* opt : app.get_options()) {
    const std::string name = opt->get_single_name();
    const bool shown = name == "port" || name == "ports" || name == "hosts" || name == "bind";  // in the addresses above
    // An expected minimum of 0 marks a flag that takes no value, such as --hold-times, so there is
    // nothing to show after its name.
    if (name == "help" || name == "version" || shown || opt->get_expected_min() == 0) continue;
    std::string value;
    if (opt->count() == 0) {
      value = opt->get_default_str();
      // CLI11 writes the default of a list as [a,b]; without the brackets it reads like a list
      // that was given, which is joined with commas below.
      if (value.size() >= 2 && value.front() == '[' && value.back() == ']') value = value.substr(1, value.size() - 2);
    } else {
      for (const std::string& r : opt->results()) value += (value.empty() ? "" : ",") + r;
    }
    line += (first ? " --" : ", --") + name + " " + (value.empty() ? "(none)" : value);
    first = false;
  }
  return line;
}

}  // namespace

// Reads the flags, settles the bind address, starts the hosts, joins the directory, then installs
// the signals, starts the bots and serves until told to stop. The order matters: the directory and
// the bots need ports that are already bound. A wrong flag or an unusable bind address gives
// status 2; a failure while the hosts or the directory start gives 1.
int main(int argc, char** argv) {
  CLI::App app{"Pickup Garage room server: rooms of up to four trucks, with matchmaking and state relay."};
  pg::server::EnetServerOptions net;
  pg::server::Limits limits;
  // An int rather than 16 bits, so that adding a host's index cannot wrap: --port 65535 with
  // --hosts 2 yields 65536, which the start loop refuses.
  int port = net.port;

  // add_option keeps a reference to its variable, and capture_default_str records the value it has
  // now, so the defaults set in the structs are the ones that --help and the start line show. The
  // variables must outlive the parse.
  app.add_option("--port", port, "UDP port to listen on; 0 takes a free port")->capture_default_str()
      ->check(CLI::Range(0, 65535));
  int host_count = 1;
  std::vector<int> ports;
  app.add_option("--hosts", host_count,
                 "ENet hosts this process serves, on consecutive ports from --port (free ones with --port 0)")
      ->capture_default_str()->check(CLI::Range(1, 64));
  app.add_option("--ports", ports, "the ports of the hosts, one host each (instead of --port and --hosts)")
      ->delimiter(',')->check(CLI::Range(0, 65535));
  app.add_option("--bind", net.bind,
                 "address to listen on: IPv4 (0.0.0.0: every interface) or IPv6 (:: takes IPv4 and IPv6 on every "
                 "interface)")->capture_default_str();
  app.add_option("--max-peers", net.maxPeers, "connections at once, per host")->capture_default_str()
      ->check(CLI::Range(1, 4095));
  std::uint32_t pump_interval_us = 1000;
  app.add_option("--pump-interval-us", pump_interval_us,
                 "the hosts are serviced at most once in this long (0: at every datagram); what comes meanwhile is "
                 "handled in one batch")
      ->capture_default_str()->check(CLI::Range(0u, 20000u));
  app.add_flag("--hold-times", net.holdTimes,
               "measure how long datagrams stay in the server (the datagram_hold_us_* counters; costs CPU)");
  app.add_option("--batch-datagrams", net.batchDatagrams,
                 "read and send each host's datagrams many per system call (recvmmsg, sendmmsg)")
      ->capture_default_str();
  app.add_option("--ping-interval-ms", net.pingIntervalMs, "a peer that acknowledged nothing this long is pinged")
      ->capture_default_str()->check(CLI::Range(100u, 10000u));
  app.add_option("--half-open-timeout-ms", net.halfOpenTimeoutMs, "a connect that does not complete in this long is dropped")
      ->capture_default_str()->check(CLI::Range(100u, 60000u));
  app.add_option("--cookie-window-ms", net.cookieWindowMs, "a connect cookie is valid for one to two of these")
      ->capture_default_str()->check(CLI::Range(std::uint64_t{100}, std::uint64_t{3600000}));
  app.add_option("--max-peers-per-address", net.maxPeersPerAddress,
                 "connections (half-open ones included) one IP address may hold; 0: no cap")
      ->capture_default_str();
  app.add_option("--peer-timeout-ms", net.peerTimeoutMs, "a peer that acknowledges nothing this long is dropped")
      ->capture_default_str()->check(CLI::Range(500u, 600000u));
  app.add_option("--enet-max-packet-bytes", net.maxPacketBytes,
                 "ENet's own packet cap (bigger packets are dropped unseen); keep it above --max-message-bytes")
      ->capture_default_str()->check(CLI::Range(std::size_t{256}, std::size_t{16} << 20));
  app.add_option("--enet-max-waiting-bytes", net.maxWaitingBytes, "data one peer may have waiting in ENet")
      ->capture_default_str()->check(CLI::Range(std::size_t{4096}, std::size_t{64} << 20));
  app.add_option("--max-message-bytes", limits.maxMessageBytes,
                 "a bigger message is dropped and its sender disconnected")
      ->capture_default_str()->check(CLI::Range(std::size_t{64}, std::size_t{1} << 20));
  app.add_option("--max-messages-per-second", limits.maxMessagesPerSecond,
                 "sustained messages a second per peer; more are dropped")
      ->capture_default_str()->check(CLI::Range(1.0, 1e6));
  app.add_option("--message-burst", limits.messageBurst, "messages a quiet peer may send at once")
      ->capture_default_str()->check(CLI::Range(1.0, 1e6));
  app.add_option("--max-players-per-room", limits.maxPlayersPerRoom, "players a room")->capture_default_str()
      ->check(CLI::Range(1, 64));
  app.add_option("--max-rooms", limits.maxRooms, "rooms at once")->capture_default_str()
      ->check(CLI::Range(1, 1000000));
  app.add_option("--max-objects-per-player", limits.maxObjectsPerPlayer, "networked objects one player may own")
      ->capture_default_str()->check(CLI::Range(1, 999));
  app.add_option("--max-nickname-bytes", limits.maxNicknameBytes, "longer nicknames are cut")
      ->capture_default_str()->check(CLI::Range(std::size_t{1}, std::size_t{1024}));
  app.add_option("--max-room-name-bytes", limits.maxRoomNameBytes, "longer room names are refused")
      ->capture_default_str()->check(CLI::Range(std::size_t{1}, std::size_t{1024}));
  app.add_option("--max-resource-bytes", limits.maxResourceBytes, "longer resource names are refused")
      ->capture_default_str()->check(CLI::Range(std::size_t{1}, std::size_t{1024}));
  app.add_option("--handshake-timeout-ms", limits.handshakeTimeoutMs, "a connection with no hello is closed after this")
      ->capture_default_str()->check(CLI::Range(std::uint64_t{100}, std::uint64_t{600000}));
  app.add_option("--rejections-logged-per-peer", limits.rejectionsLoggedPerPeer,
                 "rejections logged for one peer; later ones are only counted")
      ->capture_default_str()->check(CLI::Range(0, 1000000));
  app.add_option("--max-voice-frame-bytes", limits.maxVoiceFrameBytes,
                 "a voice frame with more encoded sound than this is dropped")
      ->capture_default_str()->check(CLI::Range(std::size_t{1}, pg::net::kMaxVoiceBytes));
  app.add_option("--max-voice-frames-per-second", limits.maxVoiceFramesPerSecond,
                 "voice frames a second per player; more are dropped (a talker sends 50)")
      ->capture_default_str()->check(CLI::Range(1.0, 1e6));
  app.add_option("--allowed-templates", limits.allowedTemplates,
                 "the only templates a peer may instantiate, separated by commas")
      ->delimiter(',')->capture_default_str();
  app.add_option("--state-pace", limits.statePace,
                 "give each room a beat of the state cycle and tell its players to write their states on it, so "
                 "that a room's states reach each player in one datagram")
      ->capture_default_str();
  // The limit is kept in milliseconds but given in seconds, so a double takes its place during the
  // parse. It starts from the limit's default, which lets --help show that default in seconds, and
  // is turned back into milliseconds after the parse; --bots-after works the same way.
  double resumeGraceS = static_cast<double>(limits.resumeGraceMs) / 1000.0;
  app.add_option("--resume-grace", resumeGraceS,
                 "seconds a lost player's place and truck are kept for its game to come back; 0: none")
      ->capture_default_str()->check(CLI::Range(0.0, 3600.0));
  app.add_option("--lost-after-ms", limits.lostAfterMs,
                 "a player silent this long is shown to the room as lost")
      ->capture_default_str()->check(CLI::Range(std::uint64_t{200}, std::uint64_t{600000}));
  double botsAfterS = static_cast<double>(limits.botsAfterMs) / 1000.0;
  app.add_option("--bots-after", botsAfterS,
                 "seconds an open room stands with a free place before bots fill it; 0: no bots")
      ->capture_default_str()->check(CLI::Range(0.0, 86400.0));
  pg::server::DirectorySettings shared_directory;
  app.add_option("--directory", shared_directory.url,
                 "share a directory of rooms with other servers on Redis: redis://HOST:PORT, unix:PATH, or "
                 "sentinel://HOST:PORT[,HOST:PORT...]/MASTER; without it this server works alone")
      ->group("Directory");
  app.add_option("--server-id", shared_directory.serverId,
                 "this server's name in the directory (A-Z a-z 0-9 . _ -); default HOSTNAME-PORT")
      ->group("Directory");
  app.add_option("--public-address", shared_directory.publicAddress,
                 "HOST[:PORT] where players reach this server, sent to them in redirects; the port defaults to "
                 "the bound one, the host to --bind (needed when that is 0.0.0.0, :: or another IPv6 address)")
      ->group("Directory");
  app.add_option("--ticket-secret-file", shared_directory.ticketSecretFile,
                 "file of at least 32 secret bytes, the same on every server of the directory (chmod 600); it "
                 "signs the tickets of redirects")
      ->group("Directory");
  app.add_option("--directory-password-file", shared_directory.passwordFile,
                 "file holding Redis's password (AUTH), if it has one")
      ->group("Directory");
  app.add_option("--directory-expiry-s", shared_directory.expirySeconds,
                 "this server's heartbeat and rooms leave the directory this long after it stops")
      ->capture_default_str()->check(CLI::Range(2, 5))->group("Directory");
  app.add_option("--directory-timeout-ms", shared_directory.timeoutMs,
                 "longest wait for Redis (connecting, each call); slower means unreachable")
      ->capture_default_str()->check(CLI::Range(10u, 5000u))->group("Directory");
  app.add_option("--ticket-lifetime-ms", shared_directory.ticketLifetimeMs, "how long a redirect's ticket is good for")
      ->capture_default_str()->check(CLI::Range(std::uint64_t{500}, std::uint64_t{120000}))->group("Directory");
  app.set_version_flag("--version", pg::build::VersionLine("pickup-garage-server"));
  app.footer(kFooter);
  try {
    // Nothing is bound or started yet, so returning from here leaves nothing to undo. CLI11
    // reports --help, --version and errors alike by throwing, hence the look at the exit code
    // below.
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // --help and --version are no errors; a bad flag is one of usage: status 2, with the reason.
    return app.exit(e) == 0 ? 0 : 2;
  }
  // Adding 0.5 rounds to the nearest millisecond, where the cast alone would cut: 0.0006 s becomes
  // 0.6 + 0.5 = 1.1, so 1 ms and not 0. Anything under half a millisecond becomes 0, which for the
  // bots means none.
  limits.botsAfterMs = static_cast<std::uint64_t>(botsAfterS * 1000.0 + 0.5);
  limits.resumeGraceMs = static_cast<std::uint64_t>(resumeGraceS * 1000.0 + 0.5);
  // The pump interval in whole milliseconds, rounded up and at least 1: 1000 us gives 1, 1001
  // gives 2, and 0 gives 999 / 1000 = 0, raised to 1.
  limits.paceGrainMs = static_cast<int>(std::max<std::uint32_t>(1, (pump_interval_us + 999) / 1000));
  // This has to come before the first host is made, since with IPv6 on the ENet hosts of the
  // process take the server's address. An address that is not IPv6 goes through BindAddressProblem
  // instead, where an empty answer means no problem.
  if (pg::server::IsIpv6Address(net.bind)) {
    std::string why;
    if (!pg::server::EnableIpv6(net.bind, &why)) {
      std::cerr << "pickup-garage-server: --bind: " << why << '\n';
      return 2;
    }
  } else if (const std::string problem = pg::server::BindAddressProblem(net.bind); !problem.empty()) {
    std::cerr << "pickup-garage-server: --bind: " << problem << '\n';
    return 2;
  }
  if (limits.messageBurst < 1) limits.messageBurst = 1;

  using pg::server::LogLevel;
  auto log = [](std::string_view line) { pg::server::WriteLogLine(std::cerr, pg::server::LevelOf(line), line); };
  // --port 7777 --hosts 3 gives 7777, 7778 and 7779. With port 0 every host must ask for 0 itself;
  // counting up from it would ask for ports 1, 2 and so on.
  if (ports.empty())
    for (int i = 0; i < host_count; ++i) ports.push_back(port == 0 ? 0 : port + i);
  if (!shared_directory.url.empty() && ports.size() > 1) {
    // Each server of a directory is one address players are sent to: one host a process.
    std::cerr << "pickup-garage-server: --directory: a server of the directory serves one port (run one process a port)\n";
    return 2;
  }
  // The directory outlives the rooms that use it (declared first, it is destroyed last, and leaves
  // the directory last).
  std::unique_ptr<pg::server::ServerDirectory> directory;
  // Index i means the same host in hosts, rooms, serve and bound. The objects sit behind
  // unique_ptr so that references and raw pointers to them stay good while the vectors grow.
  // Locals are destroyed in reverse order, so the room servers go before the hosts they were built
  // on.
  std::vector<std::unique_ptr<pg::server::EnetServer>> hosts;
  std::vector<std::unique_ptr<pg::server::RoomServer>> rooms;
  std::vector<pg::server::EnetServer*> serve;
  std::vector<std::uint16_t> bound;
  for (int p : ports) {
    // Ports counted up from --port can pass the end of the range; without this test the cast below
    // would turn 65536 into 0, which means any free port.
    if (p > 65535) {
      pg::server::WriteLogLine(std::cerr, LogLevel::kError, "port " + std::to_string(p) + " out of range");
      return 1;
    }
    net.port = static_cast<std::uint16_t>(p);
    // With several hosts a line says whose it is ("port 7778: connected peer 1 (...)"): every host
    // numbers its peers from 1.
    auto prefix = std::make_shared<std::string>();
    auto host_log = [prefix](std::string_view line) {
      pg::server::WriteLogLine(std::cerr, pg::server::LevelOf(line), *prefix + std::string(line));
    };
    auto& host = hosts.emplace_back(std::make_unique<pg::server::EnetServer>(net, host_log));
    auto& room = rooms.emplace_back(std::make_unique<pg::server::RoomServer>(*host, limits, host_log));
    // The host and its room server need each other: the room server got the host when it was made,
    // and the host gets the room server here, before Start, so that it is in place before there is
    // traffic.
    host->Attach(*room);
    std::string error;
    if (!host->Start(error)) {
      pg::server::WriteLogLine(std::cerr, LogLevel::kError, error);
      return 1;
    }
    // The port is known only after Start when 0 was asked for. The logging function shares
    // ownership of the string, so it uses the prefix from now on; what Start itself logged went
    // without it.
    if (ports.size() > 1) *prefix = "port " + std::to_string(host->port()) + ": ";
    serve.push_back(host.get());
    bound.push_back(host->port());
  }
  if (!shared_directory.url.empty()) {
    std::string error;
    // The directory comes after the hosts because it needs the port that was really bound. More
    // than one port was refused above, so front() is the one host and the one room server.
    directory = pg::server::StartDirectory(shared_directory, net.bind, bound.front(), log, error);
    if (!directory) {
      pg::server::WriteLogLine(std::cerr, LogLevel::kError, error);
      return 1;
    }
    rooms.front()->UseDirectory(directory->directory(), directory->tickets());
  }
  // Until here SIGINT and SIGTERM end the process at once, without a shutdown. The handlers are in
  // place before the listening line, so a program that waits for that line may send SIGUSR1 or
  // SIGTERM right after it.
  InstallSignals();
  pg::server::WriteLogLine(std::cerr, LogLevel::kInfo, StartLine(app, bound, net.bind));
  std::string listening;
  for (std::uint16_t p : bound) listening += (listening.empty() ? "" : " ") + std::to_string(p);
  // The flush matters when standard output is a pipe: the line would otherwise sit in the buffer
  // and whoever waits for it would not see it.
  std::cout << "listening on " << listening << '\n' << std::flush;
  // The bots run on a thread of their own for each host and come in through its port, as any game
  // does. With IPv6 on, every ENet host of this process takes the server's address (enet_ipv6.h),
  // the bots' too, so there are none.
  std::vector<std::unique_ptr<pg::server::BotHost>> bots;
  if (limits.botsAfterMs > 0 && pg::server::IsIpv6Address(net.bind)) {
    pg::server::WriteLogLine(std::cerr, LogLevel::kWarning, "no bots on an IPv6 address (--bind " + net.bind + ")");
  } else if (limits.botsAfterMs > 0) {
    for (std::size_t i = 0; i < hosts.size(); ++i) {
      pg::server::BotHostOptions botOptions;
      botOptions.host = net.bind == "0.0.0.0" ? "127.0.0.1" : net.bind;
      botOptions.port = bound[i];
      auto& host_bots = bots.emplace_back(std::make_unique<pg::server::BotHost>(botOptions, log));
      host_bots->Start();
      // The room server is given a raw pointer to the launcher, so it is handed over after Start
      // and taken back before the bots are stopped.
      rooms[i]->SetBotLauncher(host_bots.get());
    }
  }

  const pg::server::Directory* shared = directory ? &directory->directory() : nullptr;
  while (!g_stop) {
    // Answers from the directory are picked up between two waits: wait less while they are due.
    bool waiting = false;
    for (const auto& r : rooms) waiting = waiting || r->WaitingForDirectory();
    pg::server::ServeHosts(serve, waiting ? 1 : 10, pump_interval_us);
    if (g_report) {
      // Cleared before printing, so that a SIGUSR1 that comes during the report leads to another
      // one instead of being lost.
      g_report = 0;
      PrintCounters(rooms, hosts, shared);
    }
  }
  pg::server::WriteLogLine(std::cerr, LogLevel::kInfo, "shutting down");
  // The launchers are withdrawn first, so that the room servers no longer hold them when the bots
  // stop. The counters come last and so include what the shutdown itself counted; their hold times
  // cover the time since the last report.
  for (auto& r : rooms) r->SetBotLauncher(nullptr);
  for (auto& host : hosts) host->Shutdown();
  for (auto& b : bots) b->Stop();
  PrintCounters(rooms, hosts, shared);
  return 0;
}

#pragma once
// The bot players of a room server, run on one thread of the server process. Each bot is a real
// client of the room protocol over its own ENet connection to the server's port: it says hello,
// shows the ticket the server gave it, spawns a truck with a random look and drives it round the
// world's road loop at a steady, believable speed, streaming it as a player's game does. The
// server decides when a bot comes and goes; the host only runs what it is given.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "server/room_server.h"

namespace pg::server {

struct BotHostOptions {
  std::string host = "127.0.0.1";  // the server the bots connect to
  std::uint16_t port = 0;
  std::uint64_t seed = 0;          // 0: from the clock
  std::uint32_t tickMs = 10;       // the bots' loop
};

class BotHost final : public BotLauncher {
 public:
  BotHost(BotHostOptions options, LogFn log);
  ~BotHost() override;  // stops the thread; the bots' connections close
  BotHost(const BotHost&) = delete;
  BotHost& operator=(const BotHost&) = delete;

  void Start();
  void Stop();
  // Thread-safe: the bot starts on the host's thread.
  void Launch(std::string nickname, net::Bytes ticket) override;

  std::size_t running() const { return running_.load(); }
  // CPU time the host's thread has used, in seconds.
  double CpuSeconds() const { return cpuSeconds_.load(); }

  class Bot;

 private:
  void Run();

  BotHostOptions options_;
  LogFn log_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> running_{0};
  std::atomic<double> cpuSeconds_{0};
  std::mutex mutex_;
  struct Request {
    std::string nickname;
    net::Bytes ticket;
  };
  std::vector<Request> requests_;  // under mutex_
};

}  // namespace pg::server

#pragma once
// Runs a private redis-server for a test: in a temporary folder, on a unix socket (no TCP port
// unless asked for), with no persistence; stopped and its folder removed at the end.
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

struct redisContext;

namespace pg::testing {

class RedisProcess {
 public:
  RedisProcess() = default;
  ~RedisProcess();
  RedisProcess(const RedisProcess&) = delete;
  RedisProcess& operator=(const RedisProcess&) = delete;

  // Starts it and waits until it answers (false with the reason in error()). `tcp` adds a free
  // loopback port; `extra` goes on its command line (say {"--replicaof", "127.0.0.1", "6379"}).
  bool Start(bool tcp = false, std::vector<std::string> extra = {});
  // Starts a Sentinel instead (on a free loopback port, no socket) that watches the master of
  // that name at 127.0.0.1:master_port and fails it over half a second after it goes quiet.
  bool StartSentinel(const std::string& master, int master_port);
  // Stops it (SIGKILL: as a crash); Start() again brings it back on the same socket and port.
  void Kill();
  // Freezes and thaws the process (a Redis that answers nothing, yet keeps its connections).
  void Pause();
  void Resume();

  const std::string& socket() const { return socket_; }
  int port() const { return port_; }
  std::string url() const { return "unix:" + socket_; }
  const std::string& error() const { return error_; }

  // One command from the test's own connection; the reply as text (nil as nullopt, an integer as
  // its digits, an array as its elements joined by '\n').
  std::optional<std::string> Command(const std::vector<std::string>& args);

 private:
  void Close();
  bool Launch(std::vector<std::string> args);
  std::string dir_;
  std::string socket_;
  int port_ = 0;
  pid_t pid_ = -1;
  redisContext* ctx_ = nullptr;
  std::string error_;
};

}  // namespace pg::testing

/*
 * Runs redis-server as a child process and talks to it over one hiredis connection. Start and
 * StartSentinel prepare a folder and arguments, then Launch spawns the process and polls it with
 * PING through Command. Command opens the connection when there is none and drops it on failure,
 * so callers can carry on after a restart. Kill keeps the folder and port for the next Start; the
 * destructor removes the folder.
 */
#include "support/redis_process.h"

#include <hiredis/hiredis.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <thread>

extern char** environ;

namespace pg::testing {

namespace {

// A loopback port nobody uses right now (the kernel's pick for port 0).
int FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = 0;
  // Binding to port 0 makes the kernel choose, and getsockname reads the choice back; if either
  // fails the result is 0. The socket is closed before returning because redis-server must bind
  // the port itself.
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  close(fd);
  return port;
}

// Nested arrays are flattened: [1, [a, b]] becomes "1\na\nb". An error reply yields its message,
// so it looks like any string, and a nil inside an array becomes empty text.
std::string Text(const redisReply* r) {
  switch (r->type) {
    case REDIS_REPLY_INTEGER: return std::to_string(r->integer);
    case REDIS_REPLY_ARRAY: {
      std::string out;
      for (std::size_t i = 0; i < r->elements; ++i) out += (i ? "\n" : "") + Text(r->element[i]);
      return out;
    }
    default: return std::string(r->str ? r->str : "", r->len);
  }
}

}  // namespace

RedisProcess::~RedisProcess() {
  // The process must be dead before its folder goes, or it could still write there.
  Kill();
  if (!dir_.empty()) std::filesystem::remove_all(dir_);
}

bool RedisProcess::Start(bool tcp, std::vector<std::string> extra) {
  // Chosen on the first call and then kept, so a Start after Kill finds the same socket and port.
  // For the same reason `tcp` has no effect on a later call.
  if (dir_.empty()) {
    char tmpl[] = "/tmp/pg-redis-XXXXXX";
    if (!mkdtemp(tmpl)) {
      error_ = "no temporary folder";
      return false;
    }
    dir_ = tmpl;
    socket_ = dir_ + "/r.sock";
    if (tcp) port_ = FreePort();
  }
  // Port 0 turns Redis's TCP listener off, leaving the unix socket.
  std::vector<std::string> args = {"redis-server", "--port", std::to_string(port_), "--bind", "127.0.0.1",
                                    "--unixsocket", socket_, "--save", "", "--appendonly", "no",
                                    "--dir", dir_, "--logfile", dir_ + "/redis.log"};
  args.insert(args.end(), extra.begin(), extra.end());
  return Launch(std::move(args));
}

bool RedisProcess::StartSentinel(const std::string& master, int master_port) {
  char tmpl[] = "/tmp/pg-sentinel-XXXXXX";
  if (!mkdtemp(tmpl)) {
    error_ = "no temporary folder";
    return false;
  }
  dir_ = tmpl;
  port_ = FreePort();
  const std::string conf = dir_ + "/sentinel.conf";
  {
    // Sentinel insists on a config file that it can write, as it saves its own state there.
    FILE* f = fopen(conf.c_str(), "w");
    if (!f) return false;
    // The 1 after the master's port is the quorum: this single Sentinel may declare the master
    // down by itself.
    std::fprintf(f,
                 "port %d\nbind 127.0.0.1\ndir %s\nlogfile %s/sentinel.log\n"
                 "sentinel monitor %s 127.0.0.1 %d 1\nsentinel down-after-milliseconds %s 500\n"
                 "sentinel failover-timeout %s 2000\n",
                 port_, dir_.c_str(), dir_.c_str(), master.c_str(), master_port, master.c_str(), master.c_str());
    fclose(f);
  }
  return Launch({"redis-server", conf, "--sentinel"});
}

bool RedisProcess::Launch(std::vector<std::string> args) {
  // Redis closes clients' connections at times (a Sentinel's fail-over does); a test writing to
  // such a connection gets an error back, not SIGPIPE.
  signal(SIGPIPE, SIG_IGN);
  // These pointers refer into `args`, which must stay unchanged until the spawn; the null ends the
  // list.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  if (posix_spawnp(&pid_, "redis-server", nullptr, nullptr, argv.data(), environ) != 0) {
    pid_ = -1;
    error_ = "cannot start redis-server (is the redis-server package installed?)";
    return false;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    if (auto pong = Command({"PING"}); pong && *pong == "PONG") return true;
    Close();
    int status = 0;
    // With WNOHANG a running child gives 0. Getting the pid back means it has exited and been
    // reaped, so pid_ is cleared to keep Kill from signalling a number the system may reuse.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      error_ = "redis-server stopped at once; see the log in " + dir_;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // The process is left running here; Kill or the destructor ends it.
  error_ = "redis-server did not answer in time";
  return false;
}

void RedisProcess::Close() {
  if (ctx_) redisFree(ctx_);
  ctx_ = nullptr;
}

void RedisProcess::Kill() {
  Close();
  if (pid_ > 0) {
    kill(pid_, SIGCONT);
    kill(pid_, SIGKILL);
    // Waiting reaps the child and makes sure it is gone before a new Start reuses its port.
    waitpid(pid_, nullptr, 0);
  }
  pid_ = -1;
  // SIGKILL leaves the server no chance to delete its socket file.
  if (!socket_.empty()) std::filesystem::remove(socket_);
}

void RedisProcess::Pause() {
  if (pid_ > 0) kill(pid_, SIGSTOP);
}

void RedisProcess::Resume() {
  if (pid_ > 0) kill(pid_, SIGCONT);
}

std::optional<std::string> RedisProcess::Command(const std::vector<std::string>& args) {
  if (!ctx_) {
    // Two seconds limit the connecting and, through redisSetTimeout, each later read or write, so
    // a paused server yields nullopt instead of a hang.
    timeval tv{2, 0};
    ctx_ = socket_.empty() ? redisConnectWithTimeout("127.0.0.1", port_, tv)
                           : redisConnectUnixWithTimeout(socket_.c_str(), tv);
    if (!ctx_ || ctx_->err) {
      Close();
      return std::nullopt;
    }
    redisSetTimeout(ctx_, tv);
  }
  // Lengths go along with the pointers, so arguments may contain spaces or zero bytes.
  std::vector<const char*> argv;
  std::vector<std::size_t> lens;
  for (const std::string& a : args) {
    argv.push_back(a.data());
    lens.push_back(a.size());
  }
  auto* r = static_cast<redisReply*>(redisCommandArgv(ctx_, static_cast<int>(argv.size()), argv.data(), lens.data()));
  // No reply means an I/O error or timeout, after which hiredis cannot reuse the context; the next
  // call connects afresh.
  if (!r) {
    Close();
    return std::nullopt;
  }
  std::optional<std::string> out;
  if (r->type != REDIS_REPLY_NIL) out = Text(r);
  freeReplyObject(r);
  return out;
}

}  // namespace pg::testing

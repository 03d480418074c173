/*
 * Spawns a server binary and collects its output through a pipe. ReadSome is the one place that
 * reads the pipe; it appends to output_, which WaitListening and WaitFor search between reads.
 * Output therefore grows just while one of the waiting calls runs. Wait also reaps the child and
 * clears pid_, after which Signal and the destructor leave the process alone.
 */
#include "support/server_process.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <thread>

extern char** environ;

namespace pg::testing {

ServerProcess::~ServerProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (out_ >= 0) close(out_);
}

bool ServerProcess::Start(const std::string& binary, const std::vector<std::string>& args, bool withStderr) {
  int fds[2];
  if (pipe(fds) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  if (withStderr) posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  // The child needs the pipe just as its standard output (and error), so both original descriptors
  // are closed there.
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addclose(&actions, fds[1]);
  std::vector<std::string> all = {binary};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  const int rc = posix_spawn(&pid_, binary.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // While the parent held its own write end, reading would never reach end of file.
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    pid_ = -1;
    return false;
  }
  out_ = fds[0];
  return true;
}

bool ServerProcess::ReadSome(std::chrono::milliseconds timeout) {
  // False can mean a timeout or the end of the output; callers tell them apart by eof_. A read
  // error counts as the end too.
  if (eof_) return false;
  pollfd p{out_, POLLIN, 0};
  if (poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return false;
  char buf[4096];
  const ssize_t n = read(out_, buf, sizeof buf);
  if (n <= 0) {
    eof_ = true;
    return false;
  }
  output_.append(buf, static_cast<std::size_t>(n));
  return true;
}

std::optional<int> ServerProcess::WaitListening(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  const std::string key = "listening on ";
  for (;;) {
    const auto at = output_.find(key);
    const auto end = at == std::string::npos ? at : output_.find('\n', at);
    // Waiting for the newline avoids taking half a number. For "listening on 8080\n", at is 0, the
    // key has 13 characters and end is 17, so 4 characters are taken. scanned_ is untouched, so
    // WaitFor can still match this line.
    if (end != std::string::npos) return std::stoi(output_.substr(at + key.size(), end - at - key.size()));
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || eof_) return std::nullopt;
    ReadSome(left);
  }
}

bool ServerProcess::WaitFor(const std::string& text, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // The search restarts behind the last match, not the last read, so text split over two reads
    // is found. With "ready\nready\n", the first call for "ready" sets scanned_ to 5, the second
    // to 11.
    const auto at = output_.find(text, scanned_);
    if (at != std::string::npos) {
      scanned_ = at + text.size();
      return true;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || eof_) return false;
    ReadSome(left);
  }
}

void ServerProcess::Signal(int sig) {
  if (pid_ > 0) kill(pid_, sig);
}

std::optional<int> ServerProcess::Wait(std::chrono::milliseconds timeout) {
  if (pid_ <= 0) return std::nullopt;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Emptying the pipe in each round keeps a child that writes a lot from blocking on a full pipe
    // and never exiting.
    while (ReadSome(std::chrono::milliseconds(0))) {
    }
    int status = 0;
    const pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      pid_ = -1;
      // Picks up what was written just before the exit, until end of file or 10 ms of silence.
      while (ReadSome(std::chrono::milliseconds(10))) {
      }
      // Death by a signal is reported as shells do: SIGKILL (9) gives 137.
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace pg::testing

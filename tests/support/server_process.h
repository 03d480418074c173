#pragma once
// Runs the real pickup-garage-server binary for a test: standard output is piped back to the
// test, standard error goes to the test's own (so its log shows with a failure). Everything
// waits with a deadline; the destructor kills the process if it still runs.
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "support/binaries.h"

namespace pg::testing {

class ServerProcess {
 public:
  ServerProcess() = default;
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  // Starts the binary with these arguments (its standard error into the same pipe, in order, with
  // `withStderr`). False if it could not be started.
  bool Start(const std::string& binary, const std::vector<std::string>& args, bool withStderr = false);
  // Reads standard output until a line "listening on PORT"; the port, or nullopt at the deadline.
  std::optional<int> WaitListening(std::chrono::milliseconds timeout);
  // Reads standard output until `text` appears in what was read since the last call.
  bool WaitFor(const std::string& text, std::chrono::milliseconds timeout);
  // Everything read from standard output so far.
  const std::string& output() const { return output_; }

  void Signal(int sig);
  // Waits for the exit and reads the rest of the output; the exit status, or nullopt at the deadline.
  std::optional<int> Wait(std::chrono::milliseconds timeout);

 private:
  bool ReadSome(std::chrono::milliseconds timeout);  // false at EOF or deadline
  pid_t pid_ = -1;
  int out_ = -1;
  std::string output_;
  std::size_t scanned_ = 0;
  bool eof_ = false;
};

}  // namespace pg::testing

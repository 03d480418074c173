#pragma once
// Running the real game binary from a test: a throw-away folder per test, one headless (or window)
// run with its whole output, and the JSON dumps read back from it.
#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <vector>

#include "support/binaries.h"

namespace pg::testing {

using json = nlohmann::json;

// A fresh folder under the system's temporary folder, named after the running test; removed at
// the end.
class TestFolder {
 public:
  explicit TestFolder(const std::string& prefix);
  ~TestFolder();
  TestFolder(const TestFolder&) = delete;
  TestFolder& operator=(const TestFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

struct GameRun {
  int status = -1;            // the exit status; -1 when the game did not exit normally
  std::string out;            // standard output and standard error, in order
  std::vector<json> dumps;    // every `dump` line of the output, in order
};

// The text between single quotes for a POSIX shell.
std::string ShellQuote(const std::string& text);

// Runs a shell command to its end, with its standard error in the output.
GameRun RunShell(const std::string& command);
// Runs the game binary with these arguments (and `env`, "NAME=value ..." in front) to its end,
// with standard input from the file `input` when one is given.
GameRun RunGame(const std::vector<std::string>& args, const std::string& env = {}, const std::string& input = {});
// Writes `script` to `file`, then runs `--headless --profile PROFILE --script FILE` and `extra`.
GameRun RunScript(const std::filesystem::path& profile, const std::filesystem::path& file, const std::string& script,
                  const std::vector<std::string>& extra = {});

// The dump lines of a run's output.
std::vector<json> Dumps(const std::string& out);
// The object of a dump with that path; a test failure (and an empty object) when there is none.
const json& ObjectAt(const json& dump, const std::string& path);

}  // namespace pg::testing

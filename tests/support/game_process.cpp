/*
 * Runs the game as a child process through the shell and turns what it printed into values a test
 * can check. RunScript writes its script to disk and goes through RunGame, which quotes the
 * command line for RunShell. RunShell reads the output to its end before it collects the exit
 * status, then has Dumps pick out the JSON lines that ObjectAt searches.
 */
#include "support/game_process.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace pg::testing {

namespace fs = std::filesystem;

TestFolder::TestFolder(const std::string& prefix) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = prefix + "-" + std::to_string(::getpid());
  // Outside a running test info is null, and the name is just the prefix and the process id.
  if (info) name += std::string("-") + info->test_suite_name() + "." + info->name();
  for (char& c : name)
    if (c == '/') c = '_';  // parameterised test names
  path_ = fs::temp_directory_path() / name;
  fs::remove_all(path_);
  fs::create_directories(path_);
}

TestFolder::~TestFolder() {
  // With an error code, a failed removal cannot throw out of the destructor.
  std::error_code ec;
  fs::remove_all(path_, ec);
}

std::string ShellQuote(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    // Nothing can be escaped inside single quotes, so the quote is closed, an escaped one added
    // and a new one opened: it's becomes 'it'\''s'.
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

GameRun RunGame(const std::vector<std::string>& args, const std::string& env, const std::string& input) {
  std::string cmd = env.empty() ? "" : env + " ";
  cmd += ShellQuote(PG_GAME_BINARY);
  for (const std::string& a : args) cmd += " " + ShellQuote(a);
  if (!input.empty()) cmd += " < " + ShellQuote(input);
  return RunShell(cmd);
}

GameRun RunShell(const std::string& command) {
  const std::string cmd = command + " 2>&1";
  GameRun run;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) {
    ADD_FAILURE() << "cannot start " << cmd;
    return run;
  }
  std::array<char, 4096> buf{};
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) run.out.append(buf.data(), n);
  const int raw = pclose(p);
  // pclose gives a wait status, from which the exit code must be unpacked.
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  run.dumps = Dumps(run.out);
  return run;
}

GameRun RunScript(const fs::path& profile, const fs::path& file, const std::string& script,
                  const std::vector<std::string>& extra) {
  // The temporary stream closes at the end of this statement, so the script is on disk before the
  // game starts.
  std::ofstream(file) << script;
  std::vector<std::string> args = {"--headless", "--profile", profile.string(), "--script", file.string()};
  args.insert(args.end(), extra.begin(), extra.end());
  return RunGame(args);
}

std::vector<json> Dumps(const std::string& out) {
  std::vector<json> dumps;
  std::istringstream lines(out);
  for (std::string l; std::getline(lines, l);)
    if (l.rfind("{\"time\"", 0) == 0) dumps.push_back(json::parse(l));
  return dumps;
}

const json& ObjectAt(const json& dump, const std::string& path) {
  for (const json& o : dump["objects"])
    if (o["path"] == path) return o;
  ADD_FAILURE() << "no object " << path << " in the dump";
  // Static, because the caller gets a reference that must outlive this call.
  static const json none = json::object();
  return none;
}

}  // namespace pg::testing

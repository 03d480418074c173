#pragma once
// The scenario runner: plays a script against the running game, one command a line ('#' starts a
// comment). A bad line stops the run with its line number and the reason (exit status 2); nothing
// after it runs, so nothing is written to the profile after that point. So does a line over
// kMaxLineBytes and a script over kMaxScriptBytes: a script is written by hand or by a tool, and
// one without bounds (a device, an endless pipe) must not take all of the machine's memory.
//
// Features add their own commands with AddCommand; `--help` lists them all.
#include <nlohmann/json.hpp>

#include <functional>
#include <iosfwd>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace pg {

class Runtime;
class MemoryLog;

struct Token {
  std::string text;
  bool quoted = false;
};

// Thrown by a command for a bad line; the runner reports it with the line number.
class ScenarioError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Splits a line into tokens: words, and texts in double quotes (with \" and \\ inside).
std::vector<Token> Tokenize(const std::string& line);

class ScenarioRunner {
 public:
  using Handler = std::function<void(const std::vector<Token>& args)>;

  static constexpr std::size_t kMaxLineBytes = std::size_t{64} << 10;    // 64 KiB
  static constexpr std::size_t kMaxScriptBytes = std::size_t{16} << 20;  // 16 MiB

  ScenarioRunner(Runtime& runtime, MemoryLog& log, std::ostream& out);

  void AddCommand(std::string name, std::string usage, std::string help, Handler handler);
  // A feature's own part of `dump`, added after the standard ones under `name`.
  void AddDumpSection(std::string name, std::function<nlohmann::ordered_json()> section);
  // Every command with its usage and help, for --help.
  static std::string CommandHelp();

  // Runs the script; returns the exit status (0, or 2 for a bad line, with the reason on `err`).
  int Run(std::istream& script, std::ostream& err, const std::string& scriptName = "script");
  // Runs one line (tests); throws ScenarioError for a bad one.
  void RunLine(const std::string& line);

  // Helpers for commands.
  // Writes a command's own output (what it prints, as `call` prints a result) and flushes it.
  void Print(const std::string& text);
  static float ParseFloat(const Token& t, const char* what);
  static int ParseInt(const Token& t, const char* what);

 private:
  struct Command {
    std::string usage;
    std::string help;
    Handler handler;
  };
  void AddBuiltins();
  void Wait(const std::vector<Token>& a);
  void Call(const std::vector<Token>& a);
  void Press(const std::vector<Token>& a);
  void Type(const std::vector<Token>& a);
  void Pick(const std::vector<Token>& a);
  void Store(const std::vector<Token>& a);
  void DumpState(const std::vector<Token>& a);

  Runtime& rt_;
  MemoryLog& log_;
  std::ostream& out_;
  std::map<std::string, Command> commands_;
  std::vector<std::pair<std::string, std::function<nlohmann::ordered_json()>>> sections_;
};

}  // namespace pg

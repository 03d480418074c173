#pragma once
// The game's log. A line is written exactly as the game gives it: no level, no timestamp.
// Lines go to every registered sink (standard output or a file, chosen by the app, and the
// in-memory sink that tests and the scenario runner read).
#include <string>
#include <string_view>
#include <vector>

namespace pg {

class LogSink {
 public:
  virtual ~LogSink() = default;
  virtual void Write(std::string_view line) = 0;
};

// Writes one line to every sink.
void Log(std::string_view line);

// Numbers in log lines and texts use the shortest form that reads back as the same value:
// 1.1f gives "1.1", 97.9f gives "97.9", 38 gives "38".
std::string Str(float value);
std::string Str(double value);
std::string Str(int value);

void AddLogSink(LogSink* sink);
void RemoveLogSink(LogSink* sink);

// Keeps every line in memory; registers itself for its lifetime.
class MemoryLog final : public LogSink {
 public:
  MemoryLog();
  ~MemoryLog() override;
  MemoryLog(const MemoryLog&) = delete;
  MemoryLog& operator=(const MemoryLog&) = delete;

  void Write(std::string_view line) override;
  const std::vector<std::string>& lines() const { return lines_; }
  // The lines written since the previous call.
  std::vector<std::string> TakeNew();
  void Clear();
  int Count(std::string_view line) const;

 private:
  std::vector<std::string> lines_;
  size_t taken_ = 0;
};

}  // namespace pg

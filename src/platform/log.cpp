/*
 * Passes log lines to a shared list of sinks and formats numbers for them. One mutex covers both
 * the list and the delivery of a line, so a sink's Write must not call Log, AddLogSink or
 * RemoveLogSink: the mutex is not recursive.
 */
#include "platform/log.h"

#include <algorithm>
#include <charconv>
#include <mutex>

namespace pg {

namespace {
// Back ends may log from their own threads (a loading ad, a network thread): writes are serialised.
std::mutex& LogMutex() {
  static std::mutex m;
  return m;
}
std::vector<LogSink*>& Sinks() {
  // Built on first use, so a sink may register during static initialisation.
  static std::vector<LogSink*> sinks;
  return sinks;
}
template <class T>
std::string ToChars(T value) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  if (ec != std::errc()) return "?";
  return std::string(buf, end);
}
}  // namespace

void Log(std::string_view line) {
  std::lock_guard lock(LogMutex());
  for (LogSink* s : Sinks()) s->Write(line);
}

std::string Str(float value) { return ToChars(value); }
std::string Str(double value) { return ToChars(value); }
std::string Str(int value) { return ToChars(value); }

void AddLogSink(LogSink* sink) {
  std::lock_guard lock(LogMutex());
  Sinks().push_back(sink);
}

void RemoveLogSink(LogSink* sink) {
  std::lock_guard lock(LogMutex());
  auto& s = Sinks();
  // Drops every copy of the pointer; an unregistered sink changes nothing.
  s.erase(std::remove(s.begin(), s.end(), sink), s.end());
}

MemoryLog::MemoryLog() { AddLogSink(this); }
MemoryLog::~MemoryLog() { RemoveLogSink(this); }

void MemoryLog::Write(std::string_view line) { lines_.emplace_back(line); }

std::vector<std::string> MemoryLog::TakeNew() {
  // taken_ indexes the first unread line: with 5 taken and 7 stored, this copies the last two.
  std::vector<std::string> out(lines_.begin() + static_cast<std::ptrdiff_t>(taken_), lines_.end());
  taken_ = lines_.size();
  return out;
}

void MemoryLog::Clear() {
  lines_.clear();
  // Without this reset, TakeNew would start past the end of the emptied list.
  taken_ = 0;
}

int MemoryLog::Count(std::string_view line) const {
  return static_cast<int>(std::count(lines_.begin(), lines_.end(), line));
}

}  // namespace pg

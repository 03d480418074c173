/*
 * Builds the server's log lines and picks their level from the wording of the event. LevelOf
 * matches prefixes of the text, while FormatLogLine takes the time as an argument and WriteLogLine
 * supplies the current one.
 */
#include "server/server_log.h"

#include <cstdio>
#include <ctime>
#include <ostream>

namespace pg::server {

const char* LogLevelName(LogLevel level) {
  switch (level) {
    case LogLevel::kInfo: return "info";
    case LogLevel::kWarning: return "warning";
    case LogLevel::kError: return "error";
  }
  return "info";
}

LogLevel LevelOf(std::string_view line) {
  // Rewording one of these messages where it is made turns its warning into plain information, so
  // both places must change together.
  for (std::string_view p : {"rejected ", "further rejections ", "disconnecting ", "timed out ", "refused connect "})
    if (line.starts_with(p)) return LogLevel::kWarning;
  if (line.starts_with("enet_host_service failed")) return LogLevel::kError;
  return LogLevel::kInfo;
}

std::string FormatLogLine(std::chrono::system_clock::time_point at, LogLevel level, std::string_view text) {
  using namespace std::chrono;
  const auto ms = duration_cast<milliseconds>(at.time_since_epoch()).count();
  // Division rounds toward zero, so times before 1970 need one second less: -1 ms gives second -1
  // and, below, 999 ms, not second 0 with -1 ms.
  const std::time_t seconds = static_cast<std::time_t>(ms / 1000 - (ms % 1000 < 0 ? 1 : 0));
  const auto millis = static_cast<int>((ms % 1000 + 1000) % 1000);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char stamp[40];
  const std::size_t n = std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &utc);
  std::string out(stamp, n);
  char frac[8];
  std::snprintf(frac, sizeof frac, ".%03dZ ", millis);
  out += frac;
  out += LogLevelName(level);
  out += ' ';
  out += text;
  return out;
}

void WriteLogLine(std::ostream& out, LogLevel level, std::string_view text) {
  out << FormatLogLine(std::chrono::system_clock::now(), level, text) << '\n' << std::flush;
}

}  // namespace pg::server

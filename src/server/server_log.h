#pragma once
// The room server's log as an operator reads it: one line an event on standard error,
//   2026-12-24T05:32:17.123Z info connected peer 3 (127.0.0.1:40000)
// the UTC time to the millisecond, a level (info, warning, error) and the event's text. Texts that
// came from a peer are quoted where the line is made (net::QuotedForLog), so every line is one
// line of valid UTF-8.
#include <chrono>
#include <iosfwd>
#include <string>
#include <string_view>

namespace pg::server {

enum class LogLevel { kInfo, kWarning, kError };

const char* LogLevelName(LogLevel level);

// The level of a line of the room server or its transport: a refused or dropped peer is a
// warning, a failing socket an error, the rest (connections, rooms, start and stop) is information.
LogLevel LevelOf(std::string_view line);

// "TIME LEVEL TEXT", without the newline.
std::string FormatLogLine(std::chrono::system_clock::time_point at, LogLevel level, std::string_view text);

// Writes a line to `out` at the current time, flushed.
void WriteLogLine(std::ostream& out, LogLevel level, std::string_view text);

}  // namespace pg::server

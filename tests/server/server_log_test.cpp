// The room server's log lines: the time in UTC to the millisecond, the level, the text.
#include "server/server_log.h"

#include <gtest/gtest.h>

namespace pg::server {
namespace {

TEST(ServerLog, LinesCarryTheUtcTimeToTheMillisecondAndTheLevel) {
  using namespace std::chrono;
  // Counted from the Unix epoch: 1234567890 s is 23:31:30 UTC on 2009-02-13, and the remaining 123
  // ms become the fraction.
  const system_clock::time_point at{milliseconds(1234567890123)};
  EXPECT_EQ(FormatLogLine(at, LogLevel::kInfo, "connected peer 1 (127.0.0.1:5000)"),
            "2009-02-13T23:31:30.123Z info connected peer 1 (127.0.0.1:5000)");
  // 123 + 877 ms carries into the next second, and a zero fraction is still written with three
  // digits.
  EXPECT_EQ(FormatLogLine(at + milliseconds(877), LogLevel::kWarning, "x"), "2009-02-13T23:31:31.000Z warning x");
  // Before the epoch the split must round down: -1 ms is second -1 plus 999 ms, where truncating
  // toward zero would leave second 0 and a negative fraction.
  EXPECT_EQ(FormatLogLine(system_clock::time_point{milliseconds(-1)}, LogLevel::kError, "x"),
            "1969-12-31T23:59:59.999Z error x");
}

// LevelOf gets only the text, so rewording a log line can change its level.
TEST(ServerLog, RefusedAndDroppedPeersAreWarningsAndASocketThatFailsAnError) {
  struct Case {
    const char* line;
    LogLevel level;
  };
  for (const Case& c : {
           // "disconnected" is info but "disconnecting" below is a warning, so matching on
           // "disconnect" alone cannot tell them apart.
           Case{"connected peer 1 (127.0.0.1:5000)", LogLevel::kInfo},
           Case{"room \"a\" created by peer 1 (127.0.0.1:5000), visible", LogLevel::kInfo},
           Case{"disconnected peer 1 (127.0.0.1:5000)", LogLevel::kInfo},
           Case{"rejected peer 1 (127.0.0.1:5000): malformed message: truncated", LogLevel::kWarning},
           Case{"further rejections of peer 1 (127.0.0.1:5000) are counted, not logged", LogLevel::kWarning},
           Case{"disconnecting peer 1 (127.0.0.1:5000): too many messages", LogLevel::kWarning},
           Case{"timed out peer 1 (127.0.0.1:5000)", LogLevel::kWarning},
           Case{"refused connect from 127.0.0.9:4000: an expired connect cookie", LogLevel::kWarning},
           Case{"enet_host_service failed 3 time(s) (an oversized or damaged datagram); serving on", LogLevel::kError},
       }) {
    EXPECT_EQ(LevelOf(c.line), c.level) << c.line;
  }
}

}  // namespace
}  // namespace pg::server

// The connect cookie's verdicts: only a cookie issued to the connect's own address and port, in
// this or the previous window, and not spent by another connect, lets a connect take a slot.
#include <gtest/gtest.h>

#include "server/connect_cookies.h"

namespace pg::server {
namespace {

constexpr std::uint32_t kAna = 0x0100007F;  // 127.0.0.1 as ENet holds it
constexpr std::uint32_t kMal = 0x0200007F;  // 127.0.0.2
constexpr std::uint16_t kPort = 40000;
constexpr std::uint64_t kWindow = 10000;

TEST(ConnectCookies, OnlyAFreshCookieOfTheSameAddressAndPortPasses) {
  struct Case {
    const char* what;
    std::uint32_t ip;
    std::uint16_t port;
    std::uint64_t checkedAfterMs;  // since the cookie was issued, at the start of a window
    bool spentBefore;              // another connect (another connect id) used it first
    bool forged;                   // a cookie the server never issued
    CookieVerdict verdict;
  };
  const Case cases[] = {
      {"fresh", kAna, kPort, 0, false, false, CookieVerdict::kValid},
      {"from the previous window", kAna, kPort, kWindow + 10, false, false, CookieVerdict::kValid},
      {"two windows old", kAna, kPort, 2 * kWindow + 10, false, false, CookieVerdict::kExpired},
      {"long gone", kAna, kPort, 9 * kWindow, false, false, CookieVerdict::kInvalid},
      {"another address", kMal, kPort, 0, false, false, CookieVerdict::kInvalid},
      {"another port", kAna, kPort + 1, 0, false, false, CookieVerdict::kInvalid},
      {"spent by another connect", kAna, kPort, 0, true, false, CookieVerdict::kReplayed},
      {"never issued", kAna, kPort, 0, false, true, CookieVerdict::kInvalid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ConnectCookies cookies(kWindow);
    const std::uint64_t issued_at = 5 * kWindow;
    std::uint32_t cookie = cookies.Issue(kAna, kPort, issued_at);
    ASSERT_NE(cookie, 0u);
    if (c.forged) cookie ^= 0x5A5A5A5A;
    if (c.spentBefore) {
      ASSERT_EQ(cookies.Check(kAna, kPort, cookie, 111, issued_at), CookieVerdict::kValid);
    }
    EXPECT_EQ(cookies.Check(c.ip, c.port, cookie, 222, issued_at + c.checkedAfterMs), c.verdict);
  }
}

TEST(ConnectCookies, NoCookieIsAnOldClientAndTheSameConnectSentAgainStillPasses) {
  ConnectCookies cookies(kWindow);
  EXPECT_EQ(cookies.Check(kAna, kPort, 0, 7, 1000), CookieVerdict::kMissing);
  const std::uint32_t cookie = cookies.Issue(kAna, kPort, 1000);
  EXPECT_EQ(cookies.Check(kAna, kPort, cookie, 7, 1000), CookieVerdict::kValid);
  // ENet sends an unanswered connect again, with the same connect id.
  EXPECT_EQ(cookies.Check(kAna, kPort, cookie, 7, 1500), CookieVerdict::kValid);
  EXPECT_EQ(cookies.Check(kAna, kPort, cookie, 8, 1500), CookieVerdict::kReplayed);
  // Another port of the same machine gets a cookie of its own.
  EXPECT_NE(cookies.Issue(kAna, kPort + 1, 1500), cookie);
  // Secrets are the server's own: another server (or a restart) issues other cookies.
  ConnectCookies other(kWindow);
  EXPECT_NE(other.Issue(kAna, kPort, 1000), cookie);
}

}  // namespace
}  // namespace pg::server

// The stand-in IPv4 addresses that let ENet carry IPv6 peers: one per IPv6 address, shown as that
// address, IPv4 left as it is, and a bounded table.
#include "server/enet_ipv6.h"

#include <enet/enet.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace pg::server {
namespace {

ENetAddress Parsed(const std::string& text) {
  ENetAddress a{};
  EXPECT_EQ(enet_address_set_host_ip(&a, text.c_str()), 0) << text;
  return a;
}

std::string Shown(const ENetAddress& a) {
  char text[64] = "";
  EXPECT_EQ(enet_address_get_host_ip(&a, text, sizeof text), 0);
  return text;
}

TEST(EnetIpv6, EachIpv6AddressHasAStandInShownAsItselfAndIpv4StaysAsItIs) {
  std::string why;
  EXPECT_FALSE(EnableIpv6("127.0.0.1", &why));
  EXPECT_EQ(why, "not an IPv6 address: 127.0.0.1");
  ASSERT_TRUE(EnableIpv6("::", &why)) << why;

  const ENetAddress one = Parsed("2001:db8::1"), two = Parsed("2001:db8::2");
  EXPECT_EQ(ntohl(one.host) >> 28, 0xFu) << "a stand-in lies in 240.0.0.0/4";
  EXPECT_NE(one.host, two.host);
  EXPECT_EQ(Parsed("2001:db8::1").host, one.host) << "the same address, the same stand-in";
  EXPECT_EQ(Shown(one), "[2001:db8::1]");
  EXPECT_EQ(Shown(two), "[2001:db8::2]");
  for (const char* v4 : {"10.1.2.3", "::ffff:10.1.2.3"}) {
    const ENetAddress a = Parsed(v4);
    EXPECT_EQ(a.host, htonl(0x0A010203u)) << v4;
    EXPECT_EQ(Shown(a), "10.1.2.3") << v4;
  }
  EXPECT_EQ(Parsed("::").host, static_cast<enet_uint32>(ENET_HOST_ANY));
  ENetAddress bad{};
  EXPECT_NE(enet_address_set_host_ip(&bad, "2001:db8::1::2"), 0);

  // A full table: the address heard from least recently gives its stand-in up to a new one.
  auto address = [](std::size_t i) {
    char text[64];
    std::snprintf(text, sizeof text, "2001:db8:1::%zx:%zx", i >> 16, i & 0xFFFF);
    return std::string(text);
  };
  for (std::size_t i = 2; i < kMaxIpv6Peers; ++i) Parsed(address(i));  // with ::1 and ::2, the table is full
  Parsed("2001:db8::1");  // heard again: now the most recent
  const ENetAddress fresh = Parsed("2001:db8::ffff");
  EXPECT_EQ(fresh.host, two.host) << "::2 was the least recently heard";
  EXPECT_EQ(Shown(two), "[2001:db8::ffff]");
  EXPECT_EQ(Shown(one), "[2001:db8::1]");
}

}  // namespace
}  // namespace pg::server

// Resume tokens over the real server binary: a good token takes the place back (the old
// connection is let go), a spent one and a forged one are refused and counted, and a refused
// connection can still join afresh.
#include <enet/enet.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <optional>

#include "backends/enet_cookie_connect.h"
#include "net/messages.h"
#include "net/protocol.h"
#include "support/server_process.h"

namespace pg {
namespace resume_tokens {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::uint64_t NowMs() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count());
}

// A protocol client by hand: asks for its connect cookie and connects, says hello, sends what it
// is told, keeps what comes back decoded.
class Client {
 public:
  explicit Client(int port) {
    host_ = enet_host_create(nullptr, 1, net::kChannelCount, 0, 0);
    ENetAddress a{};
    enet_address_set_host_ip(&a, "127.0.0.1");
    a.port = static_cast<enet_uint16>(port);
    connect_.Begin(host_, a.host, a.port, net::kChannelCount, NowMs());
    for (auto end = Clock::now() + 10s; !connect_.peer() && Clock::now() < end;) {
      ENetEvent e;
      connect_.Service(&e, 5, NowMs());
    }
    peer_ = connect_.peer();
  }
  ~Client() { enet_host_destroy(host_); }
  void Send(const net::Message& m) {
    if (!peer_) return;  // no cookie came: Until() finds nothing
    const net::Bytes b = net::Encode(m);
    enet_peer_send(peer_, 0, enet_packet_create(b.data(), b.size(), ENET_PACKET_FLAG_RELIABLE));
    enet_host_flush(host_);
  }
  // Services until a message of `type` has come (or the connection went); that message.
  std::optional<net::Message> Until(net::MsgType type) {
    for (auto end = Clock::now() + 10s; Clock::now() < end;) {
      for (std::size_t i = seen_; i < got.size(); ++i)
        if (net::TypeOf(got[i]) == type) {
          seen_ = i + 1;
          return got[i];
        }
      if (gone) return std::nullopt;
      ENetEvent e;
      while (enet_host_service(host_, &e, 5) > 0) {
        if (e.type == ENET_EVENT_TYPE_CONNECT) Send(net::Hello{net::kProtocolVersion});
        if (e.type == ENET_EVENT_TYPE_RECEIVE) {
          net::Decoded d = net::Decode(net::ByteView(e.packet->data, e.packet->dataLength));
          if (d.ok()) got.push_back(std::move(d.message));
          enet_packet_destroy(e.packet);
        }
        if (e.type == ENET_EVENT_TYPE_DISCONNECT) {
          gone = true;
          goneCode = e.data;
        }
      }
    }
    return std::nullopt;
  }
  std::vector<net::Message> got;
  bool gone = false;
  std::uint32_t goneCode = 0;

 private:
  ENetHost* host_ = nullptr;
  ENetPeer* peer_ = nullptr;
  EnetCookieConnect connect_;
  std::size_t seen_ = 0;
};

long Counter(const std::string& out, const std::string& name) {
  const auto at = out.rfind("\n" + name + " ");
  return at == std::string::npos ? -1 : std::stol(out.substr(at + name.size() + 2));
}

TEST(ResumeTokens, AGoodTokenResumesOnceAndSpentOrForgedOnesAreRefused) {
  ASSERT_EQ(enet_initialize(), 0);
  testing::ServerProcess server;
  ASSERT_TRUE(server.Start(PG_SERVER_BINARY, {"--port", "0", "--bind", "127.0.0.1", "--resume-grace", "30", "--bots-after", "0"}));
  const auto port = server.WaitListening(10s);
  ASSERT_TRUE(port);

  Client first(*port);
  ASSERT_TRUE(first.Until(net::MsgType::kWelcome));
  first.Send(net::SetNickname{"Ana"});
  first.Send(net::CreateRoom{"r", true, true, 4});
  ASSERT_TRUE(first.Until(net::MsgType::kJoinedRoom));
  net::Instantiate truck;
  truck.id = 1001;
  truck.owner = 1;
  truck.resource = "saveiro";
  first.Send(truck);
  const auto token = first.Until(net::MsgType::kResumeToken);
  ASSERT_TRUE(token);
  const net::Bytes t1 = std::get<net::ResumeToken>(*token).token;
  ASSERT_EQ(t1.size(), net::kResumeTokenBytes);

  // The game noticed the drop first: its new connection takes the place while the old one
  // still stands, and the old one is let go.
  Client second(*port);
  ASSERT_TRUE(second.Until(net::MsgType::kWelcome));
  second.Send(net::Resume{t1});
  const auto resumed = second.Until(net::MsgType::kResumed);
  ASSERT_TRUE(resumed);
  const auto& r = std::get<net::Resumed>(*resumed);
  EXPECT_EQ(r.name, "r");
  EXPECT_EQ(r.actor, 1u);
  EXPECT_EQ(r.objects, std::vector<NetworkId>{1001});
  ASSERT_EQ(r.players.size(), 1u);
  EXPECT_EQ(r.players[0].nickname, "Ana");
  const auto fresh = second.Until(net::MsgType::kResumeToken);
  ASSERT_TRUE(fresh);
  EXPECT_NE(std::get<net::ResumeToken>(*fresh).token, t1);
  EXPECT_FALSE(first.Until(net::MsgType::kPlayerList));  // it only goes
  EXPECT_EQ(first.goneCode, static_cast<std::uint32_t>(net::DisconnectCode::kReplaced));

  // The spent token, and a forged one with the right handle: refused, and the connection may
  // still join afresh.
  net::Bytes forged = std::get<net::ResumeToken>(*fresh).token;
  forged.back() ^= 1;
  std::size_t players = 1;
  for (const net::Bytes& bad : {t1, forged}) {
    Client third(*port);
    ASSERT_TRUE(third.Until(net::MsgType::kWelcome));
    third.Send(net::Resume{bad});
    const auto refused = third.Until(net::MsgType::kRequestRefused);
    ASSERT_TRUE(refused);
    EXPECT_EQ(std::get<net::RequestRefused>(*refused).request, net::MsgType::kResume);
    EXPECT_EQ(std::get<net::RequestRefused>(*refused).code, netcode::kBadToken);
    third.Send(net::JoinRandom{});
    const auto joined = third.Until(net::MsgType::kJoinedRoom);
    ASSERT_TRUE(joined);
    EXPECT_EQ(std::get<net::JoinedRoom>(*joined).players.size(), ++players);  // the earlier ones stay
  }
  // The forged token did not spend the real one.
  Client fourth(*port);
  ASSERT_TRUE(fourth.Until(net::MsgType::kWelcome));
  fourth.Send(net::Resume{std::get<net::ResumeToken>(*fresh).token});
  EXPECT_TRUE(fourth.Until(net::MsgType::kResumed));

  server.Signal(SIGUSR1);
  ASSERT_TRUE(server.WaitFor("voice_rate_dropped", 10s));
  ASSERT_TRUE(server.WaitFor("lost_removed", 10s));
  EXPECT_EQ(Counter(server.output(), "resumes"), 2);
  EXPECT_EQ(Counter(server.output(), "resumes_refused"), 2);
}

}  // namespace resume_tokens
}  // namespace pg

#pragma once
// The multiplayer service on ENet: the game's client of pickup-garage-server.
//
// Connect() uses the stored settings below (server address and time-outs): it asks the server
// for a connect cookie, then connects with it (backends/enet_cookie_connect.h). Everything runs
// on the game loop: Poll() services the ENet host without waiting, so no thread is involved.
#include <cstdint>
#include <string>
#include <vector>

#include "backends/enet_cookie_connect.h"
#include "net/client_session.h"
#include "net/protocol.h"

struct _ENetHost;
struct _ENetPeer;

namespace pg {

struct EnetClientSettings {
  std::string host = "127.0.0.1";  // name or IPv4 address of the room server
  std::uint16_t port = net::kDefaultPort;
  std::uint32_t connectTimeoutMs = 5000;  // a server that does not answer (cookie and connect) is given up after this
  // A connection that acknowledges nothing this long is lost. Short, because a connection lost
  // in a room is resumed (the service reconnects and takes its place back).
  std::uint32_t peerTimeoutMs = 3000;
  std::uint32_t pingIntervalMs = 1000;  // the server is pinged when it acknowledged nothing this long
  std::size_t maxPacketBytes = 256 * 1024;  // ENet's caps on what the server may send us
  std::size_t maxWaitingBytes = 1024 * 1024;
  net::SessionOptions session;  // with no log function, diagnostics go to the game's log
};

class EnetMultiplayer : public net::ClientSession {
 public:
  explicit EnetMultiplayer(EnetClientSettings settings);
  // Gives a connection that is still closing a short, bounded time to finish.
  ~EnetMultiplayer() override;

  void Poll(double now) override;
  bool DropTraffic(double seconds) override;
  ReconnectInfo Reconnect() const override;

  const EnetClientSettings& settings() const { return settings_; }
  // The UDP socket of the current connection, -1 when there is none: for a caller that waits
  // on many clients at once (the load tools) and polls the one that has data.
  int SocketFd() const;

 protected:
  bool LinkOpen(std::string& error) override;
  bool LinkOpenAt(const std::string& host, std::uint16_t port, std::string& error) override;
  void LinkSend(net::Channel channel, net::ByteView bytes) override;
  void LinkClose() override;
  void LinkPump() override;
  void LinkFlush() override;

 private:
  void DestroyHost();
  bool OpenTo(const std::string& host, std::uint16_t port, std::string& error);
  // Traffic drops: datagrams in are swallowed, datagrams out go to a socket nobody reads.
  void StartDrop();
  void ApplyDrop();
  void EndDrop(double now);
  // Services connections closed by Disconnect() until the server has taken their last packets
  // and their disconnect (or their time is up).
  void ServiceClosing(std::uint32_t wait_ms);

  struct Closing {
    _ENetHost* host = nullptr;
    std::uint64_t deadlineMs = 0;
  };
  std::vector<Closing> closing_;
  EnetClientSettings settings_;
  _ENetHost* host_ = nullptr;
  _ENetPeer* peer_ = nullptr;
  bool connected_ = false;
  std::uint32_t pingedAt_ = 0;  // ENet's clock at our last ping of the server
  EnetCookieConnect connect_;
  std::uint64_t connectStartedMs_ = 0;
  std::string target_;  // HOST:PORT of the connection, for messages
  std::string targetHost_;  // the same, for a traffic drop's end
  std::uint16_t targetPort_ = 0;
  std::uint64_t serviceErrors_ = 0;
  double dropPending_ = 0;  // seconds asked for, started in the next Poll
  double dropUntil_ = -1;
  double lastDropEndAt_ = -1;
  int sink_ = -1;  // ENetSocket
  std::uint16_t sinkPort_ = 0;
};

}  // namespace pg

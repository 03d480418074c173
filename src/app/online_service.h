#pragma once
// The multiplayer service of a run: an ENet client for a dedicated server (--server HOST[:PORT]),
// or, without one, the loopback port of this machine, where the first game that goes online starts
// an embedded room server so that a second game on the same machine finds it and joins its room.
#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "backends/enet_multiplayer.h"

namespace pg {

namespace server {
class EnetServer;
class RoomServer;
}  // namespace server

// A room server running on its own thread inside the game.
class EmbeddedServer {
 public:
  ~EmbeddedServer();
  // Binds the loopback port; false when it is taken (another game or a server serves there).
  bool Start(std::uint16_t port);
  bool running() const { return running_; }

 private:
  std::unique_ptr<server::EnetServer> transport_;
  std::unique_ptr<server::RoomServer> rooms_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  bool running_ = false;
};

// The client the game talks to; Connect() starts the embedded server first when there is no
// dedicated one and nobody serves on the loopback port yet.
class OnlineService final : public EnetMultiplayer {
 public:
  // `server` is HOST[:PORT], or empty for this machine's embedded server.
  static std::unique_ptr<OnlineService> Create(const std::string& server, std::string& error);
  bool Connect() override;

 private:
  OnlineService(EnetClientSettings settings, bool embedded);
  bool embedded_;
  EmbeddedServer server_;
};

}  // namespace pg

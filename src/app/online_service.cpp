/*
 * Chooses between a dedicated room server and one run inside the game. Create turns the --server
 * text into client settings, and Connect starts the embedded server, when that is the choice,
 * before the client connects. The server's thread uses the transport that EmbeddedServer owns
 * until the destructor has joined it.
 */
#include "app/online_service.h"

#include <charconv>

#include "platform/log.h"
#include "server/enet_server.h"
#include "server/room_server.h"

namespace pg {

// The order matters: the thread calls into transport_, so it must be stopped and joined before
// Shutdown.
EmbeddedServer::~EmbeddedServer() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (transport_) transport_->Shutdown();
}

bool EmbeddedServer::Start(std::uint16_t port) {
  if (running_) return true;
  server::EnetServerOptions options;
  options.bind = "127.0.0.1";
  options.port = port;
  auto log = [](std::string_view line) { Log("servidor: " + std::string(line)); };
  transport_ = std::make_unique<server::EnetServer>(options, log);
  rooms_ = std::make_unique<server::RoomServer>(*transport_, server::Limits{}, log);
  // The room server is built on the transport and then attached to it, all before Start.
  transport_->Attach(*rooms_);
  std::string error;
  if (!transport_->Start(error)) {
    // The room server holds on to the transport, so it goes first. With both gone, a later Start
    // can try again.
    rooms_.reset();
    transport_.reset();
    return false;
  }
  running_ = true;
  thread_ = std::thread([this] {
    while (!stop_) transport_->Service(5);
  });
  return true;
}

std::unique_ptr<OnlineService> OnlineService::Create(const std::string& server, std::string& error) {
  EnetClientSettings settings;
  if (!server.empty()) {
    std::string host = server;
    // "garage:7000" gives host "garage" and port 7000; without a colon the default port stays.
    const size_t colon = server.rfind(':');
    if (colon != std::string::npos) {
      host = server.substr(0, colon);
      int port = 0;
      const char* b = server.data() + colon + 1;
      const char* e = server.data() + server.size();
      auto [p, ec] = std::from_chars(b, e, port);
      // p != e refuses trailing characters, as in "70x"; an empty port fails in from_chars.
      if (ec != std::errc() || p != e || port < 1 || port > 65535) {
        error = "the port of --server must be a number from 1 to 65535";
        return nullptr;
      }
      settings.port = static_cast<std::uint16_t>(port);
    }
    if (host.empty()) {
      error = "--server needs a host";
      return nullptr;
    }
    settings.host = host;
  }
  return std::unique_ptr<OnlineService>(new OnlineService(settings, server.empty()));
}

OnlineService::OnlineService(EnetClientSettings settings, bool embedded)
    : EnetMultiplayer(std::move(settings)), embedded_(embedded) {}

bool OnlineService::Connect() {
  // A failed Start is no error: the client then connects to whoever already holds the port.
  if (embedded_ && !server_.running() && server_.Start(settings().port))
    Log("servidor local iniciado na porta " + Str(static_cast<int>(settings().port)));
  return EnetMultiplayer::Connect();
}

}  // namespace pg

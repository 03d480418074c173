#pragma once
// What pickup-garage-server needs to join a shared directory: the settings its flags give, and
// the directory on Redis with the server's ticket desk, started together.
#include <cstdint>
#include <memory>
#include <string>

#include "server/redis_directory.h"
#include "server/room_server.h"
#include "server/ticket.h"

namespace pg::server {

struct DirectorySettings {
  std::string url;  // empty: no directory
  std::string serverId;
  std::string publicAddress;
  std::string ticketSecretFile;
  std::string passwordFile;
  int expirySeconds = 3;
  std::uint32_t timeoutMs = 500;
  std::uint64_t ticketLifetimeMs = 10000;
};

class ServerDirectory {
 public:
  ServerDirectory(RedisDirectoryOptions options, TicketKey key, std::uint64_t ticket_lifetime_ms, LogFn log)
      : redis_(options, std::move(log)), tickets_(key, options.serverId, ticket_lifetime_ms) {}
  Directory& directory() { return redis_; }
  TicketDesk& tickets() { return tickets_; }
  RedisDirectory& redis() { return redis_; }

 private:
  RedisDirectory redis_;
  TicketDesk tickets_;
};

// Reads the secret files, fills in the defaults (server id HOSTNAME-PORT, public address from
// the bind address and port) and starts the directory's thread. nullptr with `error` when the
// settings cannot work.
std::unique_ptr<ServerDirectory> StartDirectory(const DirectorySettings& settings, const std::string& bind,
                                                std::uint16_t port, const LogFn& log, std::string& error);

}  // namespace pg::server

/*
 * Turns the directory settings into a running ServerDirectory, or into nullptr with a reason. The
 * server id and public address are settled first, then the ticket key and optional password are
 * read, and the Redis side is started last, so a refused setting or file leaves nothing running.
 * The id in the options serves twice: ServerDirectory also gives it to its TicketDesk, which
 * accepts only tickets made out to that id.
 */
#include "server/server_directory.h"

#include <unistd.h>

#include <fstream>
#include <iterator>

namespace pg::server {

namespace {

std::string DefaultServerId(std::uint16_t port) {
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) != 0 || host[0] == '\0') std::snprintf(host, sizeof host, "server");
  std::string id;
  // At most 48 characters of the host name are kept, and anything outside letters, digits, '.',
  // '-' and '_' becomes '-': "my host" on port 7777 gives "my-host-7777".
  for (const char* p = host; *p && id.size() < 48; ++p) {
    const char c = *p;
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
    id += ok ? c : '-';
  }
  return id + "-" + std::to_string(port);
}

}  // namespace

std::unique_ptr<ServerDirectory> StartDirectory(const DirectorySettings& settings, const std::string& bind,
                                                std::uint16_t port, const LogFn& log, std::string& error) {
  RedisDirectoryOptions o;
  o.url = settings.url;
  o.serverId = settings.serverId.empty() ? DefaultServerId(port) : settings.serverId;
  o.expirySeconds = settings.expirySeconds;
  o.timeoutMs = settings.timeoutMs;
  std::string address = settings.publicAddress;
  if (address.empty()) {
    if (bind == "0.0.0.0" || bind.empty() || bind.find(':') != std::string::npos) {
      // Every address, or an IPv6 one: which address players are sent to is the operator's choice.
      error = "--directory needs --public-address: the address players reach this server at (it listens on every "
              "address, or on an IPv6 one)";
      return nullptr;
    }
    address = bind;
  }
  // HOST alone takes the bound port; "[v6]" and "host" have no port, "host:7777" has one.
  const std::size_t colon = address.rfind(':');
  const bool has_port = colon != std::string::npos && address.find(']', colon) == std::string::npos &&
                        (address.front() != '[' || address.rfind(']') < colon);
  if (!has_port) address += ":" + std::to_string(port);
  o.publicAddress = address;

  if (settings.ticketSecretFile.empty()) {
    error = "--directory needs --ticket-secret-file: the secret every server of the directory signs its tickets with";
    return nullptr;
  }
  auto key = TicketKey::FromFile(settings.ticketSecretFile, error);
  if (!key) return nullptr;
  if (!settings.passwordFile.empty()) {
    std::ifstream in(settings.passwordFile, std::ios::binary);
    if (!in) {
      error = "cannot read the directory password file " + settings.passwordFile;
      return nullptr;
    }
    // Line ends at the tail are dropped afterwards, so a file holding "abc\r\n" gives "abc";
    // spaces stay part of the password.
    o.password.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    while (!o.password.empty() && (o.password.back() == '\n' || o.password.back() == '\r')) o.password.pop_back();
  }
  auto d = std::make_unique<ServerDirectory>(o, *key, settings.ticketLifetimeMs, log);
  if (!d->redis().Start(error)) return nullptr;
  return d;
}

}  // namespace pg::server

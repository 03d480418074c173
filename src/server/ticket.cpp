/*
 * Makes and checks the signed tickets that servers hand each other through the player. A ticket is
 * the byte string from Body followed by a MAC over those bytes; Issue builds it and Check takes it
 * apart in the same field order. Both sides need a TicketKey derived from the same secret. Check
 * also keeps the nonces of accepted tickets in used_, which is what makes a ticket work once.
 */
#include "server/ticket.h"

#include <sodium.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

#include "net/wire.h"

namespace pg::server {

namespace {

constexpr std::uint8_t kTicketVersion = 1;
// A ticket that expires further ahead than its lifetime plus this comes from a server whose
// clock runs ahead of ours; it is refused rather than honoured for too long.
constexpr std::uint64_t kClockSlackMs = 60000;
constexpr std::size_t kMaxTicketBytes = 512;

void InitSodium() {
  // Idempotent and thread-safe; a failure leaves the random source unusable, which nothing
  // here can work around.
  if (sodium_init() < 0) std::abort();
}

// The signed part of a ticket: 27 bytes of fixed fields (version, kind, hops, 8 of expiry, 16 of
// nonce), then three texts. Check reads the fields in this order, so a change here needs the same
// change there and a new kTicketVersion.
std::string Body(const Ticket& t) {
  net::Writer w;
  w.U8(kTicketVersion);
  w.U8(static_cast<std::uint8_t>(t.kind));
  w.U8(t.hops);
  // The 64-bit expiry travels as two 32-bit halves, low one first; Check joins them again.
  w.U32(static_cast<std::uint32_t>(t.expiresAtMs & 0xFFFFFFFFu));
  w.U32(static_cast<std::uint32_t>(t.expiresAtMs >> 32));
  for (unsigned char b : t.nonce) w.U8(b);
  w.Text(t.server);
  w.Text(t.room);
  w.Text(t.player);
  const net::Bytes& b = w.bytes();
  return std::string(b.begin(), b.end());
}

}  // namespace

std::uint64_t WallClockMs() {
  using namespace std::chrono;
  return static_cast<std::uint64_t>(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

std::optional<TicketKey> TicketKey::FromFile(const std::string& path, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read the ticket secret file " + path;
    return std::nullopt;
  }
  const std::string secret((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (secret.size() < kBytes) {
    error = "the ticket secret file " + path + " holds " + std::to_string(secret.size()) +
            " bytes; it needs at least " + std::to_string(kBytes);
    return std::nullopt;
  }
  struct stat st {};
  // Any permission bit for group or others is enough to refuse: mode 0640 fails, 0600 passes.
  if (stat(path.c_str(), &st) == 0 && (st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    error = "the ticket secret file " + path + " may be read by other users (chmod 600 it)";
    return std::nullopt;
  }
  return FromSecret(secret);
}

TicketKey TicketKey::FromSecret(std::string_view secret) {
  InitSodium();
  TicketKey k;
  // An unkeyed hash brings a secret of any length down to the key's 32 bytes. The whole file
  // counts, so a trailing newline on one server's copy gives a different key, and its tickets fail
  // the signature check elsewhere.
  crypto_generichash(k.key_.data(), k.key_.size(), reinterpret_cast<const unsigned char*>(secret.data()),
                     secret.size(), nullptr, 0);
  return k;
}

TicketDesk::TicketDesk(TicketKey key, std::string server_id, std::uint64_t lifetime_ms, Clock clock)
    : key_(key), serverId_(std::move(server_id)), lifetimeMs_(lifetime_ms), clock_(std::move(clock)) {
  InitSodium();
}

// A clock passed to the constructor replaces the wall clock for both issuing and checking.
std::uint64_t TicketDesk::Now() const { return clock_ ? clock_() : WallClockMs(); }

std::string TicketDesk::Issue(Ticket::Kind kind, std::uint8_t hops, const std::string& to, const std::string& room,
                              const std::string& player) {
  Ticket t;
  t.kind = kind;
  t.hops = hops;
  t.server = to;
  t.room = room;
  t.player = player;
  t.expiresAtMs = Now() + lifetimeMs_;
  // The random nonce tells apart two tickets with otherwise equal fields, so using one does not
  // use up the other.
  randombytes_buf(t.nonce.data(), t.nonce.size());
  std::string bytes = Body(t);
  unsigned char mac[crypto_auth_BYTES];
  crypto_auth(mac, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), key_.bytes().data());
  bytes.append(reinterpret_cast<const char*>(mac), sizeof mac);
  return bytes;
}

// Refusals return early with `why` set and `ticket` empty. The nonce is recorded only after the
// other checks have passed, so a ticket shown for the wrong room, for instance, is not used up by
// that attempt.
TicketCheck TicketDesk::Check(std::string_view bytes, std::string_view room, std::string_view player) {
  TicketCheck out;
  if (bytes.empty()) {
    out.why = "no ticket";
    return out;
  }
  // There must be at least one byte besides the MAC, which also keeps the subtraction below from
  // wrapping; the upper limit bounds the work spent on a ticket before its signature is known.
  if (bytes.size() <= crypto_auth_BYTES || bytes.size() > kMaxTicketBytes) {
    out.why = "damaged ticket (" + std::to_string(bytes.size()) + " bytes)";
    return out;
  }
  const std::size_t body = bytes.size() - crypto_auth_BYTES;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  // The signature first: nothing of an unsigned ticket is believed, not even its version.
  if (crypto_auth_verify(p + body, p, body, key_.bytes().data()) != 0) {
    out.why = "forged ticket (its signature does not match)";
    return out;
  }
  net::Reader r(net::ByteView(p, body));
  Ticket t;
  std::uint8_t version = 0, kind = 0;
  std::uint32_t lo = 0, hi = 0;
  r.U8(version);
  r.U8(kind);
  r.U8(t.hops);
  r.U32(lo);
  r.U32(hi);
  for (unsigned char& b : t.nonce) {
    std::uint8_t v = 0;
    r.U8(v);
    b = v;
  }
  r.Text(t.server, 128);
  r.Text(t.room, 128);
  r.Text(t.player, 256);
  // The fields must end exactly where the body does, and `kind` must be one of the two known
  // values before it is cast to the enum below.
  if (!r.End() || version != kTicketVersion ||
      (kind != static_cast<std::uint8_t>(Ticket::Kind::kRandom) && kind != static_cast<std::uint8_t>(Ticket::Kind::kByName))) {
    out.why = "ticket of an unknown version or shape";
    return out;
  }
  t.kind = static_cast<Ticket::Kind>(kind);
  t.expiresAtMs = (static_cast<std::uint64_t>(hi) << 32) | lo;

  const std::uint64_t now = Now();
  if (t.server != serverId_) {
    out.why = "ticket for server " + net::QuotedForLog(t.server) + ", not this one";
    return out;
  }
  if (t.room != room) {
    out.why = "ticket for room " + net::QuotedForLog(t.room) + ", not " + net::QuotedForLog(room);
    return out;
  }
  if (t.player != player) {
    out.why = "ticket for player " + net::QuotedForLog(t.player) + ", not " + net::QuotedForLog(player);
    return out;
  }
  // The first redirect carries hops 1, so with kMaxHops at 2 the values 1 and 2 pass, while 0 and
  // 3 are refused.
  if (t.hops == 0 || t.hops > kMaxHops) {
    out.why = "redirect loop (" + std::to_string(t.hops) + " redirects)";
    return out;
  }
  // A ticket is still good in the very millisecond it expires. ForgetExpired draws the same line,
  // so a nonce is dropped only once its ticket would be refused here.
  if (now > t.expiresAtMs) {
    out.why = "expired ticket (" + std::to_string(now - t.expiresAtMs) + " ms ago)";
    return out;
  }
  // The limit uses this server's own lifetime: with 10000 ms, an expiry more than 70000 ms ahead
  // is refused. Servers should therefore run with similar lifetimes.
  if (t.expiresAtMs > now + lifetimeMs_ + kClockSlackMs) {
    out.why = "ticket valid too far ahead (the issuing server's clock runs ahead)";
    return out;
  }
  ForgetExpired(now);
  const std::string nonce(reinterpret_cast<const char*>(t.nonce.data()), t.nonce.size());
  // emplace inserts nothing when the nonce is already there, so one call both tests for a second
  // use and records the first.
  if (!used_.emplace(nonce, t.expiresAtMs).second) {
    out.why = "ticket already used";
    return out;
  }
  out.ticket = std::move(t);
  return out;
}

void TicketDesk::ForgetExpired(std::uint64_t now) {
  // Sweeping walks the whole map, so it runs at most once a second however many tickets come in.
  // Entries that outlive their expiry until then do no harm, as the expiry check comes first.
  if (now < nextSweepMs_) return;
  nextSweepMs_ = now + 1000;
  std::erase_if(used_, [now](const auto& e) { return e.second < now; });
}

}  // namespace pg::server

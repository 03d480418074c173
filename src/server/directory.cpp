/*
 * Turns a room's directory entry into one line of text and back, and checks the ids and addresses
 * that go into it. Formatting checks nothing; parsing cuts the fields off the front of the text in
 * the fixed order the formatter writes them, then validates the values. Both sides spell out the
 * field names and their order, so a change to one needs the same change in the other. The room's
 * name travels outside the text, and no state is kept between calls.
 */
#include "server/directory.h"

#include <charconv>

namespace pg::server {

namespace {

bool IdChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
         c == '-';
}

bool HostChar(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-'; }

// Takes "key=" then the value up to the next space (or the end) off the front of `text`.
bool Field(std::string_view& text, std::string_view key, std::string_view& value) {
  // The size test comes before the index, so a text that ends right after the key is refused
  // instead of read past its end.
  if (text.substr(0, key.size()) != key || text.size() <= key.size() || text[key.size()] != '=') return false;
  text.remove_prefix(key.size() + 1);
  const std::size_t end = text.find(' ');
  value = text.substr(0, end);
  text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  return !value.empty();
}

bool Int(std::string_view text, int lo, int hi, int& out) {
  const char* b = text.data();
  const char* e = b + text.size();
  auto [p, ec] = std::from_chars(b, e, out);
  // `p == e` refuses trailing characters such as "12x", and an overflowing number fails through
  // `ec`. `out` may already be overwritten when the bounds refuse it.
  return ec == std::errc() && p == e && out >= lo && out <= hi;
}

bool Flag(std::string_view text, bool& out) {
  if (text == "1") out = true;
  else if (text == "0") out = false;
  else return false;
  return true;
}

}  // namespace

bool ValidServerId(std::string_view id) {
  if (id.empty() || id.size() > 64) return false;
  for (char c : id)
    if (!IdChar(c)) return false;
  return true;
}

bool ValidAddress(std::string_view address) {
  // The last colon splits host from port, since an IPv6 host has colons itself: "[::1]:7000" gives
  // "[::1]" and "7000".
  const std::size_t colon = address.rfind(':');
  if (colon == std::string_view::npos || colon == 0 || address.size() > 300) return false;
  std::string_view host = address.substr(0, colon);
  int port = 0;
  if (!Int(address.substr(colon + 1), 1, 65535, port)) return false;
  if (host.front() == '[') {
    // At least one character must stand between the brackets. Only the characters are checked, not
    // that they form an IPv6 address.
    if (host.size() < 3 || host.back() != ']') return false;
    for (char c : host.substr(1, host.size() - 2))
      if (!(HostChar(c) || c == ':')) return false;
    return true;
  }
  for (char c : host)
    if (!HostChar(c)) return false;
  return true;
}

// The closing space ends the id, so the prefix for "eu1" does not match a record of "eu10".
std::string RoomRecordOwnerPrefix(std::string_view server) { return "pg1 server=" + std::string(server) + " "; }

std::string FormatRoomRecord(const RoomRecord& r) {
  return RoomRecordOwnerPrefix(r.server) + "address=" + r.address + " players=" + std::to_string(r.players) +
         " max=" + std::to_string(r.maxPlayers) + " open=" + (r.open ? "1" : "0") + " visible=" + (r.visible ? "1" : "0");
}

std::optional<RoomRecord> ParseRoomRecord(std::string_view name, std::string_view text, std::string& why) {
  RoomRecord r;
  r.name = std::string(name);
  if (text.substr(0, 4) != "pg1 ") {
    why = "not a room record of this game (or of another version)";
    return std::nullopt;
  }
  text.remove_prefix(4);
  std::string_view server, address, players, max, open, visible;
  if (!Field(text, "server", server) || !Field(text, "address", address) || !Field(text, "players", players) ||
      !Field(text, "max", max) || !Field(text, "open", open) || !Field(text, "visible", visible) || !text.empty()) {
    why = "a field is missing, empty, out of order, or extra";
    return std::nullopt;
  }
  if (!ValidServerId(server)) {
    why = "bad server id";
    return std::nullopt;
  }
  if (!ValidAddress(address)) {
    why = "bad address";
    return std::nullopt;
  }
  // `max` is read first because it is the upper bound for `players`: with max=4, players=5 is
  // refused.
  if (!Int(max, 1, 64, r.maxPlayers) || !Int(players, 0, r.maxPlayers, r.players)) {
    why = "player counts out of bounds";
    return std::nullopt;
  }
  if (!Flag(open, r.open) || !Flag(visible, r.visible)) {
    why = "open and visible must be 0 or 1";
    return std::nullopt;
  }
  r.server = std::string(server);
  r.address = std::string(address);
  return r;
}

const char* DirectoryAnswerName(DirectoryAnswer::Kind kind) {
  switch (kind) {
    case DirectoryAnswer::Kind::kClaimed: return "claimed";
    case DirectoryAnswer::Kind::kTaken: return "taken";
    case DirectoryAnswer::Kind::kFound: return "found";
    case DirectoryAnswer::Kind::kNotFound: return "not found";
    case DirectoryAnswer::Kind::kUnavailable: return "unavailable";
  }
  return "?";
}

}  // namespace pg::server

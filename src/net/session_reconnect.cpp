// Reconnecting after a drop in a room: connect again with a growing delay, say hello, show the
// place's token, and either take the place back (same room, actor number and objects) or, when
// the server no longer holds it, start afresh.
#include <algorithm>
#include <cstdlib>

#include "net/client_session.h"

namespace pg::net {

ReconnectInfo ClientSession::Reconnect() const {
  ReconnectInfo info = reconnect_;
  info.hasToken = !resumeToken_.empty();
  return info;
}

void ClientSession::BeginReconnect(const std::string& reason) {
  LogLine("connection lost in room " + QuotedForLog(roomName_) + ": " + reason + "; reconnecting");
  state_ = ConnectionState::kReconnecting;
  resuming_ = false;
  openedAt_ = -1;
  reconnectSince_ = now_;
  reconnectDelay_ = options_.reconnectFirstDelay;
  reconnectAt_ = now_ + reconnectDelay_;
  reconnect_.attempts = 0;
  EachListener([](MultiplayerListener& l) { l.OnConnectionInterrupted(); });
}

void ClientSession::ReconnectPoll() {
  if (reconnectAt_ < 0 || now_ < reconnectAt_) return;
  reconnectAt_ = -1;
  ++reconnect_.attempts;
  ++generation_;
  inbox_.clear();
  resuming_ = false;
  openedAt_ = -1;
  std::string error;
  if (!OpenWhereTheRoomIs(error)) ReconnectFailed(error);
}

bool ClientSession::OpenWhereTheRoomIs(std::string& error) {
  // A room a redirect brought us to is on that server, not on the first one.
  if (here_.empty()) return LinkOpen(error);
  const std::size_t colon = here_.rfind(':');
  std::string host = here_.substr(0, colon);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  const int port = std::atoi(here_.c_str() + colon + 1);  // checked when the redirect came
  return LinkOpenAt(host, static_cast<std::uint16_t>(port), error);
}

void ClientSession::ReconnectFailed(const std::string& reason) {
  linkUp_ = false;
  resuming_ = false;
  openedAt_ = -1;
  if (now_ - reconnectSince_ < options_.reconnectFor) {
    reconnectDelay_ = std::min(options_.reconnectMaxDelay, reconnectDelay_ * 2);
    reconnectAt_ = now_ + reconnectDelay_;
    return;
  }
  // Given up: the room goes as any lost connection's does.
  LogLine("reconnecting given up after " + std::to_string(reconnect_.attempts) + " attempts: " + reason);
  state_ = ConnectionState::kInRoom;  // so that OnLost ends the room rather than reconnecting
  resumeToken_.clear();
  OnLost(reason);
}

void ClientSession::OnResumeWelcome() {
  // The answer must come in the handshake's time too (the check in Poll).
  openedAt_ = now_;
  resuming_ = true;
  if (!nickname_.empty()) SendNickname();
  // Kept until the answer: a link that drops before it may show it again (if the server took it,
  // it is spent there, and the refusal leads to a fresh join).
  SendMessage(Resume{resumeToken_});
}

void ClientSession::OnResumed(Resumed& m) {
  state_ = ConnectionState::kInRoom;
  resuming_ = false;
  openedAt_ = -1;
  resumeToken_.clear();  // spent; the next one follows
  roomName_ = std::move(m.name);
  actor_ = m.actor;
  players_ = std::move(m.players);
  flags_.clear();  // the server sends the flags that are set
  // What went from the room while we were away goes here too; the server sends what is new.
  std::vector<NetworkId> gone;
  for (const Object& o : objects_)
    if (!o.mine && std::find(m.objects.begin(), m.objects.end(), o.id) == m.objects.end()) gone.push_back(o.id);
  for (NetworkId id : gone) RemoveObject(id, true);
  nextStateAt_ = now_;
  ++reconnect_.resumes;
  reconnect_.lastResumeAt = now_;
  LogLine("back in room " + QuotedForLog(roomName_) + " as actor " + std::to_string(actor_) + " after " +
          std::to_string(reconnect_.attempts) + " attempt(s)");
  EachListener([](MultiplayerListener& l) { l.OnRoomResumed(); });
}

void ClientSession::OnResumeRefused(const RequestRefused& m) {
  ++reconnect_.refused;
  LogLine("the server no longer holds our place (" + QuotedForLog(m.message) + "); joining afresh");
  // The room is gone for this client: every object with it, our own too.
  std::vector<NetworkId> gone;
  for (const Object& o : objects_) gone.push_back(o.id);
  EachListener([](MultiplayerListener& l) { l.OnRoomLost(); });
  ResetRoom();
  if (host_)
    for (NetworkId id : gone) {
      ++reconnect_.removed;
      host_->OnNetworkDestroy(id);
    }
  state_ = ConnectionState::kConnectedAndReady;
  EachListener([](MultiplayerListener& l) { l.OnConnectedAndReady(); });
}

}  // namespace pg::net

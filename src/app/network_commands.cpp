#include "app/commands.h"
#include "app/scenario.h"
#include "platform/multiplayer.h"

namespace pg {

void InstallNetworkCommands(ScenarioRunner& runner, AppServices s) {
  if (!s.online) return;
  Multiplayer* mp = s.online;
  runner.AddDumpSection("network", [mp] {
    nlohmann::ordered_json n;
    n["state"] = ConnectionStateName(mp->State());
    n["room"] = mp->RoomName();
    n["nickname"] = mp->Nickname();
    auto players = nlohmann::ordered_json::array();
    for (const NetPlayer& p : mp->Players())
      players.push_back({{"actor", p.actorNumber}, {"nickname", p.nickname}, {"isLocal", p.isLocal}});
    n["players"] = players;
    auto objects = nlohmann::ordered_json::array();
    for (const NetworkIdentity& o : mp->Objects())
      objects.push_back({{"id", o.id}, {"owner", o.ownerNickname}, {"isMine", o.isMine}});
    n["objects"] = objects;
    return n;
  });
}

}  // namespace pg

// The player list: network material ids for the trucks that become active on this client.
#include "core/game_controller.h"
#include "online/network_materials.h"

namespace pg {

void GameController::addPlayerToList(GameObject* truck) {
  auto give = [truck](size_t entry) {
    if (auto* ids = truck->GetComponent<NetworkMaterials>()) ids->SetIDMaterial(static_cast<int>(entry));
  };
  // The first four trucks take the ids in the order they become active.
  if (indexListRoom < 4) {
    const size_t entry = static_cast<size_t>(indexListRoom);
    if (playeronRoom.size() <= entry) playeronRoom.resize(4, nullptr);
    playeronRoom[entry] = truck;
    give(entry);
    ++indexListRoom;
    return;
  }
  // Later ones take the first entry whose truck is gone (a player who left the room).
  for (size_t i = 0; i < playeronRoom.size() && i < 4; ++i) {
    GameObject* held = playeronRoom[i];
    if (held && !held->destroyed()) continue;
    playeronRoom[i] = truck;
    give(i);
    return;
  }
}

}  // namespace pg

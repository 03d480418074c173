// Spawning the player's truck in the room, and the player list refreshed every second.
#include "core/game_controller.h"
#include "online/network_manager.h"
#include "platform/log.h"
#include "platform/runtime.h"
#include "platform/ui.h"
#include "platform/vehicle.h"
#include "world/audio_controller.h"

namespace pg {

namespace {
// The places of a room's trucks at the spawn point, in its frame (x to its left, z ahead): the
// room's first player on the spawn point itself, the next two beside it, the fourth ahead, then
// two more ahead for a room that has seen players come and go.
constexpr Vec3 kRoomSpawnPlaces[] = {{0, 0, 0}, {3.5f, 0, 0}, {-3.5f, 0, 0}, {0, 0, 9}, {3.5f, 0, 9}, {-3.5f, 0, 9}};
constexpr size_t kRoomSpawnPlaceCount = sizeof(kRoomSpawnPlaces) / sizeof(kRoomSpawnPlaces[0]);
// A place is taken while a truck stands this near its centre (m, along the ground).
constexpr float kRoomSpawnTaken = 3.0f;

// The place of the player `order` in the room's list: that player's own, or, when a truck already
// stands there (a player who joined earlier moved up the list as another left), the next free one.
Vec3 RoomSpawnPlace(const Transform& spawner, size_t order, const std::vector<DriveController*>& trucks) {
  auto at = [&](size_t i) { return spawner.position() + spawner.rotation() * kRoomSpawnPlaces[i]; };
  for (size_t k = 0; k < kRoomSpawnPlaceCount; ++k) {
    const Vec3 p = at((order + k) % kRoomSpawnPlaceCount);
    bool taken = false;
    for (const DriveController* t : trucks) {
      const Vec3 q = t->transform().position();
      taken = taken || Vec3{q.x - p.x, 0, q.z - p.z}.Length() < kRoomSpawnTaken;
    }
    if (!taken) return p;
  }
  return at(order % kRoomSpawnPlaceCount);
}
}  // namespace

void GameController::IniciarInstanciacao() {
  Log("Iniciando Instanciacao");
  Multiplayer& mp = runtime().Service<Multiplayer>();
  // The connection was lost in the 0.2 s since the room was joined: the status label already
  // says so, and there is no room to spawn into.
  if (mp.State() != ConnectionState::kInRoom) return;
  loadingIndicator->SetActive(false);
  statusInfo->text = "Sala: " + roomName.value_or("");
  size_t k = 0, order = 0;
  for (const NetPlayer& p : mp.Players()) {
    if (p.isLocal) {
      ChangeCameraToGamePlay(true);
      ZarvelPlayerName->text = p.nickname;
      ZarvelPlayerName->color = {0, 1, 0, 1};
      Garagem->SetActive(false);
      mainMenu->SetActive(false);
      menuGameStart->SetActive(false);
      canvasOptions->SetActive(false);
      canvasControles->SetActive(true);
      // Each player of the room on a place of their own near the spawn point, by their order in
      // the room, so that no two trucks start inside each other.
      const Vec3 pos = RoomSpawnPlace(*spawnerCarPosition, order, VehiclePackage::Of(runtime()).vehicles());
      const Quat rot = spawnerCarPosition->rotation();
      const NetworkId id = mp.Instantiate(carModel, {pos.x, pos.y, pos.z}, {rot.x, rot.y, rot.z, rot.w}, 0, {});
      GameObject* car = NetworkManager::Instance ? NetworkManager::Instance->ObjectOf(id) : nullptr;
      if (!car) {
        Log("o caminhão " + carModel + " não pôde ser criado na sala");
        continue;
      }
      myCar = car;
      nameCar = mp.Nickname() + carModel;
      myCar->name = nameCar;
      AudioController::Instance->MainMenuThemeSound(false);
      gameStarted = true;
      GiveEngineValues(*myCar);
    } else if (k < otherPlayers.size()) {
      otherPlayers[k]->text = PlayerLabel(p);
      otherPlayers[k]->color = {1, 0, 0, 1};
      ++k;
    }
    ++order;
  }
  CheckPlayerListNames();
}

void GameController::CheckPlayerListNames() {
  Log("Passando no CHeckListNames");
  RefreshPlayerLabels();
  Invoke("CheckPlayerListNames", 1.0f);
}

std::string GameController::PlayerLabel(const NetPlayer& p) {
  return p.lost ? p.nickname + " (reconectando)" : p.nickname;
}

void GameController::RefreshPlayerLabels() {
  for (size_t i = 0; i < 3 && i < otherPlayers.size(); ++i) otherPlayers[i]->text = "";
  size_t k = 0;
  for (const NetPlayer& p : runtime().Service<Multiplayer>().Players()) {
    if (p.isLocal) {
      ZarvelPlayerName->text = p.nickname;
      ZarvelPlayerName->color = {0, 1, 0, 1};
    } else if (k < otherPlayers.size()) {
      // A room holds four: a fifth name has no label.
      otherPlayers[k]->text = PlayerLabel(p);
      otherPlayers[k]->color = {1, 0, 0, 1};
      ++k;
    }
  }
}

}  // namespace pg

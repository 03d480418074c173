// Spawning the player's truck in the room, and the player list refreshed every second.
#include "core/game_controller.h"
#include "online/network_manager.h"
#include "platform/log.h"
#include "platform/runtime.h"
#include "platform/ui.h"
#include "platform/vehicle.h"
#include "world/audio_controller.h"

namespace pg {

void GameController::IniciarInstanciacao() {
  Log("Iniciando Instanciacao");
  Multiplayer& mp = runtime().Service<Multiplayer>();
  // The connection was lost in the 0.2 s since the room was joined: the status label already
  // says so, and there is no room to spawn into.
  if (mp.State() != ConnectionState::kInRoom) return;
  loadingIndicator->SetActive(false);
  statusInfo->text = "Sala: " + roomName.value_or("");
  size_t k = 0;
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
      const Vec3 pos = spawnerCarPosition->position();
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

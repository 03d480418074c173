// GameController: the offline drive, the truck spawned alone in the world.
#include "core/game_controller.h"
#include "platform/runtime.h"
#include "world/audio_controller.h"

namespace pg {

void GameController::IniciarJogo() {
  ChangeCameraToGamePlay(true);
  mainMenu->SetActive(false);
  menuGameStart->SetActive(false);
  canvasOptions->SetActive(false);
  canvasControles->SetActive(true);
  myCar = runtime().Instantiate(carModel + "OFF", {}, {});
  if (!myCar) return;  // the template is missing: the runtime has logged it
  AudioController::Instance->MainMenuThemeSound(false);
  myCar->transform().SetPosition(spawnerCarPosition->position());
  myCar->transform().SetRotation(spawnerCarPosition->rotation());
  myCar->SetActive(true);
  GiveEngineValues(*myCar);
  gameStarted = true;
}

}  // namespace pg

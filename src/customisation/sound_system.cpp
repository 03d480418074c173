// Sound system: the speaker-box option of each truck (option 0 has no box and a closed bed), the
// music flag that the crowd dances to, and the music picker panel.
#include <string>

#include "core/cam_control.h"
#include "core/game_controller.h"
#include "core/set_open_cacamba.h"
#include "platform/log.h"
#include "platform/runtime.h"
#include "platform/settings.h"

namespace pg {

void GameController::PainelSom() {
  if (!UnlockGate(2)) return;
  OpenPanel(painelDeSom);
  CamControl::Instance->SetAnimation(1);
}

void GameController::OptSom(int indexSom) {
  std::vector<GameObject*>* options;
  int* field;
  const char* key;
  const char* prefix;
  if (carModel == "saveiro") {
    options = &saveiroSons, field = &indexSaveiroSom, key = "SOMSAVEIRO", prefix = "Saveiro Som";
  } else if (carModel == "amarok") {
    options = &amarokSons, field = &indexAmarokSom, key = "SOMAMAROK", prefix = "Amarok Som";
  } else if (carModel == "hilux") {
    options = &hiluxSons, field = &indexHiluxSom, key = "SOMHILUX", prefix = "Hilux Som";
  } else {
    return;
  }
  // An option the truck does not have (a damaged or hand-edited save) would show no option at all
  // and still open the bed: the truck takes option 0, the empty bed, and keeps it.
  if (indexSom < 0 || indexSom >= static_cast<int>(options->size())) {
    Log(std::string(key) + " " + Str(indexSom) + " fora das opções de som; mostrando a opção 0");
    indexSom = 0;
  }
  Log(prefix + Str(indexSom));
  for (GameObject* o : *options) o->SetActive(false);
  (*options)[static_cast<size_t>(indexSom)]->SetActive(true);
  InstalledMessage();
  if (auto* bed = myCar->GetComponent<SetOpenCacamba>()) bed->SetAnimation(indexSom < 1 ? 2 : 1);
  *field = indexSom;
  runtime().settings().SetInt(key, indexSom);
}

void GameController::SetSom() {
  if (carModel == "saveiro") OptSom(indexSaveiroSom);
  else if (carModel == "amarok") OptSom(indexAmarokSom);
  else if (carModel == "hilux") OptSom(indexHiluxSom);
}

void GameController::SetPlayingSound() { isPlayingSong = !isPlayingSong; }

bool GameController::GetIsPlayingMusic() { return isPlayingSong; }

// Closing shows again exactly what opening hid: the driving controls when the picker was opened
// while driving, the main menu when it was opened from there, and nothing over the sound panel,
// which the picker only covers.
void GameController::OpenMusicPicker(bool isOpen) {
  if (isOpen) {
    musicPickerHidControls_ = musicPickerHidControls_ || canvasControles->activeSelf();
    musicPickerHidMainMenu_ = musicPickerHidMainMenu_ || mainMenu->activeSelf();
    songChooserPanel->SetActive(true);
    canvasControles->SetActive(false);
    mainMenu->SetActive(false);
  } else {
    songChooserPanel->SetActive(false);
    if (musicPickerHidControls_) canvasControles->SetActive(true);
    if (musicPickerHidMainMenu_) mainMenu->SetActive(true);
    musicPickerHidControls_ = musicPickerHidMainMenu_ = false;
  }
}

}  // namespace pg

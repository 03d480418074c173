// Rewarded unlocks: the unlock gate of every gated operation, the watch-ads prompt's two buttons,
// and the reward handler.
#include <array>

#include "ads/ads_controller.h"
#include "core/game_controller.h"
#include "platform/runtime.h"
#include "platform/settings.h"
#include "platform/ui.h"

namespace pg {

namespace {

// A row's index is also its index in unlock and its case number in AdsWatched, so the rows cannot
// be reordered on their own. The panel is a pointer to member because the table names no
// controller object; UnlockGate applies it to its own.
struct Slot {
  const char* part;  // the part name of the pending unlock
  const char* key;
  const char* prompt;
  GameObject* GameController::*panel;
};

// One row per unlock slot, 0 to 8; texts exactly as the prompt shows them.
const std::array<Slot, 9> kSlots = {{
    {"concessionaria", "unlock00", "Para liberar a Concessionária, assista um breve vídeo", &GameController::painelCarros},
    {"suspensao", "unlock01", "Para liberar as Suspensoes, assista um breve vídeo", &GameController::painelSuspensao},
    {"som", "unlock02", "Para desbloquear as Caixas de Sons, assista um breve vídeo", &GameController::painelDeSom},
    {"pintura", "unlock03", "Para liberar as Pinturas, assista um breve vídeo", &GameController::painelPintura},
    {"rodas", "unlock04", "Para liberar as Rodas, assista um breve vídeo", &GameController::painelRodas},
    {"motor", "unlock05", "Para desbloquear o Motor, assista um breve vídeo", &GameController::painelMotor},
    {"turbo", "unlock06", "Para debloquear o Turbo, assista um breve vídeo", &GameController::painelMotor},
    {"nitro", "unlock07", "Para liberar o Nitro, assista um breve vídeo", &GameController::painelMotor},
    {"adesivos", "unlock08", "Para liberar os Adesivos, assista um breve vídeo", &GameController::painelAdesivos},
}};

// The rows of these three parts share painelMotor, so both prompt buttons bring that one panel
// back for any of them.
bool IsEnginePart(const std::string& part) { return part == "motor" || part == "turbo" || part == "nitro"; }

}  // namespace

// Returns true when the slot is already open. Otherwise it swaps the slot's panel for the prompt
// and leaves the part name and the closed panel behind for AdsWatched. The slot must be 0 to 8,
// since it indexes unlock and kSlots directly.
bool GameController::UnlockGate(int slot) {
  if (unlock[static_cast<size_t>(slot)] == 1) return true;
  const Slot& s = kSlots[static_cast<size_t>(slot)];
  panelWatchAds->SetActive(true);
  lastPanelClosed = this->*s.panel;
  lastPanelClosed->SetActive(false);
  infoAds->text = s.prompt;
  carPartName = s.part;
  return false;
}

void GameController::WatchVideo() {
  panelWatchAds->SetActive(false);
  if (ADSController::Instance) ADSController::Instance->MostrarVideoObrigatorio();
  if (IsEnginePart(carPartName)) painelMotor->SetActive(true);
}

void GameController::DesistirAds() {
  panelWatchAds->SetActive(false);
  if (IsEnginePart(carPartName)) painelMotor->SetActive(true);
}

// Finds the pending part by name. With "turbo" the loop stops at row 6: unlock[6] becomes 1,
// "unlock06" is stored as 1 and OptMotor("turbo") runs. A name that matches no row unlocks
// nothing.
void GameController::AdsWatched() {
  for (size_t i = 0; i < kSlots.size(); ++i) {
    const Slot& s = kSlots[i];
    if (carPartName != s.part) continue;
    // Set before the switch below, so that an UnlockGate check of this slot from there on passes.
    unlock[i] = 1;
    runtime().settings().SetInt(s.key, 1);
    panelWatchAds->SetActive(false);
    if (lastPanelClosed) lastPanelClosed->SetActive(true);
    switch (i) {
      case 0: PainelCarros(); break;
      case 1: PainelSuspensao(); break;
      case 2: PainelSom(); break;
      case 3: PainelPintura(); break;
      case 4: PainelRodas(); break;
      case 5:
      case 6:
      case 7: OptMotor(s.part); break;
      case 8: PainelAdesivo(); break;
    }
    break;
  }
  carPartName = "";
}

void GameController::OpenPanel(GameObject* panel) {
  canvasControles->SetActive(false);
  mainMenu->SetActive(false);
  menuGameStart->SetActive(false);
  panel->SetActive(true);
}

}  // namespace pg

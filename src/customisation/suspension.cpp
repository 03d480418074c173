// Suspension height: the chassis of the selected truck goes down (to -0.5) or back up (to 0, as
// built) over its wheels. The range is checked before a step only, so one step may pass an end.
#include "core/game_controller.h"
#include "platform/log.h"
#include "platform/runtime.h"
#include "platform/settings.h"
#include "platform/ui.h"

namespace pg {

void GameController::PainelSuspensao() {
  if (!UnlockGate(1)) return;
  OpenPanel(painelSuspensao);
}

void GameController::OptSuspensao(float opt) {
  const std::string& truck = myCar->transform().name();
  Log(truck);
  float* height = truck == "saveiro" ? &suspAltSaveiro : truck == "amarok" ? &suspAltAmarok
                  : truck == "hilux" ? &suspAltHilux : nullptr;
  Transform* chassis = truck == "saveiro" ? chassiSaveiro : truck == "amarok" ? chassiAmarok
                       : truck == "hilux" ? chassiHilux : nullptr;
  if (height) {
    suspAlt = *height;
    posChassi = chassis;
    posChassi->localPosition = {0, suspAlt, 0};
  }
  auto step = [&] {
    suspAlt += opt;
    // With no truck ever restored there is no chassis to move.
    if (posChassi) posChassi->localPosition = {0, posChassi->localPosition.y + opt, 0};
  };
  if (suspAlt > -0.5f && suspAlt < 0) {
    BTNBaixarSusp->interactable = true;
    BTNSubirSusp->interactable = true;
    step();
  } else {
    if (suspAlt <= -0.5f) {
      BTNBaixarSusp->interactable = false;
      BTNSubirSusp->interactable = true;
      if (opt > 0) step();
    }
    if (suspAlt >= 0) {
      BTNSubirSusp->interactable = false;
      BTNBaixarSusp->interactable = true;
      if (opt < 0) step();
    }
  }
  if (height) {
    *height = suspAlt;
    const char* key = truck == "saveiro" ? "SUSPSAVEIRO" : truck == "amarok" ? "SUSPAMAROK" : "SUSPHILUX";
    runtime().settings().SetFloat(key, suspAlt);
  }
}

void GameController::SetSuspension() { OptSuspensao(0); }

}  // namespace pg

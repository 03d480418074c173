// Decals: one design per truck, on both of its decal surfaces. Design 10 is the re-apply command.
#include "core/cam_control.h"
#include "core/game_controller.h"
#include "platform/render.h"
#include "platform/runtime.h"
#include "platform/settings.h"

namespace pg {

void GameController::PainelAdesivo() {
  if (!UnlockGate(8)) return;
  OpenPanel(painelAdesivos);
  CamControl::Instance->SetAnimation(7);
}

void GameController::OptAdesivos(int optAdesivo) {
  Renderer *p1, *p2;
  int* design;
  const char* key;
  if (carModel == "saveiro") {
    p1 = rendSaveiroP1, p2 = rendSaveiroP2, design = &indexAdesivoSaveiro, key = "ADESIVOSAVEIRO";
  } else if (carModel == "amarok") {
    p1 = rendAmarokP1, p2 = rendAmarokP2, design = &indexAdesivoAmarok, key = "ADESIVOAMAROK";
  } else if (carModel == "hilux") {
    p1 = rendHiluxP1, p2 = rendHiluxP2, design = &indexAdesivoHilux, key = "ADESIVOHILUX";
  } else {
    return;
  }
  const int d = optAdesivo == 10 ? *design : optAdesivo;
  Material* m = &runtime().resources().GetMaterial("Adesivo0" + std::to_string(d));
  p1->SetSharedMaterial(m);
  p2->SetSharedMaterial(m);
  if (optAdesivo != 10) {
    *design = optAdesivo;
    runtime().settings().SetInt(key, optAdesivo);
  }
}

void GameController::SetAdesivos() { OptAdesivos(10); }

}  // namespace pg

// Decals: one design per truck, on both of its decal surfaces. Design 10 is the re-apply command.
#include <string>

#include "core/cam_control.h"
#include "core/game_controller.h"
#include "platform/log.h"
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
  int d = optAdesivo == 10 ? *design : optAdesivo;
  // A design with no material (a damaged or hand-edited save) would show a blank surface made up
  // on the spot: the truck shows design 0 instead, and keeps it.
  if (!runtime().resources().FindMaterial("Adesivo0" + std::to_string(d))) {
    Log(std::string(key) + " " + Str(d) + " sem material de adesivo; mostrando o adesivo 0");
    d = 0;
    if (optAdesivo == 10) *design = 0;
    else optAdesivo = 0;
  }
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

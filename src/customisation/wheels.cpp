// Wheels and rim size: restoring the selected truck's wheel model and rim scale.
#include <optional>

#include "core/game_controller.h"

namespace pg {

namespace {
// Shows model `i` on each of the truck's four wheel positions.
void ShowModel(std::initializer_list<const std::vector<GameObject*>*> wheels, int i) {
  for (const auto* list : wheels) {
    for (GameObject* w : *list) w->SetActive(false);
    if (i >= 0 && i < static_cast<int>(list->size())) (*list)[static_cast<size_t>(i)]->SetActive(true);
  }
}
void ScaleRims(const std::vector<Transform*>& rims, float width, float k, float s) {
  for (Transform* t : rims) t->localScale = {width, k * s, k * s};
}
}  // namespace

void GameController::SetWheel() {
  if (carModel == "saveiro") {
    ShowModel({&rodasSaveiroFR, &rodasSaveiroFL, &rodasSaveiroRR, &rodasSaveiroRL}, indexRodaSaveiro);
    ScaleRims(arosSaveiro, 89, 95, sizeWheelSaveiro);
  } else if (carModel == "amarok") {
    ShowModel({&rodasAmarokFR, &rodasAmarokFL, &rodasAmarokRR, &rodasAmarokRL}, indexRodaAmarok);
    ScaleRims(arosAmarok, 100, 110, sizeWheelAmarok);
  } else if (carModel == "hilux") {
    ShowModel({&rodasHiluxFR, &rodasHiluxFL, &rodasHiluxRR, &rodasHiluxRL}, indexRodaHilux);
    ScaleRims(arosHilux, 100, 105, sizeWheelHilux);
  }
}

}  // namespace pg

#include "core/cam_control.h"

namespace pg {

void GameController::PainelRodas() {
  if (!UnlockGate(4)) return;
  OpenPanel(painelRodas);
  CamControl::Instance->SetAnimation(3);
}

}  // namespace pg

#include "platform/log.h"
#include "platform/runtime.h"
#include "platform/settings.h"
#include "platform/ui.h"

namespace pg {

namespace {
struct WheelRow {
  int* model;
  float* size;
  std::initializer_list<const std::vector<GameObject*>*> wheels;
  const std::vector<Transform*>* rims;
  float k;
  const char* modelKey;
  const char* sizeKey;
};
}  // namespace

// The selected truck's row by its name, or nothing for another name.
#define PG_WHEEL_ROW(name)                                                                                       \
  (name == "saveiro"  ? std::optional<WheelRow>(WheelRow{&indexRodaSaveiro, &sizeWheelSaveiro,                  \
                                                         {&rodasSaveiroFR, &rodasSaveiroFL, &rodasSaveiroRR,     \
                                                          &rodasSaveiroRL},                                      \
                                                         &arosSaveiro, 95, "RODAMODELSAVEIRO", "AROSAVEIRO"})    \
   : name == "amarok" ? std::optional<WheelRow>(WheelRow{&indexRodaAmarok, &sizeWheelAmarok,                    \
                                                         {&rodasAmarokFR, &rodasAmarokFL, &rodasAmarokRR,        \
                                                          &rodasAmarokRL},                                       \
                                                         &arosAmarok, 110, "RODAMODELAMAROK", "AROAMAROK"})      \
   : name == "hilux"  ? std::optional<WheelRow>(WheelRow{&indexRodaHilux, &sizeWheelHilux,                      \
                                                         {&rodasHiluxFR, &rodasHiluxFL, &rodasHiluxRR,           \
                                                          &rodasHiluxRL},                                        \
                                                         &arosHilux, 105, "RODAMODELHILUX", "AROHILUX"})         \
                      : std::nullopt)

void GameController::SelectWheel(int d) {
  const std::string& truck = myCar->transform().name();
  const auto row = PG_WHEEL_ROW(truck);
  if (row) wheelIndex = *row->model;
  Log(Str(wheelIndex));
  auto show = [&] {
    if (row) ShowModel(row->wheels, wheelIndex);
  };
  if (wheelIndex == 0) {
    BTNMenosRodas->interactable = false;
    BTNMaisRodas->interactable = true;
    if (d > 0) {
      wheelIndex += d;
      if (row) *row->model = wheelIndex;
      BTNMenosRodas->interactable = true;
      show();
    }
  } else if (wheelIndex == 5) {
    BTNMenosRodas->interactable = true;
    BTNMaisRodas->interactable = false;
    if (d < 0) {
      wheelIndex += d;
      BTNMaisRodas->interactable = true;
      show();
    }
  } else {
    BTNMenosRodas->interactable = true;
    BTNMaisRodas->interactable = true;
    wheelIndex += d;
    show();
  }
  if (row) *row->model = wheelIndex;
  Log(Str(wheelIndex));
  if (row) runtime().settings().SetInt(row->modelKey, wheelIndex);
}

void GameController::SelectWheelSize(float d) {
  const auto saved = PG_WHEEL_ROW(carModel);
  if (saved) sizeWheel = *saved->size;
  const auto row = PG_WHEEL_ROW(myCar->transform().name());
  auto rescale = [&] {
    if (row) ScaleRims(*row->rims, row->k, row->k, sizeWheel);
  };
  float& s = sizeWheel;
  if (s > 1.0f && s < 1.2f) {
    BTNDiminuirAro->interactable = true;
    BTNAumentarAro->interactable = true;
    s += d;
    Log(Str(s));
    rescale();
  } else {
    if (s <= 1.0f) {
      s = 1.0f;
      BTNDiminuirAro->interactable = false;
      BTNAumentarAro->interactable = true;
      if (d > 0) {
        s += d;
        rescale();
      }
    }
    if (s >= 1.2f) {
      BTNAumentarAro->interactable = false;
      BTNDiminuirAro->interactable = true;
      if (d < 0) {
        s += d;
        rescale();
      }
    }
  }
  if (row) {
    *row->size = s;
    runtime().settings().SetFloat(row->sizeKey, s);
  }
}

#undef PG_WHEEL_ROW

}  // namespace pg

// Wheels and rim size: restoring the selected truck's wheel model and rim scale.
#include <array>
#include <string>

#include "core/game_controller.h"
#include "platform/log.h"

namespace pg {

namespace {
// Shows model `i` on each of the truck's four wheel positions.
void ShowModel(std::array<const std::vector<GameObject*>*, 4> wheels, int i) {
  // Hiding the whole list first leaves at most one model showing. A list too short to have entry i
  // ends with its wheels all hidden.
  for (const auto* list : wheels) {
    for (GameObject* w : *list) w->SetActive(false);
    if (i >= 0 && i < static_cast<int>(list->size())) (*list)[static_cast<size_t>(i)]->SetActive(true);
  }
}
// A saved model the truck does not have (a damaged or hand-edited save) would leave the truck with
// no wheels at all: the truck shows model 0 instead, and its field says so, so that the panel's
// buttons and a spawned truck start from the model that is shown.
void KeepModelInRange(int& model, const std::vector<GameObject*>& models, const char* key) {
  // Only the caller's field is corrected here; the saved value is not written. With an empty list
  // the model also becomes 0, and ShowModel then finds nothing to show.
  if (model >= 0 && model < static_cast<int>(models.size())) return;
  Log(std::string(key) + " " + Str(model) + " fora dos modelos de roda; mostrando o modelo 0");
  model = 0;
}
// Sets x to the fixed width and scales y and z alike, so the rim stays round. For k 95 and s 1.1,
// y and z become 104.5.
void ScaleRims(const std::vector<Transform*>& rims, float width, float k, float s) {
  for (Transform* t : rims) t->localScale = {width, k * s, k * s};
}
}  // namespace

// Shows what the index and size fields already hold; it neither reads nor writes the settings. The
// FR list sets the valid range for all four positions. A carModel other than these three leaves
// the wheels untouched.
void GameController::SetWheel() {
  if (carModel == "saveiro") {
    KeepModelInRange(indexRodaSaveiro, rodasSaveiroFR, "RODAMODELSAVEIRO");
    ShowModel({&rodasSaveiroFR, &rodasSaveiroFL, &rodasSaveiroRR, &rodasSaveiroRL}, indexRodaSaveiro);
    ScaleRims(arosSaveiro, 89, 95, sizeWheelSaveiro);
  } else if (carModel == "amarok") {
    KeepModelInRange(indexRodaAmarok, rodasAmarokFR, "RODAMODELAMAROK");
    ShowModel({&rodasAmarokFR, &rodasAmarokFL, &rodasAmarokRR, &rodasAmarokRL}, indexRodaAmarok);
    ScaleRims(arosAmarok, 100, 110, sizeWheelAmarok);
  } else if (carModel == "hilux") {
    KeepModelInRange(indexRodaHilux, rodasHiluxFR, "RODAMODELHILUX");
    ShowModel({&rodasHiluxFR, &rodasHiluxFL, &rodasHiluxRR, &rodasHiluxRL}, indexRodaHilux);
    ScaleRims(arosHilux, 100, 105, sizeWheelHilux);
  }
}

}  // namespace pg

#include "core/cam_control.h"

namespace pg {

void GameController::PainelRodas() {
  // The panel and the camera move both wait on the gate, so a refusal leaves the view as it was.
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
// Holds pointers into the controller, not copies: a write through model or size changes the
// controller's own field.
struct WheelRow {
  int* model = nullptr;  // null: not one of the three trucks
  float* size = nullptr;
  std::array<const std::vector<GameObject*>*, 4> wheels{};
  const std::vector<Transform*>* rims = nullptr;
  float k = 0;
  const char* modelKey = "";
  const char* sizeKey = "";
};

// The wheel row of the truck with that name.
WheelRow RowOf(GameController& g, std::string_view name) {
  if (name == "saveiro")
    return {&g.indexRodaSaveiro, &g.sizeWheelSaveiro,
            {&g.rodasSaveiroFR, &g.rodasSaveiroFL, &g.rodasSaveiroRR, &g.rodasSaveiroRL},
            &g.arosSaveiro, 95, "RODAMODELSAVEIRO", "AROSAVEIRO"};
  if (name == "amarok")
    return {&g.indexRodaAmarok, &g.sizeWheelAmarok,
            {&g.rodasAmarokFR, &g.rodasAmarokFL, &g.rodasAmarokRR, &g.rodasAmarokRL},
            &g.arosAmarok, 110, "RODAMODELAMAROK", "AROAMAROK"};
  if (name == "hilux")
    return {&g.indexRodaHilux, &g.sizeWheelHilux,
            {&g.rodasHiluxFR, &g.rodasHiluxFL, &g.rodasHiluxRR, &g.rodasHiluxRL},
            &g.arosHilux, 105, "RODAMODELHILUX", "AROHILUX"};
  // The null model in this empty row tells callers to skip the truck's fields, models and saved
  // keys.
  return {};
}
}  // namespace

// Moves the wheel choice by d, starting from the index stored for the truck named by myCar's
// transform. The ends, 0 and 5, are tested before the step: from 4 a d of 1 gives 5 with both
// buttons still active, and the next call with 1 disables BTNMaisRodas and stays at 5.
void GameController::SelectWheel(int d) {
  const std::string& truck = myCar->transform().name();
  const WheelRow r = RowOf(*this, truck);
  const WheelRow* row = r.model ? &r : nullptr;
  if (row) {
    // Must come before wheelIndex is read, so that the step starts from a model the truck has.
    KeepModelInRange(*row->model, *row->wheels[0], row->modelKey);
    wheelIndex = *row->model;
  }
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

// Moves the rim size by d. The starting size comes from the row for carModel, or stays the last
// sizeWheel if there is no such row; the rims, the size field and the key come from the row named
// by myCar's transform.
void GameController::SelectWheelSize(float d) {
  const WheelRow saved = RowOf(*this, carModel);
  if (saved.model) sizeWheel = *saved.size;
  const WheelRow r = RowOf(*this, myCar->transform().name());
  const WheelRow* row = r.model ? &r : nullptr;
  auto rescale = [&] {
    if (row) ScaleRims(*row->rims, row->k, row->k, sizeWheel);
  };
  float& s = sizeWheel;
  // The range is tested before the step and the result is not clamped: 1.15 with a d of 0.1 gives
  // 1.25, and the next call only accepts a step down.
  if (s > 1.0f && s < 1.2f) {
    BTNDiminuirAro->interactable = true;
    BTNAumentarAro->interactable = true;
    s += d;
    Log(Str(s));
    rescale();
  } else {
    if (s <= 1.0f) {
      // Starting again from 1 makes 0.9 with a d of 0.05 give 1.05, not 0.95. A stored size of 0
      // also becomes 1.
      s = 1.0f;
      BTNDiminuirAro->interactable = false;
      BTNAumentarAro->interactable = true;
      if (d > 0) {
        s += d;
        rescale();
      }
    }
    // This sees the size after a step up from the low end, so a step from 1 to 1.25 disables
    // BTNAumentarAro in the same call.
    if (s >= 1.2f) {
      BTNAumentarAro->interactable = false;
      BTNDiminuirAro->interactable = true;
      if (d < 0) {
        s += d;
        rescale();
      }
    }
  }
  // Saves even when no step was taken, so a size raised to 1 above is stored too.
  if (row) {
    *row->size = s;
    runtime().settings().SetFloat(row->sizeKey, s);
  }
}

}  // namespace pg

// Wheels and rim size: restoring the selected truck's wheel model and rim scale.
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

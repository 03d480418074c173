// Refuelling at the gas station, and the driving gauges refreshed on every physics step.
#include <cmath>
#include <cstdio>

#include "core/game_controller.h"
#include "platform/follow_camera.h"
#include "platform/log.h"
#include "platform/runtime.h"
#include "platform/ui.h"
#include "platform/vehicle.h"

namespace pg {

namespace {
// "F0": fixed point, rounded to a whole number (halves away from zero), no decimals.
std::string F0(float v) {
  if (!std::isfinite(v)) return "0";  // a broken value never reaches the screen
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.0f", std::round(static_cast<double>(v)));
  return buf;
}

// The first text label on the object or below it.
Text* LabelOf(GameObject* o) { return o ? o->GetComponentInChildren<Text>() : nullptr; }

DriveController* DriveOf(GameObject* car) { return car ? car->GetComponent<DriveController>() : nullptr; }
}  // namespace


void GameController::AbastecerCarro() {
  panelAbastecimento->SetActive(true);
  canvasControles->SetActive(false);
}

void GameController::DesistirAbastecimento() {
  panelAbastecimento->SetActive(false);
  canvasControles->SetActive(true);
}

void GameController::PrepararAbastecimento() {
  DriveController* drive = DriveOf(myCar);
  if (!drive) return;  // the garage truck has no tank: nothing to fill
  gasToComplete = static_cast<int>(drive->fuelCapacity) - static_cast<int>(drive->fuel);
  Log(Str(gasToComplete));
  panelAbastecimento->SetActive(false);
  canvasControles->SetActive(true);
  Abastecendo();
}

void GameController::Abastecendo() {
  if (DriveController* drive = DriveOf(myCar)) drive->fuelInput = 1;
  gasToComplete -= 1;
  if (gasToComplete < 1) {
    gasImputIndicator->SetActive(false);
    return;
  }
  gasImputIndicator->SetActive(true);
  Invoke("Abastecendo", 0.2f);
}

void GameController::FixedUpdate() {
  if (!gameStarted) return;
  DriveController* drive = DriveOf(myCar);
  if (!drive) return;
  if (FollowCamera* cam = VehiclePackage::Of(runtime()).camera) cam->SetTarget(drive);
  if (Text* t = LabelOf(velocimentro)) t->text = F0(drive->speed);
  if (Text* t = LabelOf(gasolina)) t->text = F0(drive->fuel);
  if (Text* t = LabelOf(turbo)) t->text = F0(drive->turboBoost * 3.333f);
  if (Text* t = LabelOf(nitro)) t->text = F0(drive->nitroAmount);
}

}  // namespace pg

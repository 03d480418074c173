#include "platform/vehicle.h"

#include <algorithm>

#include "platform/runtime.h"

namespace pg {

void DriveController::Start() {
  runtime().AtEndOfFrame([this, &pkg = runtime().vehicles()] { pkg.Announce(*this); });
}

void DriveController::Fields(FieldVisitor& v) const {
  v.Field("engineTorque", engineTorque);
  v.Field("topSpeed", topSpeed);
  v.Field("turbo", turbo);
  v.Field("nitro", nitro);
  v.Field("exhaustFlame", exhaustFlame);
  v.Field("fuelCapacity", fuelCapacity);
  v.Field("fuel", fuel);
  v.Field("fuelInput", fuelInput);
  v.Field("speed", speed);
  v.Field("turboBoost", turboBoost);
  v.Field("nitroAmount", nitroAmount);
}

void VehiclePackage::Announce(DriveController& vehicle) {
  if (std::find(vehicles_.begin(), vehicles_.end(), &vehicle) == vehicles_.end()) vehicles_.push_back(&vehicle);
  if (!registerSpawnedAsPlayer) return;
  if (chooser) chooser(vehicle);
}

void VehiclePackage::Forget(const DriveController& vehicle) {
  vehicles_.erase(std::remove(vehicles_.begin(), vehicles_.end(), &vehicle), vehicles_.end());
  if (player_ == &vehicle) player_ = nullptr;
}

void VehiclePackage::Clear() {
  vehicles_.clear();
  player_ = nullptr;
}

}  // namespace pg

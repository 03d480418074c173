#pragma once
// The vehicle package: the drive controller of each truck, the list of vehicles and the player's
// vehicle, the one that the driving controls act on.
//
// A drive controller announces itself to the package at the end of the frame in which its truck
// starts. The package lists it; when its option to register a spawned vehicle as the player's is
// on, it asks the game's chooser (set by the game) whether this is the player's truck.
#include <functional>
#include <vector>

#include "platform/behaviour.h"

namespace pg {

class DriveController final : public Behaviour {
 public:
  // Engine, set by the game when a drive starts.
  float engineTorque = 230;  // the engine's pull (game units, 230 stock)
  float topSpeed = 180;      // km/h
  bool turbo = false;
  bool nitro = false;
  bool exhaustFlame = false;
  // Fuel, in litres.
  float fuelCapacity = 60;
  float fuel = 60;
  // 1 while the pump fills the tank, 0 otherwise.
  float fuelInput = 0;
  // Read by the gauges.
  float speed = 0;        // km/h
  float turboBoost = 0;   // 0..9
  float nitroAmount = 0;  // 0..100

  void Start() override;
  const char* ClassName() const override { return "DriveController"; }
  void Fields(FieldVisitor& v) const override;
};

// The driving controls as the player holds them: keyboard, game pad, the on-screen driving buttons
// and scripts all write here; the player's vehicle reads them every physics step.
struct DrivingInput {
  float throttle = 0;  // -1..1; negative brakes, then reverses
  float steer = 0;     // -1 (left) .. 1 (right)
  bool brake = false;  // the brake pedal (space)
  bool handbrake = false;
  bool nitro = false;  // held
};

class VehiclePackage {
 public:
  DrivingInput input;
  // Whether a spawned vehicle may become the player's (scene configuration).
  bool registerSpawnedAsPlayer = true;
  // The game's test of whether an announced vehicle is the player's; it calls SetPlayerVehicle.
  std::function<void(DriveController&)> chooser;

  void Announce(DriveController& vehicle);
  void SetPlayerVehicle(DriveController* vehicle) { player_ = vehicle; }
  DriveController* playerVehicle() const { return player_; }
  const std::vector<DriveController*>& vehicles() const { return vehicles_; }
  void Forget(const DriveController& vehicle);
  void Clear();

 private:
  std::vector<DriveController*> vehicles_;
  DriveController* player_ = nullptr;
};

}  // namespace pg

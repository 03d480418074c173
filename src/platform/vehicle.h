#pragma once
// The vehicle package: the drive controller of each truck, the list of vehicles and the player's
// vehicle (the one that the driving controls act on), on top of the physics world
// (vehicle_physics.h) and the drive train (drive_model.h).
//
// The package lives with the runtime (VehiclePackage::Of, made on first use) and steps the physics
// world from the runtime's fixed-step hook; the runtime itself knows no truck. The physics world is
// the runtime's VehiclePhysics service (a world where nothing moves when the app gives none).
//
// A drive controller announces itself to the package at the end of the frame in which its truck
// starts. The package lists it; when its option to register a spawned vehicle as the player's is
// on, it asks the game's chooser (set by the game) whether this is the player's truck.
//
// Every physics step: each drive controller's FixedUpdate turns the controls into wheel forces
// (the player's truck takes the driving controls, the others none), the package steps the world,
// and every truck's transform and wheels follow their physics body.
#include <array>
#include <functional>
#include <vector>

#include "platform/behaviour.h"
#include "platform/drive_model.h"
#include "platform/vehicle_physics.h"

namespace pg {

class FollowCamera;
class Runtime;

// The driving controls as the player holds them: keyboard, game pad, the on-screen driving buttons
// and scripts all write here; the player's vehicle reads them every physics step.
struct DrivingInput {
  float throttle = 0;  // -1..1; negative brakes, then reverses
  float steer = 0;     // -1 (left) .. 1 (right)
  bool brake = false;  // the brake pedal (space)
  bool handbrake = false;
  bool nitro = false;  // held
};

class DriveController final : public Behaviour {
 public:
  // Engine, set by the game when a drive starts.
  float engineTorque = 230;  // N·m at the wheels' gear (230 stock)
  float topSpeed = 180;      // km/h
  bool turbo = false;
  bool nitro = false;
  bool exhaustFlame = false;
  // Fuel, in litres.
  float fuelCapacity = 62;
  float fuel = 31;
  // The pump: 1 adds one litre at the next physics step, and reads 0 again after it.
  float fuelInput = 0;
  // Read by the gauges.
  float speed = 0;          // km/h
  float turboBoost = 0;     // 0..9
  float nitroAmount = 100;  // 0..100
  // The exhaust flame is showing (turbo at boost, or nitro burning, with the flame installed).
  bool flameVisible = false;

  // Set by the truck's template.
  vehicle::VehicleParams params;
  vehicle::DriveTuning tuning;
  // The wheel objects that follow the physics wheels, in the order of params.wheels.
  std::array<Transform*, 4> wheelVisuals{};
  // How far above its physics wheel (in the truck's frame) a drawn wheel's centre stands: a drawn
  // tyre bigger than the physics wheel stands on the ground instead of in it.
  float wheelVisualLift = 0;
  // False for a truck that someone else drives (another player's): it is listed, never simulated.
  bool simulate = true;

  // Puts the truck at a world position and heading (degrees about up), at rest.
  void Warp(Vec3 position, float headingDegrees);
  // Called by the package after each physics step.
  void AfterPhysicsStep();
  // km/h along its heading after the last physics step; negative while backing.
  float forwardSpeed() const { return forwardKmh_; }

  void Start() override;
  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;
  void FixedUpdate() override;
  const char* ClassName() const override { return "DriveController"; }
  void Fields(FieldVisitor& v) const override;

 private:
  void AddToWorld();
  void RemoveFromWorld();

  vehicle::DriveModel model_;
  vehicle::VehicleId id_ = vehicle::VehicleId::None;
  float forwardKmh_ = 0;
};

class VehiclePackage {
 public:
  // Hooks the package into the runtime's physics step and scene reload.
  explicit VehiclePackage(Runtime& runtime);
  VehiclePackage(const VehiclePackage&) = delete;
  VehiclePackage& operator=(const VehiclePackage&) = delete;
  // The runtime's package.
  static VehiclePackage& Of(Runtime& runtime);

  DrivingInput input;
  // Whether a spawned vehicle may become the player's (scene configuration).
  bool registerSpawnedAsPlayer = true;
  // The game's test of whether an announced vehicle is the player's; it calls SetPlayerVehicle.
  std::function<void(DriveController&)> chooser;
  // The follow camera of the driving screen (set by the camera itself).
  FollowCamera* camera = nullptr;
  // The physics world (the runtime's service).
  vehicle::VehiclePhysics& physics() const;

  void Announce(DriveController& vehicle);
  void SetPlayerVehicle(DriveController* vehicle) { player_ = vehicle; }
  DriveController* playerVehicle() const { return player_; }
  const std::vector<DriveController*>& vehicles() const { return vehicles_; }
  void Forget(const DriveController& vehicle);
  // Scene reload: every vehicle and the camera go with the scene.
  void Clear();
  // One physics step of the world, then every listed truck follows its body.
  void Step(float dt);
  void Track(DriveController& vehicle);
  void Untrack(const DriveController& vehicle);

 private:
  Runtime& runtime_;
  std::vector<DriveController*> vehicles_;
  std::vector<DriveController*> simulated_;
  DriveController* player_ = nullptr;
};

}  // namespace pg

#pragma once
// The drive train of a truck as plain maths: engine force from torque and top speed, turbo boost,
// nitro, exhaust flame, fuel use and the pump. One DriveModel per truck; its Step runs once per
// physics step, before the physics (see vehicle_physics.h for the order of a step).
//
// Nothing non-finite ever comes out: a NaN or infinity in the values, the controls, the speed from
// the physics or the step length is refused, the last good value is kept (or 0 for a control) and
// one log line names the value; the next line for that value comes only after it was good again.
#include <cstdint>

#include "platform/vehicle_physics.h"

namespace pg::vehicle {

// The drive controller's values, as the game reads and writes them.
struct DriveValues {
  // Set when a drive starts, from the garage's engine values.
  float engineTorque = 230.0f;  // N·m
  float topSpeed = 180.0f;      // km/h
  bool turbo = false;
  bool nitro = false;
  bool flame = false;
  // Fuel, in units (litres).
  float fuelCapacity = 62.0f;
  float fuel = 62.0f;
  // The pump: 1 (or more) adds one unit of fuel at the next Step (or TakeFuelInput) and reads 0
  // again afterwards, so each refuelling countdown step that writes 1 adds exactly one unit.
  float fuelInput = 0.0f;
  // Kept up to date by Step, read by the gauges.
  float speed = 0.0f;          // km/h, along the heading, never negative
  float turboBoost = 0.0f;     // 0..9; the gauge shows it × 3.333
  float nitroAmount = 100.0f;  // 0..DriveTuning::nitroMax
  bool flameVisible = false;   // show the exhaust flame effect
  bool engineRunning = true;   // false while the tank is empty
};

struct DriveControls {
  float throttle = 0.0f;  // -1..1; negative brakes while rolling forward, then reverses
  float steer = 0.0f;     // -1 left .. 1 right
  float brake = 0.0f;     // 0..1
  bool handbrake = false;
  bool nitro = false;     // the nitro button is held
};

struct DriveTuning {
  // The engine curve, as force at the road: torque × forcePerTorque through the gearing of a truck
  // with a top speed of gearedTopSpeed; a truck geared for a higher top speed pulls less at a
  // launch for the same torque (× gearedTopSpeed / top speed) and keeps pulling longer. Flat up to
  // constantPowerFrom × top speed, then falling as 1 / speed (constant power). Above
  // (1 - governorBand) × top speed the governor fades it to 0 at the top speed.
  // The stock 230 N·m gives 5.1 kN (2.5 m/s² on 2 t) to 108 km/h, 150 kW; the motor's 550 N·m
  // geared for 270 km/h gives 8.1 kN to 162 km/h, 360 kW.
  float forcePerTorque = 22.0f;
  float gearedTopSpeed = 180.0f;  // km/h
  float constantPowerFrom = 0.6f;
  float governorBand = 0.01f;
  float reverseForceShare = 0.6f;   // of the forward force
  float reverseTopSpeed = 30.0f;    // km/h
  // Below this forward speed (km/h) a negative throttle reverses instead of braking, and above
  // it backwards a positive throttle brakes.
  float directionChangeSpeed = 1.0f;
  float maxBrakeForce = 17000.0f;  // N over all wheels: 0.85 g on 2 t
  float coastBrakeForce = 900.0f;  // N, drivetrain drag with the throttle released
  // Turbo: builds in proportion to the throttle while the engine drives, decays off it.
  float turboMax = 9.0f;
  float turboBuildRate = 6.0f;   // boost per second at full throttle
  float turboDecayRate = 12.0f;  // boost per second off the throttle
  float turboForceGain = 0.15f;  // extra share of engine force at full boost
  float flameBoost = 4.5f;       // boost from which the exhaust flame shows
  // Nitro: burns while the button is held, it is installed, there is some left and the engine
  // drives forward; refills while the button is released.
  float nitroMax = 100.0f;
  float nitroBurnRate = 20.0f;     // per second: 5 s from full
  float nitroRefillRate = 2.0f;    // per second: 50 s from empty
  float nitroForceShare = 0.2f;    // extra force, share of the engine's peak force
  float nitroTopSpeedGain = 0.1f;  // the governor allows this share above top speed while it burns
  float fuelPerSecond = 0.1f;      // units per second at full throttle
};

class DriveModel {
 public:
  explicit DriveModel(DriveTuning tuning = {});
  // Another truck's tuning (a template's); the state of the drive (refused values) stays.
  void SetTuning(const DriveTuning& tuning) { tuning_ = tuning; }

  // One fixed step of dt seconds: takes the pump's fuel input, advances turbo, nitro and fuel in
  // `values`, sets speed, flameVisible and engineRunning, and returns what the wheels get.
  // forwardSpeedKmh is the physics' speed along the heading (VehicleState::forwardSpeedKmh).
  VehicleInput Step(DriveValues& values, const DriveControls& controls, float forwardSpeedKmh,
                    float dt);

  // The pump: a fuel input of 1 or more adds one unit of fuel, never above the capacity, and sets
  // the input back to 0. Returns the fuel added (1, less when the tank fills, 0 without input).
  float TakeFuelInput(DriveValues& values);

  // Forward engine force (N) at a forward speed, at full throttle, without turbo or nitro.
  float EngineForce(float engineTorque, float topSpeedKmh, float forwardSpeedKmh) const;
  // The engine's pull at a launch (N): torque through the gearing for that top speed.
  float PeakForce(float engineTorque, float topSpeedKmh) const;

  // Controls clamped into their ranges; a non-finite control reads 0 (logged).
  DriveControls Clamp(const DriveControls& controls);

  const DriveTuning& tuning() const { return tuning_; }

 private:
  float CurveForce(float engineTorque, float topSpeedKmh, float limitKmh, float forwardSpeedKmh) const;
  bool Guard(float& value, float lastGood, unsigned bit, const char* name);

  DriveTuning tuning_;
  DriveValues good_;         // the last values that passed the guard
  float goodSpeedKmh_ = 0.0f;
  std::uint32_t refused_ = 0;  // one bit per value currently refused
};

}  // namespace pg::vehicle

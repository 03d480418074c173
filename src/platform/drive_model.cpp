/*
 * Turns one physics step of driver controls into engine and brake force while it updates turbo,
 * nitro and fuel. Step first makes its inputs finite and brings them into range, then takes the
 * pump's fuel, sorts the throttle into forward, reverse or brake demand, and works out boost,
 * nitro, force and fuel use from that demand. The values left at the end of a step are the
 * fallback when the next one is handed something it must refuse.
 */
#include "platform/drive_model.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/log.h"

namespace pg::vehicle {

namespace {

// Bits of DriveModel::refused_.
enum Refusal : unsigned {
  kThrottle = 1u << 0,
  kSteer = 1u << 1,
  kBrake = 1u << 2,
  kSpeed = 1u << 3,
  kDt = 1u << 4,
  kTorque = 1u << 5,
  kTopSpeed = 1u << 6,
  kCapacity = 1u << 7,
  kFuel = 1u << 8,
  kFuelInput = 1u << 9,
  kBoost = 1u << 10,
  kNitro = 1u << 11,
};

float Clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

}  // namespace

DriveModel::DriveModel(DriveTuning tuning) : tuning_(tuning) {}

// Refuses a non-finite value: puts lastGood back and logs once per run of refusals.
bool DriveModel::Guard(float& value, float lastGood, unsigned bit, const char* name) {
  if (std::isfinite(value)) {
    refused_ &= ~bit;
    return true;
  }
  if ((refused_ & bit) == 0) {
    pg::Log(std::string("DriveModel: refused ") + name + " " + pg::Str(value) + ", kept " +
            pg::Str(lastGood));
  }
  refused_ |= bit;
  value = lastGood;
  return false;
}

DriveControls DriveModel::Clamp(const DriveControls& in) {
  DriveControls c = in;
  // The guards come before the clamps because std::clamp would let NaN through.
  Guard(c.throttle, 0.0f, kThrottle, "throttle");
  Guard(c.steer, 0.0f, kSteer, "steer");
  Guard(c.brake, 0.0f, kBrake, "brake");
  c.throttle = std::clamp(c.throttle, -1.0f, 1.0f);
  c.steer = std::clamp(c.steer, -1.0f, 1.0f);
  c.brake = Clamp01(c.brake);
  return c;
}

float DriveModel::EngineForce(float engineTorque, float topSpeedKmh, float forwardSpeedKmh) const {
  return CurveForce(engineTorque, topSpeedKmh, topSpeedKmh, forwardSpeedKmh);
}

// The engine curve geared for `topSpeedKmh`, with the governor at `limitKmh`.
float DriveModel::CurveForce(float engineTorque, float topSpeedKmh, float limitKmh, float forwardSpeedKmh) const {
  // Written as a negation so that NaN also returns 0; the division below needs a limit above 0.
  if (!(limitKmh > 0.0f)) return 0.0f;
  const float peak = PeakForce(engineTorque, topSpeedKmh);
  const float u = std::max(forwardSpeedKmh, 0.0f) / limitKmh;
  // With the default tuning, u = 0.8 gives a shape of 0.6 / 0.8 = 0.75, and u = 0.995 gives a
  // governor of about 0.5.
  const float shape = u <= tuning_.constantPowerFrom ? 1.0f : tuning_.constantPowerFrom / u;
  const float governor = Clamp01((1.0f - u) / tuning_.governorBand);
  return peak * shape * governor;
}

float DriveModel::PeakForce(float engineTorque, float topSpeedKmh) const {
  if (!(engineTorque > 0.0f) || !(topSpeedKmh > 0.0f)) return 0.0f;
  // A truck with 550 N·m geared for 270 km/h keeps 180 / 270 of its force: 550 × 22 × 0.667 is
  // about 8067 N.
  const float geared = tuning_.gearedTopSpeed > 0.0f ? tuning_.gearedTopSpeed / topSpeedKmh : 1.0f;
  return engineTorque * tuning_.forcePerTorque * geared;
}

float DriveModel::TakeFuelInput(DriveValues& v) {
  Guard(v.fuelInput, 0.0f, kFuelInput, "fuelInput");
  // An input below 1 stays as it is and adds nothing; an input of 3 still adds one unit.
  if (v.fuelInput < 1.0f) return 0.0f;
  v.fuelInput = 0.0f;
  Guard(v.fuelCapacity, good_.fuelCapacity, kCapacity, "fuelCapacity");
  Guard(v.fuel, good_.fuel, kFuel, "fuel");
  const float before = v.fuel;
  // At 61.5 of 62 this adds 0.5. The outer max keeps a tank that is already above its capacity
  // from losing fuel.
  v.fuel = std::max(before, std::min(before + 1.0f, v.fuelCapacity));
  // Stored here as well because the pump can run outside Step; a later refusal then falls back to
  // the refuelled level.
  good_.fuel = v.fuel;
  return v.fuel - before;
}

VehicleInput DriveModel::Step(DriveValues& v, const DriveControls& controls, float forwardSpeedKmh,
                              float dt) {
  const DriveControls c = Clamp(controls);

  // The values the game and the physics hand in. Ranges that would break the maths (a top speed of
  // 0 divides by 0) are refused like NaN.
  Guard(v.engineTorque, good_.engineTorque, kTorque, "engineTorque");
  // Negative torque can become 0, but the top speed is a divisor, so a bad one goes back to the
  // last good value instead.
  if (v.engineTorque < 0.0f) v.engineTorque = 0.0f;
  Guard(v.topSpeed, good_.topSpeed, kTopSpeed, "topSpeed");
  if (!(v.topSpeed > 0.0f)) {
    if ((refused_ & kTopSpeed) == 0) {
      pg::Log("DriveModel: refused topSpeed " + pg::Str(v.topSpeed) + " (not above 0), kept " +
              pg::Str(good_.topSpeed));
    }
    refused_ |= kTopSpeed;
    v.topSpeed = good_.topSpeed;
  }
  Guard(v.fuelCapacity, good_.fuelCapacity, kCapacity, "fuelCapacity");
  v.fuelCapacity = std::max(v.fuelCapacity, 0.0f);
  Guard(v.fuel, good_.fuel, kFuel, "fuel");
  v.fuel = std::max(v.fuel, 0.0f);
  Guard(v.turboBoost, good_.turboBoost, kBoost, "turboBoost");
  v.turboBoost = std::clamp(v.turboBoost, 0.0f, tuning_.turboMax);
  Guard(v.nitroAmount, good_.nitroAmount, kNitro, "nitroAmount");
  v.nitroAmount = std::clamp(v.nitroAmount, 0.0f, tuning_.nitroMax);
  Guard(forwardSpeedKmh, goodSpeedKmh_, kSpeed, "speed");
  goodSpeedKmh_ = forwardSpeedKmh;
  v.speed = std::fabs(forwardSpeedKmh);

  VehicleInput out;
  out.steer = c.steer;
  out.handbrake = c.handbrake;

  // Without a usable step length only steering and handbrake are passed on; turbo, nitro, fuel and
  // the pump input wait for the next valid step.
  if (!std::isfinite(dt) || dt <= 0.0f) {
    if ((refused_ & kDt) == 0) pg::Log("DriveModel: refused step " + pg::Str(dt) + ", no step run");
    refused_ |= kDt;
    good_ = v;
    return out;
  }
  refused_ &= ~kDt;

  // The pump comes before the running check, so a unit put into an empty tank drives the truck in
  // this same step.
  TakeFuelInput(v);
  const bool running = v.fuel > 0.0f;

  // Which way the throttle drives, or whether it brakes first.
  float forwardDemand = 0.0f;
  float reverseDemand = 0.0f;
  float brakeDemand = c.brake;
  if (c.throttle > 0.0f) {
    // At 20 km/h forward a throttle of -0.5 brakes at 0.5; once the speed is down to 1 km/h the
    // same throttle reverses.
    if (forwardSpeedKmh < -tuning_.directionChangeSpeed) {
      brakeDemand = std::max(brakeDemand, c.throttle);
    } else {
      forwardDemand = c.throttle;
    }
  } else if (c.throttle < 0.0f) {
    if (forwardSpeedKmh > tuning_.directionChangeSpeed) {
      brakeDemand = std::max(brakeDemand, -c.throttle);
    } else {
      reverseDemand = -c.throttle;
    }
  }
  // Braking wins over driving: with both pedals down there is no engine force, no turbo build-up
  // and no fuel use.
  if (brakeDemand > 0.0f || !running) {
    forwardDemand = 0.0f;
    reverseDemand = 0.0f;
  }
  // At most one of the two is above 0, so the sum is simply the throttle that drives the engine.
  const float demand = forwardDemand + reverseDemand;

  // Turbo.
  if (v.turbo && demand > 0.0f) {
    // At full throttle the default tuning fills the boost from 0 to 9 in 1.5 s and loses it again
    // in 0.75 s.
    v.turboBoost = std::min(v.turboBoost + tuning_.turboBuildRate * demand * dt, tuning_.turboMax);
  } else {
    v.turboBoost = std::max(v.turboBoost - tuning_.turboDecayRate * dt, 0.0f);
  }

  // Nitro.
  const bool burning = v.nitro && c.nitro && forwardDemand > 0.0f && v.nitroAmount > 0.0f;
  // Refilling depends on the button, not on burning. If it ran whenever nothing burns, holding the
  // button on an empty bottle would alternate between refilling and burning.
  if (burning) {
    v.nitroAmount = std::max(v.nitroAmount - tuning_.nitroBurnRate * dt, 0.0f);
  } else if (!c.nitro) {
    v.nitroAmount = std::min(v.nitroAmount + tuning_.nitroRefillRate * dt, tuning_.nitroMax);
  }

  // Force at the road.
  if (forwardDemand > 0.0f) {
    // Burning at a top speed of 180 raises the limit to 198 km/h, which also stretches the flat
    // part of the curve from 108 to 118.8 km/h.
    const float limit = v.topSpeed * (burning ? 1.0f + tuning_.nitroTopSpeedGain : 1.0f);
    const float turboGain = 1.0f + tuning_.turboForceGain * v.turboBoost / tuning_.turboMax;
    float force = CurveForce(v.engineTorque, v.topSpeed, limit, forwardSpeedKmh) * turboGain * forwardDemand;
    if (burning) {
      // The nitro share fades with the same governor, so it too reaches 0 at the raised limit.
      const float u = std::max(forwardSpeedKmh, 0.0f) / limit;
      force += PeakForce(v.engineTorque, v.topSpeed) * tuning_.nitroForceShare *
               Clamp01((1.0f - u) / tuning_.governorBand);
    }
    out.engineForce = force;
  } else if (reverseDemand > 0.0f) {
    // Reverse skips gearing and turbo: 230 N·m gives 230 × 22 × 0.6 = 3036 N until the governor
    // fades it out just below 30 km/h.
    const float u = std::max(-forwardSpeedKmh, 0.0f) / tuning_.reverseTopSpeed;
    out.engineForce = -v.engineTorque * tuning_.forcePerTorque * tuning_.reverseForceShare *
                      reverseDemand * Clamp01((1.0f - u) / tuning_.governorBand);
  }
  if (brakeDemand > 0.0f) {
    out.brakeForce = tuning_.maxBrakeForce * brakeDemand;
  } else if (c.throttle == 0.0f) {
    out.brakeForce = tuning_.coastBrakeForce;
  }

  // Fuel: in proportion to the throttle that drives the engine; braking with it burns none.
  v.fuel = std::max(v.fuel - tuning_.fuelPerSecond * demand * dt, 0.0f);
  // Checked after the burn, whereas running was taken before it: the step that empties the tank
  // still drives.
  v.engineRunning = v.fuel > 0.0f;
  v.flameVisible = v.flame && running &&
                   (burning || (demand > 0.0f && v.turboBoost >= tuning_.flameBoost));

  good_ = v;
  return out;
}

}  // namespace pg::vehicle

#pragma once
// The vehicle physics world: static ground, roads and obstacles, and trucks on four raycast wheels.
// It knows nothing of the scene: the runtime copies poses in and out, and the drive train
// (drive_model.h) turns the player's controls into the forces that SetInput takes.
//
// Units: metres, seconds, kilograms, newtons, radians; speeds in km/h where the name says so.
// World frame: +Y up, gravity -9.81 m/s² along Y.
// Chassis frame (right-handed): +Y up, +Z forward, +X to the truck's LEFT, so the truck's right is
// forward × up = -X. A heading is a yaw about +Y; heading 0 faces +Z, a positive heading turns the
// nose toward +X (to the left, seen from above).
//
// One physics step (fixed 0.02 s), as the runtime runs it:
//   1. for each truck: input = DriveModel::Step(values, controls, State(id).forwardSpeedKmh, dt);
//      SetInput(id, input)
//   2. Step(dt)                      (forces, suspension, collisions, then recovery of fallen trucks)
//   3. State(id) for every truck     (chassis and wheel poses, speed) into the scene
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace pg::vehicle {

struct Vec3 {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
};

// Unit quaternion, (x, y, z) the vector part.
struct Quat {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
  float w = 1.0f;
};

struct Pose {
  Vec3 position;
  Quat rotation;
};

// A yaw about +Y (see the frames above).
inline Quat QuatFromHeading(float radians) {
  return Quat{0.0f, std::sin(radians * 0.5f), 0.0f, std::cos(radians * 0.5f)};
}

// 0 is never a valid id.
enum class VehicleId : std::uint32_t { None = 0 };
enum class StaticId : std::uint32_t { None = 0 };

struct WheelMount {
  Vec3 position;           // top of the suspension (the ray's start), chassis frame
  bool steered = false;    // turned by the steering
  bool driven = true;      // takes a share of the engine force
  bool handbrake = false;  // locked by the handbrake
};

// A pickup of about 2 t. The defaults are the tuned truck; a template changes what differs.
struct VehicleParams {
  float mass = 2050.0f;  // kg
  // Collision box, centred on the chassis origin. 1.9 m wide, 1.0 m tall, 5.3 m long.
  Vec3 halfExtents{0.95f, 0.5f, 2.65f};
  // Centre of mass in the chassis frame: low (a loaded frame and axles) and a little toward the
  // engine. Lower is harder to roll over.
  Vec3 centreOfMass{0.0f, -0.35f, 0.15f};
  // Front left, front right, rear left, rear right (left is +X). Track 1.6 m, wheelbase 3.1 m.
  // All four driven (a 4x4); the rear pair carries the handbrake.
  std::array<WheelMount, 4> wheels{{
      {{0.8f, -0.2f, 1.55f}, true, true, false},
      {{-0.8f, -0.2f, 1.55f}, true, true, false},
      {{0.8f, -0.2f, -1.55f}, false, true, true},
      {{-0.8f, -0.2f, -1.55f}, false, true, true},
  }};
  float wheelRadius = 0.4f;
  float suspensionRestLength = 0.45f;  // unloaded length, m
  float suspensionTravel = 0.25f;      // m either way from the rest length
  // Spring rate per kg of chassis mass, (N/m)/kg: the static sag is g / (4 × this), 8 cm here,
  // a third of the travel, so a loaded or landing truck keeps reserve before the bump stop.
  float suspensionStiffness = 30.0f;
  // Damper rates per kg of chassis mass, (N·s/m)/kg. Critical damping is sqrt(stiffness), 5.5 here.
  // Firm in compression: a one-metre drop stays 5 cm off the bump stop.
  float suspensionCompressionDamping = 4.0f;
  float suspensionRelaxationDamping = 4.5f;
  float maxSuspensionForce = 40000.0f;  // N per wheel; a wheel carries about 5000 N at rest
  float frictionSlip = 1.5f;            // tyre grip, as a friction coefficient
  // Share (0..1) of the tyres' side force that rolls the body. Real tyres give 1; a pickup's tall
  // body would then tip in an ordinary fast turn.
  float rollInfluence = 0.1f;
  // Steering (SteerLock, SteerToward below). Full lock at walking pace; at speed a full steer asks
  // for no more than steerGrip of sideways acceleration, so the lock falls as 1 / speed².
  float maxSteerAngle = 0.6f;      // rad of wheel lock at walking pace
  float steerGrip = 6.5f;          // m/s² that a full-lock turn at speed asks of the tyres
  // Seconds from straight to full lock at a standstill, and more for each m/s of speed, so a short
  // tap of a key at speed is a correction. Back toward straight takes steerReturnShare of that.
  float steerTime = 0.25f;
  float steerTimePerSpeed = 0.035f;
  float steerReturnShare = 0.5f;
  // Share of the braking force on the front wheels, which carry the weight under braking.
  float frontBrakeShare = 0.65f;
  float dragCoefficient = 0.48f;   // N per (m/s)²: ½ · air density · Cd · frontal area
  float rollingResistance = 0.012f;  // share of the weight, while any wheel is on the ground
  float handbrakeForce = 9000.0f;    // N over the handbrake wheels
};

// What the wheels get for the next step. The drive train fills it (DriveModel::Step).
struct VehicleInput {
  float engineForce = 0.0f;  // N at the road over all driven wheels; negative drives backwards
  float brakeForce = 0.0f;   // N over all wheels, >= 0; while it is above 0 no wheel takes engine force
  float steer = 0.0f;        // -1 full left .. 1 full right (clamped)
  bool handbrake = false;    // locks the handbrake wheels; they take no engine force then
};

struct WheelState {
  // World pose in the chassis' axes (X along the axle to the truck's left, Y up, Z forward),
  // turned by the steering about Y and by the wheel's spin about X.
  Pose pose;
  float compression = 0.0f;  // m: rest length minus current length (negative: hanging)
  bool onGround = false;
};

struct VehicleState {
  Pose chassis;            // world pose of the chassis frame (not of the centre of mass)
  Vec3 linearVelocity;     // m/s, world: how the centre of mass moved over the last step
  Vec3 angularVelocity;    // rad/s, world
  float forwardSpeedKmh = 0.0f;  // along the chassis +Z; negative while backing
  std::array<WheelState, 4> wheels;
  int wheelsOnGround = 0;
  int recoveries = 0;      // times this truck was put back on its wheels
};

// A truck that falls below the world or lies on its side or roof is put back on its wheels, at
// rest, at the nearest recovery point (by distance across the ground), facing where it faced.
// With no recovery points it goes back to where it was added.
struct RecoverySettings {
  float fallLimitY = -20.0f;   // m; below it the truck is recovered at once
  float tippedSeconds = 3.0f;  // on its side or roof this long (without a break) recovers it
  float tippedUpDot = 0.5f;    // chassis up · world up below this (tilt over 60°) counts as tipped
};

// Height of the chassis origin above flat ground when the truck rests on its wheels.
inline float RideHeight(const VehicleParams& p, float gravity = 9.81f) {
  float mountY = 0.0f;
  for (const WheelMount& w : p.wheels) mountY += w.position.y;
  mountY /= static_cast<float>(p.wheels.size());
  const float sag = p.suspensionStiffness > 0.0f ? gravity / (4.0f * p.suspensionStiffness) : 0.0f;
  return -mountY + (p.suspensionRestLength - sag) + p.wheelRadius;
}

// Front axle to rear axle, m.
inline float WheelBase(const VehicleParams& p) {
  float front = 0.0f, rear = 0.0f;
  int nf = 0, nr = 0;
  for (const WheelMount& w : p.wheels) {
    if (w.steered) {
      front += w.position.z;
      ++nf;
    } else {
      rear += w.position.z;
      ++nr;
    }
  }
  if (nf == 0 || nr == 0) return 3.0f;
  return std::fabs(front / static_cast<float>(nf) - rear / static_cast<float>(nr));
}

// The wheel lock (rad) of a full steer at a speed (m/s, either way): maxSteerAngle at a standstill,
// tending to steerGrip × wheel base / speed² (a turn of steerGrip sideways) at speed.
inline float SteerLock(const VehicleParams& p, float speed) {
  if (!(p.maxSteerAngle > 0.0f)) return 0.0f;
  const float v2 = speed * speed;
  const float grip = std::max(p.steerGrip, 1e-3f) * WheelBase(p);
  return p.maxSteerAngle / (1.0f + v2 * p.maxSteerAngle / grip);
}

// The steering (-1 .. 1) after dt seconds of moving from `current` toward `wanted` at a speed (m/s).
inline float SteerToward(const VehicleParams& p, float current, float wanted, float speed, float dt) {
  const float fullTime = std::max(p.steerTime + p.steerTimePerSpeed * std::fabs(speed), 1e-3f);
  // Toward straight (or across it) the wheels come back faster: they want to run straight.
  const bool returning = std::fabs(wanted) < std::fabs(current) || wanted * current < 0.0f;
  const float rate = (returning ? 1.0f / std::max(p.steerReturnShare, 1e-3f) : 1.0f) / fullTime;
  const float step = rate * dt;
  return current + std::clamp(wanted - current, -step, step);
}

class VehiclePhysics {
 public:
  virtual ~VehiclePhysics() = default;

  // Static world. Wheels drive on all of it. A bad shape (non-finite numbers, no triangle left
  // after dropping bad indices) is refused with a log line and gives StaticId::None.
  virtual StaticId AddGroundPlane(float height) = 0;                        // y = height
  virtual StaticId AddStaticBox(const Pose& pose, Vec3 halfExtents) = 0;
  // World-space vertices, three indices per triangle.
  virtual StaticId AddStaticMesh(const std::vector<Vec3>& vertices,
                                 const std::vector<std::uint32_t>& indices) = 0;
  virtual void RemoveStatic(StaticId id) = 0;

  // A truck at rest at `pose` (the chassis frame's pose). Bad numbers in the parameters are
  // replaced by the defaults' (logged). VehicleId::None: the world takes no truck (no physics).
  virtual VehicleId AddVehicle(const VehicleParams& params, const Pose& pose) = 0;
  virtual void RemoveVehicle(VehicleId id) = 0;  // unknown ids are ignored
  virtual bool HasVehicle(VehicleId id) const = 0;

  // Held until the next SetInput. Non-finite values are refused as 0 (logged).
  virtual void SetInput(VehicleId id, const VehicleInput& input) = 0;
  // Puts the chassis at `pose`, at rest: no velocity, wheels straight, suspension at rest length.
  virtual void Teleport(VehicleId id, const Pose& pose) = 0;

  // Road points for recovery; nearest wins. Replaces the previous list.
  virtual void SetRecoveryPoints(std::vector<Vec3> points) = 0;
  virtual void SetRecoverySettings(const RecoverySettings& settings) = 0;

  // Advances the world by dt (the fixed 0.02 s step).
  virtual void Step(float dt) = 0;

  // Never holds a non-finite number: a truck whose simulation went non-finite is recovered.
  // Unknown ids give a default state.
  virtual VehicleState State(VehicleId id) const = 0;

  // Hash of every truck's exact state (bit patterns): the same world fed the same inputs gives the
  // same hash on every run.
  virtual std::uint64_t StateHash() const = 0;
};

}  // namespace pg::vehicle

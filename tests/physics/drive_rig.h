#pragma once
// A Bullet world with trucks driven through their drive train, stepped as the game steps them:
// drive model, then SetInput, then one physics step of 0.02 s.
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "backends/bullet_physics.h"
#include "platform/drive_model.h"

namespace pg::vehicle::testing {

constexpr float kDt = 0.02f;

struct Truck {
  VehicleId id;
  DriveModel model;
  DriveValues values;
  DriveControls controls;
};

struct Rig {
  std::unique_ptr<VehiclePhysics> world = MakeBulletPhysics();
  std::vector<std::unique_ptr<Truck>> trucks;

  // A truck resting on flat ground at (x, ground, z), facing `heading`.
  Truck& Add(float torque, float topSpeed, float x = 0.0f, float z = 0.0f, float heading = 0.0f,
             float ground = 0.0f) {
    auto t = std::make_unique<Truck>();
    const VehicleParams params;
    t->id = world->AddVehicle(params, Pose{{x, ground + RideHeight(params), z}, QuatFromHeading(heading)});
    t->values.engineTorque = torque;
    t->values.topSpeed = topSpeed;
    trucks.push_back(std::move(t));
    return *trucks.back();
  }

  void Step() {
    for (auto& t : trucks) {
      const VehicleInput in = t->model.Step(t->values, t->controls, world->State(t->id).forwardSpeedKmh, kDt);
      world->SetInput(t->id, in);
    }
    world->Step(kDt);
  }

  // Steps for `seconds`; `each` (if given) sees every step.
  void Run(float seconds, const std::function<void()>& each = nullptr) {
    const int n = static_cast<int>(std::lround(seconds / kDt));
    for (int i = 0; i < n; ++i) {
      Step();
      if (each) each();
    }
  }

  // Steps until `done` or `limit` seconds; returns the seconds taken (limit when never done).
  float RunUntil(const std::function<bool()>& done, float limit) {
    float t = 0.0f;
    while (t < limit && !done()) {
      Step();
      t += kDt;
    }
    return t;
  }

  VehicleState State(const Truck& t) const { return world->State(t.id); }
};

// World up rotated by q, its Y component: 1 upright, 0 on its side, -1 on its roof.
inline float UpDot(Quat q) { return 1.0f - 2.0f * (q.x * q.x + q.z * q.z); }

// The chassis +Z in the world, flattened.
inline Vec3 Forward(Quat q) {
  return Vec3{2.0f * (q.x * q.z + q.w * q.y), 2.0f * (q.y * q.z - q.w * q.x), 1.0f - 2.0f * (q.x * q.x + q.y * q.y)};
}

inline float Length(Vec3 v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

}  // namespace pg::vehicle::testing

#pragma once
// The vehicle physics world on Bullet: a btDiscreteDynamicsWorld, Y up, one btRaycastVehicle per
// truck. Deterministic: one thread, a fixed number of equal internal steps per Step.
#include <memory>

#include "platform/vehicle_physics.h"

namespace pg::vehicle {

struct BulletSettings {
  float gravity = 9.81f;  // m/s², downward
  // Internal steps per Step. Two (0.01 s at the 0.02 s step) keep the suspension and the chassis
  // contacts steady at 280 km/h, where a truck covers 1.6 m per 0.02 s.
  int substeps = 2;
};

std::unique_ptr<VehiclePhysics> MakeBulletPhysics(const BulletSettings& settings = {});

}  // namespace pg::vehicle

#pragma once
// The static world of the physics: ground, road surfaces, walls and obstacles. A StaticBody puts
// its shape into the physics world when its object starts and takes it out when it is destroyed
// (scene reload), so the world always matches the scene.
#include <vector>

#include "platform/behaviour.h"
#include "platform/vehicle_physics.h"

namespace pg {

class StaticBody final : public Behaviour {
 public:
  enum class Shape { Plane, Box };
  Shape shape = Shape::Box;
  Vec3 halfExtents = {0.5f, 0.5f, 0.5f};  // Box: around the object's position, in its rotation

  void Start() override;
  void OnDestroy() override;
  const char* ClassName() const override { return "StaticBody"; }
  void Fields(FieldVisitor& v) const override;

 private:
  vehicle::StaticId id_ = vehicle::StaticId::None;
};

// The road points where a fallen or overturned truck is put back on its wheels.
class RecoveryPoints final : public Behaviour {
 public:
  std::vector<Vec3> points;
  void Start() override;
  const char* ClassName() const override { return "RecoveryPoints"; }
};

}  // namespace pg

#include "platform/static_body.h"

#include "platform/runtime.h"
#include "platform/vehicle.h"

namespace pg {

void StaticBody::Start() {
  vehicle::VehiclePhysics* physics = runtime().vehicles().physics;
  if (!physics) return;
  const Transform& t = transform();
  const Vec3 p = t.position();
  const Quat r = t.rotation();
  if (shape == Shape::Plane) id_ = physics->AddGroundPlane(p.y);
  else id_ = physics->AddStaticBox({{p.x, p.y, p.z}, {r.x, r.y, r.z, r.w}}, {halfExtents.x, halfExtents.y, halfExtents.z});
}

void StaticBody::OnDestroy() {
  vehicle::VehiclePhysics* physics = runtime().vehicles().physics;
  if (physics && id_ != vehicle::StaticId::None) physics->RemoveStatic(id_);
  id_ = vehicle::StaticId::None;
}

void StaticBody::Fields(FieldVisitor& v) const {
  v.Field("shape", shape == Shape::Plane ? "plane" : "box");
  v.Field("halfExtents", halfExtents);
}

void RecoveryPoints::Start() {
  vehicle::VehiclePhysics* physics = runtime().vehicles().physics;
  if (!physics) return;
  std::vector<vehicle::Vec3> pts;
  for (Vec3 p : points) pts.push_back({p.x, p.y, p.z});
  physics->SetRecoveryPoints(std::move(pts));
}

}  // namespace pg

/*
 * Puts a scene object's fixed shape into the physics world once, in Start, and keeps the returned
 * id so that OnDestroy can take the same shape out again.
 */
#include "platform/static_body.h"

#include "platform/runtime.h"
#include "platform/vehicle_physics.h"

namespace pg {

void StaticBody::Start() {
  vehicle::VehiclePhysics& physics = runtime().Service<vehicle::VehiclePhysics>();
  const Transform& t = transform();
  const Vec3 p = t.position();
  const Quat r = t.rotation();
  // A plane uses only the object's height; its x, z, rotation and halfExtents play no part.
  if (shape == Shape::Plane) id_ = physics.AddGroundPlane(p.y);
  else id_ = physics.AddStaticBox({{p.x, p.y, p.z}, {r.x, r.y, r.z, r.w}}, {halfExtents.x, halfExtents.y, halfExtents.z});
}

void StaticBody::OnDestroy() {
  if (id_ != vehicle::StaticId::None) runtime().Service<vehicle::VehiclePhysics>().RemoveStatic(id_);
  id_ = vehicle::StaticId::None;
}

void StaticBody::Fields(FieldVisitor& v) const {
  v.Field("shape", shape == Shape::Plane ? "plane" : "box");
  v.Field("halfExtents", halfExtents);
}

void RecoveryPoints::Start() {
  std::vector<vehicle::Vec3> pts;
  for (Vec3 p : points) pts.push_back({p.x, p.y, p.z});
  runtime().Service<vehicle::VehiclePhysics>().SetRecoveryPoints(std::move(pts));
}

}  // namespace pg

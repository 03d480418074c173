#include "platform/follow_camera.h"

#include <cmath>

#include "platform/runtime.h"
#include "platform/vehicle.h"

namespace pg {

void FollowCamera::Awake() { VehiclePackage::Of(runtime()).camera = this; }

void FollowCamera::OnDestroy() {
  if (VehiclePackage::Of(runtime()).camera == this) VehiclePackage::Of(runtime()).camera = nullptr;
}

void FollowCamera::LateUpdate() {
  if (!target || target->gameObject().destroyed()) return;
  const Transform& t = target->transform();
  // Behind along the truck's heading only: a rolling truck does not roll the view.
  Vec3 fwd = t.rotation() * Vec3{0, 0, 1};
  fwd.y = 0;
  const float len = fwd.Length();
  fwd = len > 1e-4f ? fwd * (1.0f / len) : Vec3{0, 0, 1};
  const Vec3 desired = t.position() - fwd * distance + Vec3{0, height, 0};
  Transform& me = transform();
  if (!placed_) {
    me.SetPosition(desired);
    placed_ = true;
  } else {
    const float a = 1.0f - std::exp(-stiffness * runtime().deltaTime());
    me.SetPosition(Lerp(me.position(), desired, a));
  }
  me.SetRotation(Quat::LookRotation(t.position() + Vec3{0, lookHeight, 0} - me.position()));
}

void FollowCamera::Fields(FieldVisitor& v) const { v.Field("target", target); }

}  // namespace pg

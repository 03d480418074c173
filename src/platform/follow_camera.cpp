#include "platform/follow_camera.h"

#include <algorithm>
#include <cmath>

#include "platform/runtime.h"
#include "platform/vehicle.h"

namespace pg {

namespace {
// An angle brought into (-pi, pi].
float Wrap(float a) {
  while (a > kPi) a -= 2 * kPi;
  while (a <= -kPi) a += 2 * kPi;
  return a;
}
Vec3 Along(float yaw) { return {std::sin(yaw), 0, std::cos(yaw)}; }
// The share of a gap that an exponential follow at `rate` closes in dt.
float Closing(float rate, float dt) { return 1.0f - std::exp(-std::max(rate, 0.0f) * std::max(dt, 0.0f)); }
}  // namespace

void FollowCamera::Awake() { VehiclePackage::Of(runtime()).camera = this; }

void FollowCamera::OnDestroy() {
  if (VehiclePackage::Of(runtime()).camera == this) VehiclePackage::Of(runtime()).camera = nullptr;
}

void FollowCamera::LateUpdate() {
  if (!target || target->gameObject().destroyed()) return;
  const Transform& t = target->transform();
  const Vec3 at = t.position();
  // The truck's heading across the ground: a rolling or pitching truck does not roll the view.
  const Vec3 nose = t.rotation() * Vec3{0, 0, 1};
  const float heading = std::fabs(nose.x) + std::fabs(nose.z) > 1e-4f ? std::atan2(nose.x, nose.z) : yaw_;
  const float forward = std::max(target->forwardSpeed() / 3.6f, 0.0f);  // m/s, backing counts as 0
  const float wanted = std::clamp(restDistance + distancePerSpeed * forward, restDistance, std::max(maxDistance, restDistance));
  const float dt = runtime().deltaTime();
  if (!placed_ || placedFor_ != target) {
    yaw_ = heading;
    groundY_ = at.y;
    distance_ = wanted;
    placed_ = true;
    placedFor_ = target;
  } else {
    yaw_ = Wrap(yaw_ + Wrap(heading - yaw_) * Closing(yawStiffness, dt));
    // Never more than maxYawLag behind: a sharp turn does not show the truck from the side.
    const float lag = Wrap(heading - yaw_), most = maxYawLag * kPi / 180.0f;
    if (std::fabs(lag) > most) yaw_ = Wrap(heading - std::copysign(most, lag));
    groundY_ += (at.y - groundY_) * Closing(heightStiffness, dt);
    distance_ += (wanted - distance_) * Closing(2.0f, dt);
  }
  const Vec3 ground{at.x, groundY_, at.z};
  const Vec3 place = ground - Along(yaw_) * distance_ + Vec3{0, height, 0};
  const float ahead = std::min(lookAheadPerSpeed * forward, maxLookAhead);
  const Vec3 look = ground + Along(heading) * ahead + Vec3{0, lookHeight, 0};
  Transform& me = transform();
  me.SetPosition(place);
  me.SetRotation(Quat::LookRotation(look - place));
}

void FollowCamera::Fields(FieldVisitor& v) const {
  v.Field("target", target);
  v.Field("distance", distance_);
}

}  // namespace pg

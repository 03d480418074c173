/*
 * Carries an object's state between clients: the view passes one stream to its observers, and the
 * transform either writes its pose and speed or reads them as a target that Update eases towards.
 * Writing and reading must keep the same order: position, rotation, speed.
 */
#include "platform/network_view.h"

#include <cmath>

#include "platform/runtime.h"
#include "platform/vehicle.h"

namespace pg {

void NetworkView::OnStateStream(StateStream& stream) {
  for (StateObserver* o : observed) o->OnStateStream(stream);
}

void NetworkView::Fields(FieldVisitor& v) const {
  v.Field("id", static_cast<int>(id));
  v.Field("isMine", isMine);
  v.Field("owner", owner);
}

void NetworkTransform::OnStateStream(StateStream& stream) {
  Transform& t = transform();
  auto* drive = gameObject().GetComponent<DriveController>();
  if (stream.IsWriting()) {
    const Vec3 p = t.position();
    const Quat r = t.rotation();
    stream.WriteVector({p.x, p.y, p.z});
    stream.WriteRotation({r.x, r.y, r.z, r.w});
    stream.WriteTenths(drive ? drive->speed : 0.0f);  // km/h, to 0.1 km/h
    return;
  }
  NetVector p;
  NetRotation r;
  float speed = 0;
  // Everything is read and checked before target_ changes, so a short message leaves the last
  // target in place.
  if (!stream.ReadVector(p) || !stream.ReadRotation(r) || !stream.ReadFloat(speed)) return;
  if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z) || !std::isfinite(r.w)) return;
  target_ = {p.x, p.y, p.z};
  targetRotation_ = {r.x, r.y, r.z, r.w};
  // The first pose is applied at once, so the object doesn't glide in from where it was created.
  if (!hasTarget_) {
    t.SetPosition(target_);
    t.SetRotation(targetRotation_);
  }
  hasTarget_ = true;
  if (drive && std::isfinite(speed)) drive->speed = speed;
}

void NetworkTransform::Update() {
  if (!hasTarget_) return;
  Transform& t = transform();
  // The exponential makes the easing independent of frame rate: at followRate 12 and 1/60 s, a is
  // 1 - exp(-0.2), about 0.18 of the remaining way.
  const float a = 1.0f - std::exp(-followRate * runtime().deltaTime());
  t.SetPosition(Lerp(t.position(), target_, a));
  t.SetRotation(Slerp(t.rotation(), targetRotation_, a));
}

}  // namespace pg

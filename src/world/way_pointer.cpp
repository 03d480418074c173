/*
 * Places a needle and a distance label in front of the camera each frame, turned toward the
 * station. LateUpdate measures the way from the truck but the angle from the camera's view, and
 * hides both objects when something it needs is absent or the truck has arrived.
 */
#include "world/way_pointer.h"

#include <cmath>
#include <string>

#include "platform/follow_camera.h"
#include "platform/render.h"
#include "platform/runtime.h"
#include "platform/ui.h"
#include "platform/vehicle.h"

namespace pg {

// Calls SetActive only on a change; either object may be null.
void WayPointer::Show(bool shown) {
  if (arrow && arrow->activeSelf() != shown) arrow->SetActive(shown);
  if (label && label->gameObject().activeSelf() != shown) label->gameObject().SetActive(shown);
}

void WayPointer::LateUpdate() {
  VehiclePackage& pkg = VehiclePackage::Of(runtime());
  const DriveController* truck = pkg.playerVehicle();
  const FollowCamera* camera = pkg.camera;
  if (!station || !truck || !camera || !camera->gameObject().activeInHierarchy()) {
    Show(false);
    return;
  }
  const Vec3 at = truck->transform().position();
  const Vec3 goal = station->position();
  // Height is left out, so distance and bearing are measured on the ground plane.
  const Vec3 way{goal.x - at.x, 0, goal.z - at.z};
  distance = way.Length();
  const Transform& view = camera->transform();
  const Vec3 look = view.rotation() * Vec3{0, 0, 1};
  const float viewYaw = std::atan2(look.x, look.z);
  // Closer than 1 mm there is no direction to take. The loops below bring the difference into
  // (-180, 180] degrees: 170 minus -170 is 340, which becomes -20.
  float b = distance > 1e-3f ? std::atan2(way.x, way.z) - viewYaw : 0;
  while (b > kPi) b -= 2 * kPi;
  while (b <= -kPi) b += 2 * kPi;
  bearing = b * 180 / kPi;
  if (distance <= arrivedWithin) {
    Show(false);
    return;
  }
  Show(true);

  // In the view's frame (+x its left, +y up, +z ahead), a little way in front of the lens.
  const auto* lens = camera->gameObject().GetComponent<Camera>();
  // Dividing by 360 halves the angle while turning it into radians: 60 degrees at 2 m gives 2 ×
  // tan 30°, about 1.15 m.
  const float halfHigh = viewDistance * std::tan((lens ? lens->fieldOfView : 60) * kPi / 360);
  const Vec3 place{screenLeft * halfHigh * aspect, screenUp * halfHigh, viewDistance};
  transform().SetPosition(view.position() + view.rotation() * place);
  // Facing the player, turned from straight up toward the side the station lies on.
  transform().SetRotation(view.rotation() * Quat::AngleAxis(bearing, {0, 0, -1}));
  // The label sits below the needle by 0.22 of the half height, about 0.25 m in that example.
  if (label) {
    label->gameObject().transform().SetPosition(view.position() +
                                                view.rotation() * (place - Vec3{0, 0.22f * halfHigh, 0}));
    label->text = "Posto " + std::to_string(static_cast<int>(std::lround(distance))) + " m";
  }
}

void WayPointer::Fields(FieldVisitor& v) const {
  v.Field("station", station);
  v.Field("arrow", arrow);
  v.Field("bearing", bearing);
  v.Field("distance", distance);
}

}  // namespace pg

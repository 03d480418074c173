#include "customisation/ride_height.h"

#include <algorithm>
#include <cmath>

#include "platform/mesh.h"
#include "platform/render.h"
#include "platform/resources.h"
#include "platform/runtime.h"
#include "platform/vehicle.h"

namespace pg {

float RideHeight::DropFor(float height, float radius) const {
  const float asked = dropPerMetre * height;
  // How far the body may come down before a tyre reaches into its arch, or its lowest part the
  // ground (the axles stand at the tyre's radius above the ground).
  const float toArch = archTop - radius - keepClear;
  const float toGround = radius + lowest - keepClear;
  const float stop = std::max(0.0f, std::min(toArch, toGround));
  return std::max(asked, -stop);
}

float RideHeight::ModelRadius(const Transform& model) {
  const auto* r = model.gameObject().GetComponent<Renderer>();
  if (!r) return tyreRadiusPerScale;
  for (const auto& [name, radius] : modelRadii_)
    if (name == r->mesh) return radius;
  // The tyre's outline as modelled: the furthest point from the axle (tread blocks included).
  float radius = tyreRadiusPerScale;
  if (const Mesh* m = runtime().resources().FindMesh(r->mesh)) {
    radius = 0;
    for (const MeshVertex& v : m->vertices)
      radius = std::max(radius, std::sqrt(v.position.y * v.position.y + v.position.z * v.position.z));
  }
  modelRadii_.emplace_back(r->mesh, radius);
  return radius;
}

void RideHeight::LateUpdate() {
  // The tyre shown: the first active model under the first rim, scaled by the rim and by itself.
  float radius = stockRadius;
  if (!rims.empty() && rims.front()) {
    const Transform& rim = *rims.front();
    for (const Transform* model : rim.children()) {
      if (!model->gameObject().activeSelf()) continue;
      radius = ModelRadius(*model) * rim.localScale.y * model->localScale.y;
      break;
    }
  }
  tyreRadius = radius;
  const float height = chassis ? chassis->localPosition.y : 0;
  drop = DropFor(height, radius);
  if (body) {
    const Vec3 place{0, radius + drop - height, 0};
    if (body->localPosition != place) body->localPosition = place;
  }
  // The physics places a simulated truck's wheels; the garage's trucks and the trucks of other
  // players stand theirs here.
  if (!drive || !drive->simulate)
    for (Transform* w : wheels)
      if (w && w->localPosition.y != radius) w->localPosition = {w->localPosition.x, radius, w->localPosition.z};
  if (drive) drive->wheelVisualLift = radius - drive->params.wheelRadius;
}

void RideHeight::Fields(FieldVisitor& v) const {
  v.Field("chassis", chassis);
  v.Field("body", body);
  v.Field("tyreRadius", tyreRadius);
  v.Field("drop", drop);
}

}  // namespace pg

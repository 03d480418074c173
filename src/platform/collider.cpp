/*
 * Computes the axis-aligned world box of a collider that may be rotated, by transforming its eight
 * corners and keeping the extremes on each axis.
 */
#include "platform/collider.h"

#include <algorithm>

namespace pg {

void BoxCollider::WorldBounds(Vec3& min, Vec3& max) const {
  const Transform& t = transform();
  const Vec3 h = size * 0.5f;
  bool first = true;
  for (int i = 0; i < 8; ++i) {
    // Bits 0, 1 and 2 of i pick the sign on x, y and z: i = 5 is +x, -y, +z.
    Vec3 corner{center.x + ((i & 1) ? h.x : -h.x), center.y + ((i & 2) ? h.y : -h.y),
                center.z + ((i & 4) ? h.z : -h.z)};
    Vec3 w = t.TransformPoint(corner);
    if (first) {
      min = max = w;
      first = false;
    } else {
      min = {std::min(min.x, w.x), std::min(min.y, w.y), std::min(min.z, w.z)};
      max = {std::max(max.x, w.x), std::max(max.y, w.y), std::max(max.z, w.z)};
    }
  }
}

void BoxCollider::Fields(FieldVisitor& v) const {
  v.Field("isTrigger", isTrigger);
  v.Field("size", size);
}

}  // namespace pg

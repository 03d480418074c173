#pragma once
// Box colliders and trigger volumes. A trigger volume reports every collider that enters it; the
// entries found during a physics step are handed out after the step, so no handler re-enters it.
#include "platform/object.h"

namespace pg {

class BoxCollider final : public Component {
 public:
  BoxCollider() = default;
  BoxCollider(Vec3 center, Vec3 size, bool isTrigger) : center(center), size(size), isTrigger(isTrigger) {}
  Vec3 center = {};
  Vec3 size = {1, 1, 1};
  bool isTrigger = false;
  bool enabled = true;

  // The world-space axis-aligned box around the collider.
  void WorldBounds(Vec3& min, Vec3& max) const;
  const char* ClassName() const override { return "BoxCollider"; }
  void Fields(FieldVisitor& v) const override;
};

}  // namespace pg

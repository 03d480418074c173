#pragma once
// NameTagPlace: where a truck's name tag stands on the truck. On everyone else's truck it rides over
// the cab, where the player sees who drives it. On the player's own truck it rides low on the
// tailgate: the follow camera looks over the cab at the road ahead, and a tag over the cab would sit
// in the middle of the view; on the tailgate it stays in the lower part of the view, on the truck.
#include "platform/behaviour.h"

namespace pg {

class NameTagPlace final : public Behaviour {
 public:
  Vec3 overCab;     // in the truck's frame
  Vec3 onTailgate;  // in the truck's frame, for the player's own truck

  void LateUpdate() override;
  const char* ClassName() const override { return "NameTagPlace"; }
  void Fields(FieldVisitor& v) const override;
};

}  // namespace pg

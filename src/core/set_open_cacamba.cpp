/*
 * Plays a truck bed's open or close clip in two halves: SetAnimation stores the code and schedules
 * AnimationDelayed, which plays the clip. The name given to Invoke is also listed in operations(),
 * so the two are changed together.
 */
#include "core/set_open_cacamba.h"

#include "platform/animation.h"

namespace pg {

void SetOpenCacamba::Start() { anim = gameObject().GetComponent<Animation>(); }

void SetOpenCacamba::SetAnimation(int ant) {
  aninIndex = ant;
  Invoke("AnimationDelayed", 0.2f);
}

void SetOpenCacamba::AnimationDelayed() {
  // A request made before the truck's first frame still finds its animation player.
  if (!anim) anim = gameObject().GetComponent<Animation>();
  // Without an Animation component the request is dropped.
  if (!anim) return;
  if (aninIndex == 2) anim->Play("close");
  else if (aninIndex == 1) anim->Play("open");
}

std::span<const Operation> SetOpenCacamba::operations() const {
  static const Operations table = {Op("SetAnimation", &SetOpenCacamba::SetAnimation),
                                   Op("AnimationDelayed", &SetOpenCacamba::AnimationDelayed)};
  return table;
}

void SetOpenCacamba::Fields(FieldVisitor& v) const {
  v.Field("anim", anim);
  v.Field("aninIndex", aninIndex);
}

}  // namespace pg

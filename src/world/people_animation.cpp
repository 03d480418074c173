/*
 * Picks a person's animation in a chain that Start begins and UpdateAnimation keeps going by
 * scheduling itself after each choice.
 */
#include "world/people_animation.h"

#include "core/game_controller.h"
#include "platform/animation.h"
#include "platform/runtime.h"

namespace pg {

void PeopleAnimation::Start() {
  anim = gameObject().GetComponent<Animation>();
  // Only grows the list, so the five writes below stay in range even if it was set shorter.
  if (animationName.size() < 5) animationName.resize(5);
  animationName[0] = "idle1";
  animationName[1] = "idle2";
  animationName[2] = "talk1";
  animationName[3] = "talk2";
  animationName[4] = "dance";
  UpdateAnimation();
}

void PeopleAnimation::UpdateAnimation() {
  // Read only here, so music that starts just after a calm choice is answered up to 14 s later.
  const bool music = GameController::Instance && GameController::Instance->isPlayingSong;
  if (music) {
    if (anim) anim->Play(animationName[4]);
    Invoke("UpdateAnimation", 22.0f);
  } else {
    const int calm = runtime().random().Range(0, 4);
    // Without an Animation nothing plays, but the chain goes on.
    if (anim) anim->Play(animationName[static_cast<size_t>(calm)]);
    Invoke("UpdateAnimation", 14.0f);
  }
}

std::span<const Operation> PeopleAnimation::operations() const {
  static const Operations table = {Op("UpdateAnimation", &PeopleAnimation::UpdateAnimation, false)};
  return table;
}

void PeopleAnimation::Fields(FieldVisitor& v) const {
  v.Field("anim", anim);
  v.Field("animationName", animationName);
}

}  // namespace pg

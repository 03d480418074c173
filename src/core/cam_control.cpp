/*
 * Plays the garage camera's moves by number: Awake publishes the instance that
 * GameController::BackMainMenu calls, and SetAnimation turns a code into a state name for the
 * object's Animation.
 */
#include "core/cam_control.h"

#include "platform/animation.h"

namespace pg {

CamControl* CamControl::Instance = nullptr;

void CamControl::Awake() { Instance = this; }

void CamControl::Start() { anim = gameObject().GetComponent<Animation>(); }

void CamControl::SetAnimation(int ant) {
  static constexpr const char* kStates[] = {"mainToSound", "soundToMain", "mainToWheel", "WheelToMain",
                                            "mainToMotor", "motorToMain", "mainToDoor",  "doorToMain"};
  // Codes start at 1 and the table at 0, so code 2 plays "soundToMain"; this check keeps the index
  // inside the eight names.
  if (ant < 1 || ant > 8) return;
  // A move asked for before the camera's first frame still plays.
  if (!anim) anim = gameObject().GetComponent<Animation>();
  if (anim) anim->Play(kStates[ant - 1]);
}

std::span<const Operation> CamControl::operations() const {
  static const Operations table = {Op("SetAnimation", &CamControl::SetAnimation)};
  return table;
}

void CamControl::Fields(FieldVisitor& v) const { v.Field("anim", anim); }

}  // namespace pg

#pragma once
// SetOpenCacamba: opens or closes a garage truck's bed when its sound system changes, 0.2 s after
// the request. The delayed half reads the code when it runs, so of several requests within 0.2 s
// every delayed call plays the last one.
#include "platform/behaviour.h"

namespace pg {

class Animation;

class SetOpenCacamba final : public Behaviour {
 public:
  Animation* anim = nullptr;
  int aninIndex = 0;

  void Start() override;
  // 1 opens the bed, 2 closes it, 0.2 s from now; other codes play nothing.
  void SetAnimation(int ant);
  void AnimationDelayed();

  std::span<const Operation> operations() const override;
  const char* ClassName() const override { return "SetOpenCacamba"; }
  void Fields(FieldVisitor& v) const override;
};

}  // namespace pg

#pragma once
// SetCacambaGamePlay: on the bed of a spawned truck, opens it ("Open") when the truck carries a
// speaker box (sound option 1 or more) and closes it ("Close") otherwise, 2.1 s after each
// activation: after the owner's PlayerProperties are filled (0.2 s).
#include "platform/behaviour.h"

namespace pg {

class Animation;

class SetCacambaGamePlay final : public Behaviour {
 public:
  Animation* anim = nullptr;

  void Start() override;
  void OnEnable() override;
  void CacambaRotation();

  std::span<const Operation> operations() const override;
  const char* ClassName() const override { return "SetCacambaGamePlay"; }
  void Fields(FieldVisitor& v) const override;
};

}  // namespace pg

#pragma once
// SetSom (the spawned truck's speaker box): shows the truck's sound-system option 2 s after each
// activation, from its PlayerProperties. SomOPT lists the options in the garage truck's order;
// option 0 has no box. (GameController::SetSom is the garage's re-apply; this is the road's.)
#include <vector>

#include "platform/behaviour.h"

namespace pg {

class SetSom final : public Behaviour {
 public:
  std::vector<GameObject*> SomOPT;

  void OnEnable() override;
  void SetSomOpt();

  std::span<const Operation> operations() const override;
  const char* ClassName() const override { return "SetSom"; }
  void Fields(FieldVisitor& v) const override;
};

}  // namespace pg

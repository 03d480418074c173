#pragma once
// SetWheels: shows the truck's wheel model and rim scale on a spawned truck, 2 s after each
// activation, from its PlayerProperties. The arrays hold the six models at each wheel position, in
// the garage's model order.
#include <vector>

#include "platform/behaviour.h"

namespace pg {

class SetWheels final : public Behaviour {
 public:
  std::vector<GameObject*> FR, FL, RR, RL;

  void OnEnable() override;
  void SetWheel();

  std::span<const Operation> operations() const override;
  const char* ClassName() const override { return "SetWheels"; }
  void Fields(FieldVisitor& v) const override;
};

}  // namespace pg

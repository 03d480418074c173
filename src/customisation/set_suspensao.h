#pragma once
// SetSuspensao: sets a spawned truck's chassis to its suspension height, 2 s after each activation,
// from its PlayerProperties.
#include "platform/behaviour.h"

namespace pg {

class SetSuspensao final : public Behaviour {
 public:
  Transform* Chassi = nullptr;

  void OnEnable() override;
  void SetSuspAltura();

  std::span<const Operation> operations() const override;
  const char* ClassName() const override { return "SetSuspensao"; }
  void Fields(FieldVisitor& v) const override;
};

}  // namespace pg

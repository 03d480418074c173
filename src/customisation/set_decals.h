#pragma once
// SetDecals: on a decal surface of a spawned truck, puts the truck's decal design 2 s after each
// activation, from its PlayerProperties. Designs are the materials "Adesivo0" + number.
#include "platform/behaviour.h"

namespace pg {

class Renderer;

class SetDecals final : public Behaviour {
 public:
  Renderer* rend = nullptr;

  void Start() override;
  void OnEnable() override;
  void ApplyAdesivo();

  std::span<const Operation> operations() const override;
  const char* ClassName() const override { return "SetDecals"; }
  void Fields(FieldVisitor& v) const override;
};

}  // namespace pg

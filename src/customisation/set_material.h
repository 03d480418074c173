#pragma once
// SetMaterial: on a renderer of a spawned truck, puts the truck's set of shared paint materials
// (chosen by its network material id) at the positions `optMaterialIndex` of the material list and
// colours them from the truck's PlayerProperties, 2 s after each activation. The materials are
// shared: every renderer of that set shows the colour applied last.
#include <string>
#include <vector>

#include "platform/behaviour.h"

namespace pg {

class Renderer;

class SetMaterial final : public Behaviour {
 public:
  Renderer* rend = nullptr;
  std::vector<int> optMaterialIndex;
  std::string matNameChassi, matNameRodas, matNameVidros;
  bool lataria = false;
  bool rodas = false;
  bool vidros = false;

  void Start() override;
  void OnEnable() override;
  void ApplyCustomColor();

  std::span<const Operation> operations() const override;
  const char* ClassName() const override { return "SetMaterial"; }
  void Fields(FieldVisitor& v) const override;
};

}  // namespace pg

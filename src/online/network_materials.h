#pragma once
// NetworkMaterials: the network material id of a spawned truck, 0..3, which picks the set of shared
// paint materials its paint applier uses (0 the garage's own set), so that the trucks of one room
// wear their own paint. Each time the truck becomes active it asks GameController for the next
// free id.
#include "platform/behaviour.h"

namespace pg {

class NetworkMaterials final : public Behaviour {
 public:
  int idMaterial = 0;

  void OnEnable() override;
  void SetIDMaterial(int id);
  int GetID();

  std::span<const Operation> operations() const override;
  const char* ClassName() const override { return "NetworkMaterials"; }
  void Fields(FieldVisitor& v) const override;
};

}  // namespace pg

#pragma once
// PostoDeGasolina: the gas station's trigger volume. A truck (tagged "car") that drives in opens the
// refuelling panel; anything else is ignored.
#include "platform/behaviour.h"

namespace pg {

class PostoDeGasolina final : public Behaviour {
 public:
  void OnTriggerEnter(BoxCollider& other) override;
  const char* ClassName() const override { return "PostoDeGasolina"; }
};

}  // namespace pg

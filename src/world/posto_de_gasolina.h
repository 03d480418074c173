#pragma once
// PostoDeGasolina: the gas station's trigger volume. The player's own truck (tagged "car") that
// drives in opens the refuelling panel; other players' trucks and anything else are ignored.
#include "platform/behaviour.h"

namespace pg {

class PostoDeGasolina final : public Behaviour {
 public:
  void OnTriggerEnter(BoxCollider& other) override;
  const char* ClassName() const override { return "PostoDeGasolina"; }
};

}  // namespace pg

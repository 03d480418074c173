#include "customisation/set_wheels.h"

#include "online/player_properties.h"
#include "platform/log.h"

namespace pg {

void SetWheels::OnEnable() { Invoke("SetWheel", 2.0f); }

void SetWheels::SetWheel() {
  auto* props = transform().root().gameObject().GetComponent<PlayerProperties>();
  if (!props) return;
  int model = props->wheelOption;
  const float w = props->wheelSize;
  // Another client's value (or a damaged save) may name a model the truck does not have.
  if (model < 0 || model >= static_cast<int>(FR.size())) {
    Log("SetWheels: modelo " + Str(model) + " fora dos modelos de roda; mostrando o modelo 0");
    model = 0;
  }
  for (std::vector<GameObject*>* list : {&FR, &FL, &RR, &RL}) {
    for (GameObject* o : *list) o->SetActive(false);
    if (model >= static_cast<int>(list->size())) continue;
    GameObject* shown = (*list)[static_cast<size_t>(model)];
    shown->SetActive(true);
    // The spawned truck's wheels are scaled directly: width 100 on every truck.
    shown->transform().localScale = {100, w, w};
  }
}

std::span<const Operation> SetWheels::operations() const {
  static const Operations table = {Op("SetWheel", &SetWheels::SetWheel)};
  return table;
}

void SetWheels::Fields(FieldVisitor& v) const {
  v.Field("FR", FR);
  v.Field("FL", FL);
  v.Field("RR", RR);
  v.Field("RL", RL);
}

}  // namespace pg

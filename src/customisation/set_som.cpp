#include "customisation/set_som.h"

#include "online/player_properties.h"
#include "platform/log.h"

namespace pg {

void SetSom::OnEnable() { Invoke("SetSomOpt", 2.0f); }

void SetSom::SetSomOpt() {
  auto* props = transform().root().gameObject().GetComponent<PlayerProperties>();
  if (!props || SomOPT.empty()) return;
  int option = props->optSom;
  // Another client's value (or a damaged save) may name an option the truck does not have.
  if (option < 0 || option >= static_cast<int>(SomOPT.size())) {
    Log("SetSom: opcao " + Str(option) + " fora das opções de som; mostrando a opção 0");
    option = 0;
  }
  for (GameObject* o : SomOPT) o->SetActive(false);
  SomOPT[static_cast<size_t>(option)]->SetActive(true);
}

std::span<const Operation> SetSom::operations() const {
  static const Operations table = {Op("SetSomOpt", &SetSom::SetSomOpt)};
  return table;
}

void SetSom::Fields(FieldVisitor& v) const { v.Field("SomOPT", SomOPT); }

}  // namespace pg

#include "customisation/set_suspensao.h"

#include "online/player_properties.h"

namespace pg {

void SetSuspensao::OnEnable() { Invoke("SetSuspAltura", 2.0f); }

void SetSuspensao::SetSuspAltura() {
  auto* props = transform().root().gameObject().GetComponent<PlayerProperties>();
  if (!props || !Chassi) return;
  // The height is the chassis' local y; x and z are always 0.
  Chassi->localPosition = {0, props->alturaSusp, 0};
}

std::span<const Operation> SetSuspensao::operations() const {
  static const Operations table = {Op("SetSuspAltura", &SetSuspensao::SetSuspAltura)};
  return table;
}

void SetSuspensao::Fields(FieldVisitor& v) const { v.Field("Chassi", Chassi); }

}  // namespace pg

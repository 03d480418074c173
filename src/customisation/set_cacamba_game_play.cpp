/*
 * Each enable schedules CacambaRotation by name, and that call plays one of two clips on this
 * object's Animation, chosen by optSom in the root object's PlayerProperties.
 */
#include "customisation/set_cacamba_game_play.h"

#include "online/player_properties.h"
#include "platform/animation.h"

namespace pg {

void SetCacambaGamePlay::Start() { anim = gameObject().GetComponent<Animation>(); }

void SetCacambaGamePlay::OnEnable() { Invoke("CacambaRotation", 2.1f); }

void SetCacambaGamePlay::CacambaRotation() {
  auto* props = transform().root().gameObject().GetComponent<PlayerProperties>();
  // Looks again when anim is still unset, so the call does not depend on Start having found it.
  if (!anim) anim = gameObject().GetComponent<Animation>();
  if (!props || !anim) return;
  anim->Play(props->optSom >= 1 ? "Open" : "Close");
}

std::span<const Operation> SetCacambaGamePlay::operations() const {
  static const Operations table = {Op("CacambaRotation", &SetCacambaGamePlay::CacambaRotation)};
  return table;
}

void SetCacambaGamePlay::Fields(FieldVisitor& v) const { v.Field("anim", anim); }

}  // namespace pg

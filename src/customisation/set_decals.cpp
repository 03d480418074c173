/*
 * Gives this object's renderer a decal material chosen by number: each enable schedules
 * ApplyAdesivo, which reads adesiveID from the root object's PlayerProperties and turns it into a
 * material name.
 */
#include "customisation/set_decals.h"

#include <string>

#include "online/player_properties.h"
#include "platform/log.h"
#include "platform/render.h"
#include "platform/runtime.h"

namespace pg {

void SetDecals::Start() {
  rend = gameObject().GetComponent<Renderer>();
  if (rend) rend->enabled = true;
}

void SetDecals::OnEnable() { Invoke("ApplyAdesivo", 2.0f); }

void SetDecals::ApplyAdesivo() {
  auto* props = transform().root().gameObject().GetComponent<PlayerProperties>();
  if (!rend) rend = gameObject().GetComponent<Renderer>();
  if (!props || !rend) return;
  Resources& res = runtime().resources();
  // The prefix already ends in a zero and the number is not padded: 3 gives "Adesivo03" and 12
  // gives "Adesivo012".
  std::string name = "Adesivo0" + std::to_string(props->adesiveID);
  // Another client's value (or a damaged save) may name a design there is no material for.
  if (!res.FindMaterial(name)) {
    Log("SetDecals: adesivo " + Str(props->adesiveID) + " sem material; mostrando o adesivo 0");
    name = "Adesivo00";
  }
  // By now the name is either one that FindMaterial found or the fallback design.
  rend->SetSharedMaterial(&res.GetMaterial(name));
}

std::span<const Operation> SetDecals::operations() const {
  static const Operations table = {Op("ApplyAdesivo", &SetDecals::ApplyAdesivo)};
  return table;
}

void SetDecals::Fields(FieldVisitor& v) const { v.Field("rend", rend); }

}  // namespace pg

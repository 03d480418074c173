/*
 * Enabling the truck hands it to GameController, whose addPlayerToList calls back SetIDMaterial
 * with the entry it gave.
 */
#include "online/network_materials.h"

#include "core/game_controller.h"
#include "platform/log.h"

namespace pg {

void NetworkMaterials::OnEnable() {
  // With no controller, or once four entries are given out and all still hold live trucks,
  // idMaterial keeps its value.
  if (GameController::Instance) GameController::Instance->addPlayerToList(&gameObject());
}

void NetworkMaterials::SetIDMaterial(int id) {
  idMaterial = id;
  Log("My ID:" + Str(id));
}

int NetworkMaterials::GetID() { return idMaterial; }

std::span<const Operation> NetworkMaterials::operations() const {
  static const Operations table = {Op("SetIDMaterial", &NetworkMaterials::SetIDMaterial),
                                   Op("GetID", &NetworkMaterials::GetID)};
  return table;
}

void NetworkMaterials::Fields(FieldVisitor& v) const { v.Field("idMaterial", idMaterial); }

}  // namespace pg

#include "world/posto_de_gasolina.h"

#include "core/game_controller.h"
#include "platform/collider.h"

namespace pg {

void PostoDeGasolina::OnTriggerEnter(BoxCollider& other) {
  GameObject& entering = other.gameObject();
  if (entering.tag != "car") return;
  // The panel is the local player's: another player's truck (online) drives through the station.
  GameController* gc = GameController::Instance;
  if (!gc || &entering.transform().root().gameObject() != gc->myCar) return;
  gc->AbastecerCarro();
}

}  // namespace pg

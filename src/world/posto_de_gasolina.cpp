#include "world/posto_de_gasolina.h"

#include "core/game_controller.h"
#include "platform/collider.h"

namespace pg {

void PostoDeGasolina::OnTriggerEnter(BoxCollider& other) {
  if (other.gameObject().tag == "car") GameController::Instance->AbastecerCarro();
}

}  // namespace pg

// Re-apply operations whose panels have not landed yet. Start-up and truck selection already
// schedule them at their moments; each one gets its work with its panel (suspension, sound
// system, engine upgrades, decals).
#include "core/game_controller.h"

namespace pg {

void GameController::SetSuspension() {}
void GameController::SetSom() {}
void GameController::SetMotor() {}
void GameController::SetAdesivos() {}

}  // namespace pg

// Which announced vehicle is the player's: the local online truck carries `nameCar`, the local
// offline truck is the instance of the current truck's offline template. Other players' trucks keep
// the instance name of their template and are only listed; and whatever another player
// instantiated is never the player's, whatever its name (its network identity says who owns it).
#include "core/game_controller.h"
#include "platform/log.h"
#include "platform/network_view.h"
#include "platform/runtime.h"
#include "platform/vehicle.h"

namespace pg {

void GameController::ChoosePlayerVehicle(DriveController& vehicle) {
  VehiclePackage& pkg = VehiclePackage::Of(runtime());
  if (const auto* identity = vehicle.gameObject().GetComponent<NetworkView>(); identity && !identity->isMine) return;
  const std::string& name = vehicle.gameObject().name;
  if (name == Instance->nameCar) {
    Log(name);
    pkg.SetPlayerVehicle(&vehicle);
  }
  if (name == Instance->carModel + "OFF(Clone)") {
    Log(name);
    pkg.SetPlayerVehicle(&vehicle);
  }
}

}  // namespace pg

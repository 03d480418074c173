// Paint: restoring the saved body, wheel and window colours of the selected truck into the shared
// materials of the garage trucks.
#include <string>

#include "core/colour_keys.h"
#include "core/game_controller.h"
#include "core/stock_look.h"
#include "platform/log.h"
#include "platform/resources.h"
#include "platform/runtime.h"
#include "platform/settings.h"

namespace pg {

// Loads the saved channels into the colour fields, then paints the garage materials from those
// fields. An empty model name changes nothing. A non-empty name that TruckWord has no word for
// skips the reading, so the materials are painted from whatever the fields already hold.
void GameController::SetColorStart() {
  Log("aplicando cores ao : " + carModel);
  if (carModel.empty()) return;
  if (const char* truck = TruckWord(carModel)) {
    Settings& s = runtime().settings();
    auto read = [&](const char* part, const char* channel) { return s.GetFloat(ColourKey(truck, part, channel)); };
    R_chassi = read("BODY", "R");
    G_chassi = read("BODY", "G");
    B_chassi = read("BODY", "B");
    R_rodas = read("RODAS", "R");
    G_rodas = read("RODAS", "G");
    B_rodas = read("RODAS", "B");
    R_vidros = read("VIDROS", "R");
    G_vidros = read("VIDROS", "G");
    B_vidros = read("VIDROS", "B");
    A_vidros = read("VIDROS", "A");
  }
  // A part counts as never painted only when every channel is 0: it gets the truck's stock look.
  chassiMaterialCars->color = ShownBody(R_chassi, G_chassi, B_chassi);
  // Windows take alpha as a fourth channel: 0, 0, 0 with an alpha of 0.5 counts as painted, not as
  // stock.
  vidrosMaterialCars->color = ShownWindows(R_vidros, G_vidros, B_vidros, A_vidros);
  rodasMaterialCars->color = ShownWheels(R_rodas, G_rodas, B_rodas);
}

}  // namespace pg

namespace pg {

void GameController::PainelPintura() {
  // A false answer from the gate leaves the screen as it is.
  if (!UnlockGate(3)) return;
  OpenPanel(painelPintura);
}

}  // namespace pg

namespace pg {

// Switches between the paint screens. Options 1 to 3 open one sub-panel in place of painelPintura,
// 4 comes back from them, and 0 returns to the main menu and closes the other garage panels listed
// as well. Another value changes nothing.
void GameController::OptPintura(int opt) {
  auto show = [](std::initializer_list<GameObject*> objects) {
    for (GameObject* o : objects) o->SetActive(true);
  };
  auto hide = [](std::initializer_list<GameObject*> objects) {
    for (GameObject* o : objects) o->SetActive(false);
  };
  switch (opt) {
    case 0:
      show({mainMenu, menuGameStart});
      hide({painelPintura, pinturaLataria, pinturaRodas, pinturaPC, painelCarros, painelSuspensao, painelRodas,
            painelDeSom});
      break;
    case 1:
      show({pinturaLataria});
      hide({painelPintura, pinturaRodas, pinturaPC});
      break;
    case 2:
      show({pinturaRodas});
      hide({painelPintura, pinturaLataria, pinturaPC});
      break;
    case 3:
      show({pinturaPC});
      hide({painelPintura, pinturaLataria, pinturaRodas});
      break;
    case 4:
      show({painelPintura});
      hide({mainMenu, menuGameStart, pinturaLataria, pinturaRodas, pinturaPC});
      break;
    default: break;
  }
}

}  // namespace pg

// Car selection: the dealership panel steps through the three garage trucks. The buttons' flags
// follow the index before the step, so a button greys out one press late; a step that leaves an
// end re-applies the new truck's customisation twice (once inside the nested SelectCar(0)).
#include "core/game_controller.h"
#include "platform/ui.h"

namespace pg {

void GameController::PainelCarros() {
  if (!UnlockGate(0)) return;
  OpenPanel(painelCarros);
}

void GameController::SelectCar(int carSelection) {
  auto showTruck = [this] {
    for (GameObject* car : carrosDisponiveis) car->SetActive(false);
    GameObject* car = carrosDisponiveis[static_cast<size_t>(carIndex)];
    car->SetActive(true);
    myCar = car;
    carModel = car->transform().name();
  };
  auto reapply = [this] {
    OptSuspensao(0);
    SetColorStart();
    SetWheel();
    SetSom();
    SetMotor();
    OptAdesivos(10);
  };
  // Callers step by one between 0 and 2; a step that would leave the list changes nothing.
  const int last = static_cast<int>(carrosDisponiveis.size()) - 1;
  if (carIndex + carSelection < 0 || carIndex + carSelection > last) carSelection = 0;

  if (carIndex == 0) {
    BTNMenosCarros->interactable = false;
    BTNMaisCarros->interactable = true;
    if (carSelection <= 0) return;
    carIndex += carSelection;
    BTNMenosCarros->interactable = true;
    showTruck();
    SelectCar(0);
    reapply();
  } else if (carIndex == 1) {
    BTNMenosCarros->interactable = true;
    BTNMaisCarros->interactable = true;
    carIndex += carSelection;
    showTruck();
    reapply();
  } else if (carIndex == 2) {
    BTNMenosCarros->interactable = true;
    BTNMaisCarros->interactable = false;
    if (carSelection >= 0) return;
    carIndex += carSelection;
    BTNMaisCarros->interactable = true;
    showTruck();
    SelectCar(0);
    reapply();
  }
}

}  // namespace pg

// Engine upgrades: motor, turbo (with the exhaust flame) and nitro, installed for good per truck.
// The five engine values always describe the truck selected in the garage; a drive copies them.
#include "core/cam_control.h"
#include "core/game_controller.h"
#include "platform/log.h"
#include "platform/runtime.h"
#include "platform/settings.h"
#include "platform/ui.h"

namespace pg {

namespace {
// The flag and key of one upgrade kind on each truck.
struct Install {
  // These are pointers to members: they name a field of GameController and reach its value only
  // through a controller, as in this->*kind.saveiro. One install function can therefore serve all
  // three upgrade kinds.
  int GameController::*saveiro;
  int GameController::*amarok;
  int GameController::*hilux;
  const char* keySaveiro;
  const char* keyAmarok;
  const char* keyHilux;
};
// The values follow the field order of Install, flags first and then keys, each as Saveiro,
// Amarok, Hilux. Two swapped entries of the same type would still compile.
constexpr Install kMotor{&GameController::motorSaveiro, &GameController::motorAmarok, &GameController::motorHilux,
                         "MOTORSAVEIRO", "MOTORAMAROK", "MOTORHILUX"};
constexpr Install kTurbo{&GameController::turboSaveiro, &GameController::turboAmarok, &GameController::turboHilux,
                         "TURBOSAVEIRO", "TURBOAMAROK", "TURBOHILUX"};
constexpr Install kNitro{&GameController::nosSaveiro, &GameController::nosAmarok, &GameController::nosHilux,
                         "NOSSAVEIRO", "NOSAMAROK", "NOSHILUX"};
}  // namespace

// Opens without an UnlockGate check, unlike the decal panel; each upgrade has its own gate in
// OptMotor.
void GameController::PainelMotor() {
  OpenPanel(painelMotor);
  CamControl::Instance->SetAnimation(5);
}

// Does two jobs: a named part installs that upgrade on the selected truck, while an empty part
// recomputes the engine values and buttons from the installed flags. Any other text does nothing.
void GameController::OptMotor(std::string_view part) {
  auto install = [this](const Install& kind) {
    Settings& s = runtime().settings();
    if (carModel == "saveiro") {
      this->*kind.saveiro = 1;
      s.SetInt(kind.keySaveiro, 1);
    } else if (carModel == "amarok") {
      this->*kind.amarok = 1;
      s.SetInt(kind.keyAmarok, 1);
    } else if (carModel == "hilux") {
      this->*kind.hilux = 1;
      s.SetInt(kind.keyHilux, 1);
    }
    // The delayed refresh reads the flag set just above, so the flag has to be written before it
    // runs.
    Invoke("SetMotor", 0.2f);
    InstalledMessage();
  };

  if (part == "motor") {
    if (!UnlockGate(5)) return;
    // These figures hold until the refresh 0.2 s later, which sets the truck's own: a Saveiro
    // stays at 280 and 500, an Amarok or Hilux goes to 270 and 550.
    maxSpeed = 280;
    torque = 500;
    BTNMotorUpgrade->interactable = false;
    install(kMotor);
  } else if (part == "turbo") {
    if (!UnlockGate(6)) return;
    hasFlame = true;
    hasTurbo = true;
    BTNTurboUpgrade->interactable = false;
    install(kTurbo);
  } else if (part == "nitro") {
    if (!UnlockGate(7)) return;
    hasNOS = true;
    BTNNOSUpgrade->interactable = false;
    install(kNitro);
  } else if (part.empty()) {
    // All three buttons are freed first and then disabled again for what this truck has; otherwise
    // one disabled for the previously selected truck would stay so.
    BTNMotorUpgrade->interactable = true;
    BTNTurboUpgrade->interactable = true;
    BTNNOSUpgrade->interactable = true;
    int motor, turboFlag, nitroFlag;
    int fastSpeed, fastTorque;
    if (carModel == "saveiro") {
      Log("Entrou Loop Saveiro");
      motor = motorSaveiro, turboFlag = turboSaveiro, nitroFlag = nosSaveiro;
      fastSpeed = 280, fastTorque = 500;
    } else if (carModel == "amarok") {
      Log("Entrou Loop Amarok");
      motor = motorAmarok, turboFlag = turboAmarok, nitroFlag = nosAmarok;
      fastSpeed = 270, fastTorque = 550;
    } else if (carModel == "hilux") {
      Log("Entrou Loop HILUX");
      motor = motorHilux, turboFlag = turboHilux, nitroFlag = nosHilux;
      fastSpeed = 270, fastTorque = 550;
    } else {
      return;
    }
    if (motor == 1) {
      maxSpeed = fastSpeed;
      torque = fastTorque;
      BTNMotorUpgrade->interactable = false;
    } else {
      maxSpeed = 180;
      torque = 230;
    }
    hasTurbo = turboFlag == 1;
    // The flame has no saved flag of its own and follows the turbo.
    hasFlame = turboFlag == 1;
    hasNOS = nitroFlag == 1;
    if (turboFlag == 1) BTNTurboUpgrade->interactable = false;
    if (hasNOS) BTNNOSUpgrade->interactable = false;
  }
}

// The refresh without an argument, which Invoke calls by name after an install.
void GameController::SetMotor() { OptMotor(""); }

void GameController::InstalledMessage() { StartRoutine(InstalledMessageRoutine()); }

Routine GameController::InstalledMessageRoutine() {
  installedMSG->SetActive(true);
  co_await Wait{0.8f};
  installedMSG->SetActive(false);
}

}  // namespace pg

// The garage profile: loading it from the settings store when the controller is created, and the
// getters through which spawned trucks read it.
#include <string>

#include "core/colour_keys.h"
#include "core/game_controller.h"
#include "core/stock_look.h"
#include "platform/log.h"
#include "platform/runtime.h"
#include "platform/settings.h"

namespace pg {

// The corrections at the end change the members only and write nothing back to the store.
// carrosDisponiveis must be filled before this runs: with an empty list even a CURRENTCAR of 0
// counts as outside it.
void GameController::LoadProfile() {
  Settings& s = runtime().settings();
  currentCar = s.GetInt("CURRENTCAR");
  suspAltAmarok = s.GetFloat("SUSPAMAROK");
  suspAltSaveiro = s.GetFloat("SUSPSAVEIRO");
  suspAltHilux = s.GetFloat("SUSPHILUX");
  indexRodaSaveiro = s.GetInt("RODAMODELSAVEIRO");
  indexRodaAmarok = s.GetInt("RODAMODELAMAROK");
  indexRodaHilux = s.GetInt("RODAMODELHILUX");
  sizeWheelAmarok = s.GetFloat("AROAMAROK");
  sizeWheelSaveiro = s.GetFloat("AROSAVEIRO");
  sizeWheelHilux = s.GetFloat("AROHILUX");
  indexSaveiroSom = s.GetInt("SOMSAVEIRO");
  indexAmarokSom = s.GetInt("SOMAMAROK");
  indexHiluxSom = s.GetInt("SOMHILUX");
  indexAdesivoSaveiro = s.GetInt("ADESIVOSAVEIRO");
  indexAdesivoAmarok = s.GetInt("ADESIVOAMAROK");
  indexAdesivoHilux = s.GetInt("ADESIVOHILUX");
  motorAmarok = s.GetInt("MOTORAMAROK");
  motorSaveiro = s.GetInt("MOTORSAVEIRO");
  motorHilux = s.GetInt("MOTORHILUX");
  turboAmarok = s.GetInt("TURBOAMAROK");
  turboSaveiro = s.GetInt("TURBOSAVEIRO");
  turboHilux = s.GetInt("TURBOHILUX");
  nosAmarok = s.GetInt("NOSAMAROK");
  nosSaveiro = s.GetInt("NOSSAVEIRO");
  nosHilux = s.GetInt("NOSHILUX");
  myPlayerName = s.GetString("MYNAME");
  static constexpr const char* kUnlockKeys[] = {"unlock00", "unlock01", "unlock02", "unlock03", "unlock04",
                                                "unlock05", "unlock06", "unlock07", "unlock08"};
  // The loop below writes slots 0 to 8, so a shorter list is grown first; a longer one keeps its
  // length and its later slots.
  if (unlock.size() < 9) unlock.resize(9);
  for (size_t i = 0; i < 9; ++i) unlock[i] = s.GetInt(kUnlockKeys[i]);

  // A rim size never chosen reads 0: the truck's rims as built. The store keeps its 0.
  if (sizeWheelSaveiro == 0) sizeWheelSaveiro = 1;
  if (sizeWheelAmarok == 0) sizeWheelAmarok = 1;
  if (sizeWheelHilux == 0) sizeWheelHilux = 1;

  // Nothing in the game writes "CURRENTCAR"; a value outside the truck list (an edited or foreign
  // save) would show no truck at all, so it shows the first one.
  if (currentCar < 0 || currentCar >= static_cast<int>(carrosDisponiveis.size())) {
    Log("CURRENTCAR " + Str(currentCar) + " fora da lista de carros; mostrando o primeiro");
    currentCar = 0;
  }
}

std::string GameController::GetCarModel() { return carModel; }

// The caller names the truck, so this answers for any of the three, selected or not. Names match
// exactly, in lower case; any other name gives 0, the stock height.
float GameController::GetAlturaSuspensao(std::string_view car) {
  if (car == "saveiro") return suspAltSaveiro;
  if (car == "amarok") return suspAltAmarok;
  if (car == "hilux") return suspAltHilux;
  return 0.0f;
}

// The model counts from 0, so an unknown name gives the same answer as a truck with the first
// model chosen.
int GameController::GetWheel(std::string_view carName) {
  if (carName == "saveiro") return indexRodaSaveiro;
  if (carName == "amarok") return indexRodaAmarok;
  if (carName == "hilux") return indexRodaHilux;
  return 0;
}

// Turns the rim size into the scale for a spawned truck: a Saveiro at size 1.1 gets 1.1 * 89 =
// 97.9. It relies on LoadProfile having replaced a saved 0 by 1, since a size of 0 would give a
// scale of 0. An unknown name gets a plain 1, with no factor applied.
float GameController::GetSizeWheel(std::string_view carName) {
  if (carName == "saveiro") return sizeWheelSaveiro * RimFactor(carName);
  if (carName == "amarok") return sizeWheelAmarok * RimFactor(carName);
  if (carName == "hilux") return sizeWheelHilux * RimFactor(carName);
  return 1.0f;
}

int GameController::GetSom(std::string_view car) {
  if (car == "saveiro") return indexSaveiroSom;
  if (car == "amarok") return indexAmarokSom;
  if (car == "hilux") return indexHiluxSom;
  return 0;
}

// Takes no truck name, unlike the getters above: the answer follows carModel. OptAdesivos updates
// the same three members, so a design picked in the garage is returned here without another load.
int GameController::GetAdesivo() {
  if (carModel == "saveiro") return indexAdesivoSaveiro;
  if (carModel == "amarok") return indexAdesivoAmarok;
  if (carModel == "hilux") return indexAdesivoHilux;
  return 0;
}

// Reads the store on each call, so paint saved by ColorPickerTester is seen without reloading the
// profile. The channels come back as saved: a part never painted gives 0, 0, 0, and the stock
// colour from stock_look.h is not put in its place here.
Color GameController::GetColorChoosed(std::string_view partType) {
  Settings& s = runtime().settings();
  const char* truck = TruckWord(carModel);
  auto key = [&](const char* part, const char* channel) { return ColourKey(truck, part, channel); };
  if (partType == "Chassi") {
    Log("recebendo cores do chassi do : " + carModel);
    if (truck) {
      retR = s.GetFloat(key("BODY", "R"));
      retG = s.GetFloat(key("BODY", "G"));
      retB = s.GetFloat(key("BODY", "B"));
      // Body paint is saved without an alpha, so it is made opaque here; otherwise retA would
      // still hold the alpha of an earlier "Vidros" call.
      retA = 1;
    }
  } else if (partType == "Rodas") {
    Log("recebendo cores das rodas do : " + carModel);
    if (truck) {
      retR = s.GetFloat(key("RODAS", "R"));
      retG = s.GetFloat(key("RODAS", "G"));
      retB = s.GetFloat(key("RODAS", "B"));
      retA = 1;
    }
  } else if (partType == "Vidros") {
    Log("recebendo cores dos vidros do : " + carModel);
    if (truck) {
      retR = s.GetFloat(key("VIDROS", "R"));
      retG = s.GetFloat(key("VIDROS", "G"));
      retB = s.GetFloat(key("VIDROS", "B"));
      // The windows are the one part whose alpha is saved, so it is read like the other channels.
      retA = s.GetFloat(key("VIDROS", "A"));
    }
  }
  return {retR, retG, retB, retA};
}

}  // namespace pg

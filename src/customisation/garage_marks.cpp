/*
 * Keeps the garage's marks, labels and rim gauge in step with the selected truck's profile.
 * LateUpdate copies that truck's values from the GameController into a Selected and works out the
 * widgets from it afresh, so a change in the profile needs no notification. The controller is only
 * read, and widgets left null are skipped.
 */
#include "customisation/garage_marks.h"

#include <algorithm>
#include <cmath>

#include "core/game_controller.h"
#include "platform/ui.h"

namespace pg {

namespace {

// The selected truck's profile values that the garage marks.
struct Selected {
  bool known = false;
  int wheel = 0, som = 0, adesivo = 0;
  float rim = 1;
  bool motor = false, turbo = false, nitro = false;
  const char* name = "";
};

// For an unknown carModel the defaults come back with known false, which clears the choice marks,
// the lit images and the labels.
Selected Of(const GameController& g) {
  Selected s;
  auto fill = [&s](int wheel, float rim, int som, int adesivo, int motor, int turbo, int nos, const char* name) {
    // The braces follow the member order of Selected, where rim comes after adesivo, not the
    // parameter order.
    s = {true, wheel, som, adesivo, rim, motor == 1, turbo == 1, nos == 1, name};
  };
  if (g.carModel == "saveiro")
    fill(g.indexRodaSaveiro, g.sizeWheelSaveiro, g.indexSaveiroSom, g.indexAdesivoSaveiro, g.motorSaveiro,
         g.turboSaveiro, g.nosSaveiro, "Saveiro");
  else if (g.carModel == "amarok")
    fill(g.indexRodaAmarok, g.sizeWheelAmarok, g.indexAmarokSom, g.indexAdesivoAmarok, g.motorAmarok, g.turboAmarok,
         g.nosAmarok, "Amarok");
  else if (g.carModel == "hilux")
    fill(g.indexRodaHilux, g.sizeWheelHilux, g.indexHiluxSom, g.indexAdesivoHilux, g.motorHilux, g.turboHilux,
         g.nosHilux, "Hilux");
  return s;
}

void SetText(Text* t, std::string text) {
  if (t && t->text != text) t->text = std::move(text);
}

// A button's position in the list is its option number, so a null entry is skipped but still
// counts.
void MarkChoice(const std::vector<Button*>& options, int chosen, bool known) {
  for (size_t i = 0; i < options.size(); ++i)
    if (options[i])
      options[i]->mark = known && static_cast<int>(i) == chosen ? Button::Mark::Chosen : Button::Mark::None;
}

}  // namespace

// Rounds to whole hundredths first: 1.05 becomes 105, split into 1 and 5, and padded to "1,05".
// The sign is added separately because the whole part of -0.05 is 0 and would lose it.
std::string GarageMarks::RimSizeText(float size) {
  const int hundredths = static_cast<int>(std::lround(static_cast<double>(size) * 100));
  std::string frac = std::to_string(std::abs(hundredths) % 100);
  if (frac.size() < 2) frac.insert(0, "0");
  return (hundredths < 0 ? "-" : "") + std::to_string(std::abs(hundredths) / 100) + "," + frac;
}

void GarageMarks::LateUpdate() {
  const GameController* g = GameController::Instance;
  if (!g) return;
  const Selected s = Of(*g);

  for (const Lock& l : locks) {
    if (!l.marker) continue;
    const size_t slot = static_cast<size_t>(l.slot);
    // A slot outside the unlock list shows no lock; a negative one becomes a huge size_t and falls
    // under the same rule.
    bool locked = slot < g->unlock.size() && g->unlock[slot] != 1;
    if ((l.upgrade == "motor" && s.motor) || (l.upgrade == "turbo" && s.turbo) || (l.upgrade == "nitro" && s.nitro))
      locked = false;
    if (l.marker->activeSelf() != locked) l.marker->SetActive(locked);
  }

  MarkChoice(somOptions, s.som, s.known);
  MarkChoice(adesivoOptions, s.adesivo, s.known);
  auto installed = [](Button* b, bool on) {
    if (b) b->mark = on ? Button::Mark::Installed : Button::Mark::None;
  };
  installed(motorUpgrade, s.motor);
  installed(turboUpgrade, s.turbo);
  installed(nitroUpgrade, s.nitro);

  for (size_t i = 0; i < wheelModels.size(); ++i)
    if (wheelModels[i]) wheelModels[i]->color = s.known && static_cast<int>(i) == s.wheel ? lit : unlit;
  SetText(wheelModelLabel, s.known ? std::to_string(s.wheel + 1) + " de " + std::to_string(wheelModels.size())
                                   : std::string());

  // The rim gauge fills up to the size in effect (a size one step past either end fills it all, or
  // only the first pip).
  const int steps = static_cast<int>(rimSteps.size());
  // Counts the steps above the stock size: 1.1 with a step of 0.05 gives 2, which lights pips 0 to
  // 2. Rounding is needed because the float quotient can fall just short of a whole number.
  const int reached = rimStep > 0 ? static_cast<int>(std::lround((s.rim - 1.0f) / rimStep)) : 0;
  // The inner max keeps the upper bound at 0 when there are no pips, as std::clamp needs a low
  // bound no greater than the high one.
  const int upTo = std::clamp(reached, 0, std::max(steps - 1, 0));
  for (int i = 0; i < steps; ++i)
    if (rimSteps[static_cast<size_t>(i)]) rimSteps[static_cast<size_t>(i)]->color = s.known && i <= upTo ? lit : unlit;
  SetText(rimSizeLabel, s.known ? RimSizeText(s.rim) : std::string());
  SetText(truckName, s.name);
}

}  // namespace pg

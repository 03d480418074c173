/*
 * Carries a picked colour to a material or light and on to the settings store. Start chooses the
 * target and the key word from the flags, then subscribes to the picker; from then on each change
 * runs OnColorChanged, which paints, copies the channels into colorR to colorA and calls
 * SaveColors. SaveColors takes its values from those members, so they must be set before it runs.
 */
#include "customisation/color_picker_tester.h"

#include "core/colour_keys.h"
#include "core/game_controller.h"
#include "platform/log.h"
#include "platform/render.h"
#include "platform/runtime.h"
#include "platform/settings.h"
#include "platform/ui.h"

namespace pg {

void ColorPickerTester::Start() {
  Resources& res = runtime().resources();
  // Tested in this order; with several flags set the last one wins.
  if (body) {
    mat = &res.GetMaterial("BASE-local");
    parttype = "BODY";
  }
  if (vidros) {
    mat = &res.GetMaterial("VIDROS-local");
    parttype = "VIDROS";
  }
  if (rodas) {
    mat = &res.GetMaterial("Rodao-local");
    parttype = "RODAS";
  }
  // The set-up colour is what the target shows now, so the truck keeps its saved paint.
  Color now{};
  if (isLight && lightToChange) now = lightToChange->color;
  else if (mat) now = mat->color;
  colorR = now.r, colorG = now.g, colorB = now.b, colorA = now.a;
  Paint(now);
  // Subscribed after the set-up Paint, so set-up itself saves nothing. The handler holds a bare
  // pointer to this component, which must still exist whenever the picker reports a change.
  if (picker) picker->onValueChanged.push_back([this](Color c) { OnColorChanged(c); });
}

// isLight alone picks the branch: when it is set and there is no light, the material is not
// painted instead.
void ColorPickerTester::Paint(Color c) {
  if (isLight) {
    if (lightToChange) lightToChange->color = c;
  } else if (mat) {
    mat->color = c;
  }
}

void ColorPickerTester::OnColorChanged(Color c) {
  Paint(c);
  colorR = c.r, colorG = c.g, colorB = c.b, colorA = c.a;
  SaveColors();
}

void ColorPickerTester::SaveColors() {
  Log("Salvando");
  // With none of the three part flags set there is no key to save under, so the colour is shown
  // but not stored.
  if (parttype.empty()) return;
  const GameController* gc = GameController::Instance;
  const std::string car = gc ? gc->carModel : std::string();
  const char* truck = TruckWord(car);
  Settings& s = runtime().settings();
  auto write = [&](const char* part, const char* channel, float value) {
    s.SetFloat(ColourKey(truck, part, channel), value);
  };
  if (parttype == "BODY") {
    if (!truck) return;
    Log(std::string("SALVOU BODY ") + truck);
    write("BODY", "R", colorR);
    write("BODY", "G", colorG);
    write("BODY", "B", colorB);
  } else if (parttype == "VIDROS") {
    if (truck) {
      write("VIDROS", "R", colorR);
      write("VIDROS", "G", colorG);
      write("VIDROS", "B", colorB);
      // Alpha matters for black glass: 0, 0, 0 with alpha 0.5 is shown as picked, because
      // ShownWindows falls back to the stock colour only when all four channels are 0.
      write("VIDROS", "A", colorA);
    }
    Log("SALVOU VIDROS");
  } else if (parttype == "RODAS") {
    if (truck) {
      write("RODAS", "R", colorR);
      write("RODAS", "G", colorG);
      write("RODAS", "B", colorB);
    }
    Log("SALVOU RODAS");
  }
}

std::span<const Operation> ColorPickerTester::operations() const {
  static const Operations table = {Op("SaveColors", &ColorPickerTester::SaveColors)};
  return table;
}

void ColorPickerTester::Fields(FieldVisitor& v) const {
  v.Field("picker", picker);
  v.Field("isLight", isLight);
  v.Field("lightToChange", lightToChange);
  v.Field("mat", mat);
  v.Field("body", body);
  v.Field("vidros", vidros);
  v.Field("rodas", rodas);
  v.Field("parttype", parttype);
  v.Field("colorR", colorR);
  v.Field("colorG", colorG);
  v.Field("colorB", colorB);
  v.Field("colorA", colorA);
}

}  // namespace pg

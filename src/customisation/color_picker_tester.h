#pragma once
// ColorPickerTester: binds one colour picker of the paint panel to one paint material of the
// garage's material set (body, windows or wheels). Every colour the player picks shows at once on
// the garage truck and is saved for the truck selected at that moment.
//
// Set-up, before the first frame of its sub-panel: the binding's colour starts as the colour the
// material already shows (the truck's saved paint, restored 0.2 s after start), so opening a
// sub-panel changes nothing on the truck. The picker reports only the player's changes, never one
// of its own at start: a reported start colour would be saved over the truck's paint.
#include <string>

#include "platform/behaviour.h"
#include "platform/math.h"

namespace pg {

class ColorPicker;
class Light;
class Material;

class ColorPickerTester final : public Behaviour {
 public:
  ColorPicker* picker = nullptr;
  bool isLight = false;
  Light* lightToChange = nullptr;
  Material* mat = nullptr;
  bool body = false;
  bool vidros = false;
  bool rodas = false;
  std::string parttype;  // "BODY", "VIDROS" or "RODAS"
  float colorR = 0, colorG = 0, colorB = 0, colorA = 0;

  void Start() override;
  // Writes the last picked colour for the selected truck.
  void SaveColors();
  // The picker's value-changed handler.
  void OnColorChanged(Color c);

  std::span<const Operation> operations() const override;
  const char* ClassName() const override { return "ColorPickerTester"; }
  void Fields(FieldVisitor& v) const override;

 private:
  void Paint(Color c);
};

}  // namespace pg

#pragma once
// PaintPickerStart: a paint sub-panel's colour picker opens on the colour the truck shows. Each
// time the picker comes on screen it takes the colour of its paint material as its own state; the
// change is not reported, so opening paints and saves nothing (the binding, ColorPickerTester,
// still only listens).
#include "platform/behaviour.h"

namespace pg {

class ColorPicker;
class Material;

class PaintPickerStart final : public Behaviour {
 public:
  ColorPicker* picker = nullptr;
  Material* material = nullptr;

  void OnEnable() override;
  const char* ClassName() const override { return "PaintPickerStart"; }
  void Fields(FieldVisitor& v) const override;
};

}  // namespace pg

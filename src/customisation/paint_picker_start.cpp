/*
 * On each enable, copies the material's colour into the picker, unless either pointer is unset.
 */
#include "customisation/paint_picker_start.h"

#include "platform/resources.h"
#include "platform/ui.h"

namespace pg {

void PaintPickerStart::OnEnable() {
  if (picker && material) picker->color = material->color;
}

void PaintPickerStart::Fields(FieldVisitor& v) const {
  v.Field("picker", picker);
  v.Field("material", material);
}

}  // namespace pg

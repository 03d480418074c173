/*
 * Runs the widgets' bindings and lists their state for field visitors. Input methods store the new
 * state before calling a handler, so a handler that reads its widget sees the new value.
 */
#include "platform/ui.h"

namespace pg {

void UiRect::Fields(FieldVisitor& v) const { v.Field("rect", std::vector<float>{x, y, w, h}); }

void Panel::Fields(FieldVisitor& v) const { v.Field("title", title); }

bool Button::Press() {
  // A hidden parent also blocks the press, and the caller learns from false that nothing ran.
  if (!interactable || !gameObject().activeInHierarchy()) return false;
  if (onClick) onClick();
  return true;
}
void Button::Fields(FieldVisitor& v) const { v.Field("interactable", interactable); }

void Text::Fields(FieldVisitor& v) const {
  v.Field("text", text);
  v.Field("color", color);
}

void Image::Fields(FieldVisitor& v) const { v.Field("color", color); }

void InputField::Fields(FieldVisitor& v) const { v.Field("text", text); }

void ColorPicker::Pick(Color c) {
  color = c;
  // A handler may subscribe another: run the ones present when the change happened.
  auto handlers = onValueChanged;
  for (auto& h : handlers) h(c);
}
void ColorPicker::Fields(FieldVisitor& v) const { v.Field("color", color); }

void Toggle::Set(bool on) {
  isOn = on;
  if (onValueChanged) onValueChanged(on);
}
void Toggle::Fields(FieldVisitor& v) const { v.Field("isOn", isOn); }

void HoldButton::Down() {
  if (!interactable || !gameObject().activeInHierarchy() || pressed) return;
  pressed = true;
  if (onDown) onDown();
}
void HoldButton::Up() {
  // Only `pressed` is checked, so a button disabled or hidden while held still reports its
  // release, and a second Up does nothing.
  if (!pressed) return;
  pressed = false;
  if (onUp) onUp();
}
void HoldButton::Fields(FieldVisitor& v) const { v.Field("pressed", pressed); }

}  // namespace pg

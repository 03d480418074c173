#pragma once
// The user-interface model: widgets are components on scene objects; a panel is an object whose
// active flag shows or hides everything under it. The window front end draws these and calls
// their bindings; headless runs and tests call the bindings directly.
#include <functional>
#include <string>
#include <vector>

#include "platform/object.h"

namespace pg {

// Where a widget sits: a rectangle in the 1280 × 720 reference canvas (x, y from the top left),
// scaled to the window by the front end. Without one, a widget flows in its panel's layout.
class UiRect final : public Component {
 public:
  UiRect() = default;
  UiRect(float x, float y, float w, float h) : x(x), y(y), w(w), h(h) {}
  float x = 0, y = 0, w = 0, h = 0;
  const char* ClassName() const override { return "UiRect"; }
  void Fields(FieldVisitor& v) const override;
};

// A panel: a window-like box that groups widgets (drawn with a background unless `plain`).
// A modal panel is a prompt: while it is on screen it is drawn opaque over a dimmed screen,
// nothing under it can be touched, and the keyboard and the pad move only among its widgets.
class Panel final : public Component {
 public:
  std::string title;
  bool plain = false;
  bool modal = false;
  const char* ClassName() const override { return "Panel"; }
  void Fields(FieldVisitor& v) const override;
};

class Button final : public Component {
 public:
  bool interactable = true;
  std::string label;
  std::function<void()> onClick;
  // How the button reads besides whether it can be pressed: the choice in effect among its
  // neighbours (a wheel model, a speaker box, a decal), or something done for good (an upgrade
  // installed on the truck). Only the look; pressing is still up to `interactable`.
  enum class Mark { None, Chosen, Installed };
  Mark mark = Mark::None;
  // A texture drawn on the button beside its label (a decal button shows its decal).
  std::string image;
  // A way back (Voltar, Desistir, Fechar): Esc and the pad's B press the topmost one on screen.
  bool back = false;
  // What a player's click does: the binding runs only while the button can be pressed.
  bool Press();
  const char* ClassName() const override { return "Button"; }
  void Fields(FieldVisitor& v) const override;
};

// Drawn above everything else on screen, the full-screen ads included (short messages such as
// the installed message, which may come while a rewarded video is still showing).
class OnTop final : public Component {
 public:
  const char* ClassName() const override { return "OnTop"; }
};

class Text final : public Component {
 public:
  std::string text;
  Color color = {1, 1, 1, 1};
  float fontSize = 24;
  const char* ClassName() const override { return "Text"; }
  void Fields(FieldVisitor& v) const override;
};

class Image final : public Component {
 public:
  Color color = {1, 1, 1, 1};
  std::string texture;
  const char* ClassName() const override { return "Image"; }
  void Fields(FieldVisitor& v) const override;
};

class InputField final : public Component {
 public:
  std::string text;
  std::string placeholder;
  size_t characterLimit = 0;  // 0: no limit
  const char* ClassName() const override { return "InputField"; }
  void Fields(FieldVisitor& v) const override;
};

// A colour picker control; the front end shows it in HSV. Every change of colour by the player
// raises the value-changed event with the new colour.
class ColorPicker final : public Component {
 public:
  Color color = {1, 1, 1, 1};
  std::vector<std::function<void(Color)>> onValueChanged;
  void Pick(Color c);
  const char* ClassName() const override { return "ColorPicker"; }
  void Fields(FieldVisitor& v) const override;
};

class Toggle final : public Component {
 public:
  bool isOn = false;
  bool interactable = true;
  std::string label;
  std::function<void(bool)> onValueChanged;
  void Set(bool on);
  const char* ClassName() const override { return "Toggle"; }
  void Fields(FieldVisitor& v) const override;
};

// A push button that reports press and release (push-to-talk, the driving pedals).
class HoldButton final : public Component {
 public:
  bool interactable = true;
  bool pressed = false;
  std::string label;
  std::function<void()> onDown;
  std::function<void()> onUp;
  void Down();
  void Up();
  const char* ClassName() const override { return "HoldButton"; }
  void Fields(FieldVisitor& v) const override;
};

}  // namespace pg

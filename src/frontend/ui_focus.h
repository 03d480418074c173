#pragma once
// The keyboard's and the game pad's focus over the interface on screen. No ImGui here, so it is
// testable alone.
//
// What can take the focus: every button, hold button, toggle, input field and colour picker on
// screen, in drawing order (the scene's order), plus what the front end adds that is not a scene
// object (the song chooser's list). While a modal panel is on screen only the widgets inside the
// topmost one can; what lies under it is out of reach, as it is for the pointer.
//
// Moving: Next and Previous go through the targets in order, round the ends; Up, Down, Left and
// Right go to the nearest target that way, and nowhere when there is none. A move skips targets
// that cannot be pressed now (a greyed button); the focus stays on one that greys out under it.
// When the focused target leaves the screen, the focus goes to the target last focused in the same
// panel (so closing a panel brings it back to the button that opened it), else to the first.
#include <map>
#include <vector>

#include "frontend/imgui_layout.h"

namespace pg {

class GameObject;

struct FocusTarget {
  const void* key = nullptr;    // the scene object, or the front end's own thing
  GameObject* object = nullptr;  // the scene object; null for the front end's own
  const void* group = nullptr;  // the panel it belongs to: its focus is remembered per group
  float x = 0, y = 0, w = 0, h = 0;  // window pixels
  bool enabled = true;               // can be pressed now
  bool back = false;                 // a way back: not remembered, so a panel opened again
                                     // starts where the player was, not on its Voltar
};

enum class FocusMove { Next, Previous, Up, Down, Left, Right };

// The scene's focusable widgets on screen, in order; inside the topmost modal panel only, when
// one is shown.
std::vector<FocusTarget> FocusTargets(const std::vector<UiItem>& items);

class UiFocus {
 public:
  // Keeps the focus while its target is on screen; otherwise picks one as above (null when there
  // are no targets).
  void Refresh(const std::vector<FocusTarget>& targets);
  // False when nothing lies that way (the focus stays).
  bool Move(FocusMove move, const std::vector<FocusTarget>& targets);
  void Set(const void* key, const std::vector<FocusTarget>& targets);
  const void* focused() const { return key_; }
  // Forgets everything (the scene was built again: its objects are gone).
  void Clear();

 private:
  void Remember(const FocusTarget& t) {
    if (!t.back) last_[t.group] = t.key;
  }
  const void* key_ = nullptr;
  std::map<const void*, const void*> last_;  // group → key last focused in it
};

}  // namespace pg

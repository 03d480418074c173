#pragma once
// Where the interface goes on the window: the scene's UI objects laid out from their UiRects on
// the 1280 × 720 reference canvas, scaled to the window. No ImGui here, so it is testable alone.
//
// The canvas keeps its shape: it is scaled by the smaller of width/1280 and height/720 and
// centred, so a wide window gets margins left and right (a phone in landscape does the same).
#include <string>
#include <vector>

namespace pg {

class Runtime;
class GameObject;

struct CanvasFit {
  float scale = 1;
  float offsetX = 0, offsetY = 0;
};
CanvasFit FitCanvas(int width, int height);

struct UiItem {
  GameObject* object = nullptr;
  float x = 0, y = 0, w = 0, h = 0;  // window pixels
  int depth = 0;                     // 0 for a root canvas
};

// Every UI object that is active in the hierarchy, in drawing order (the scene's order, parents
// before children: later items lie on top). A child's rect is relative to its parent's; a UI
// object without a UiRect takes the next row of its parent (rows of 60 canvas pixels).
std::vector<UiItem> LayoutUi(const Runtime& rt, int width, int height);

// Texts that live in the world rather than on the canvas (name tags over trucks): active texts
// whose root object is not a UI object.
std::vector<GameObject*> WorldTexts(const Runtime& rt);

// The topmost modal panel on screen (the last one in drawing order), or null.
const UiItem* TopModal(const std::vector<UiItem>& items);
// Whether `object` is `ancestor` or lies under it.
bool Within(const GameObject& object, const GameObject& ancestor);

// The way back a player sees on top (Esc presses it): the last item whose button is a way back
// (marked `back`, or named BTNVoltar...) and can be pressed; while a modal panel is on screen,
// only one inside the topmost such panel. Null when none.
GameObject* VisibleBackButton(const std::vector<UiItem>& items);

}  // namespace pg

/*
 * Turns the scene's object tree into a flat list of window rectangles and answers questions about
 * that list. The recursive walk works in canvas units, and one pass at the end scales and shifts
 * the results. Parents are appended before their children, so the searches for a modal panel or a
 * way back run from the end to meet the topmost item first.
 */
#include "frontend/imgui_layout.h"

#include <algorithm>

#include "platform/runtime.h"
#include "platform/ui.h"

namespace pg {

namespace {
constexpr float kCanvasW = 1280, kCanvasH = 720, kFlowRow = 60;

bool IsUi(const GameObject& o) {
  for (const auto& c : o.components())
    if (dynamic_cast<const UiRect*>(c.get()) || dynamic_cast<const Panel*>(c.get()) ||
        dynamic_cast<const Button*>(c.get()) || dynamic_cast<const Text*>(c.get()) ||
        dynamic_cast<const Image*>(c.get()) || dynamic_cast<const InputField*>(c.get()) ||
        dynamic_cast<const ColorPicker*>(c.get()) || dynamic_cast<const Toggle*>(c.get()) ||
        dynamic_cast<const HoldButton*>(c.get()))
      return true;
  return false;
}

// Canvas units in, canvas units out; converted to pixels by the caller.
void Walk(GameObject& o, float px, float py, float pw, float ph, int depth, float& flowY, std::vector<UiItem>& out) {
  // Returning here drops the whole branch, so a UI object beneath a non-UI parent is not listed.
  if (!o.activeSelf() || !IsUi(o)) return;
  float x = px, y = py, w = pw, h = kFlowRow;
  if (const auto* r = o.GetComponent<UiRect>()) {
    x = px + r->x, y = py + r->y, w = r->w, h = r->h;
  } else {
    // Only siblings without a UiRect use up rows: the first two sit at 0 and 60, whatever placed
    // siblings lie between.
    y = py + flowY;
    flowY += kFlowRow;
  }
  (void)ph;
  out.push_back({&o, x, y, w, h, depth});
  float childFlow = 0;
  for (Transform* c : o.transform().children()) Walk(c->gameObject(), x, y, w, h, depth + 1, childFlow, out);
}
}  // namespace

CanvasFit FitCanvas(int width, int height) {
  CanvasFit f;
  // At least 1, so a window of size zero still gives a positive scale. For 1920 × 720 the scale is
  // min(1.5, 1) = 1 and offsetX is (1920 - 1280) / 2 = 320.
  const float w = static_cast<float>(std::max(width, 1)), h = static_cast<float>(std::max(height, 1));
  f.scale = std::min(w / kCanvasW, h / kCanvasH);
  f.offsetX = (w - kCanvasW * f.scale) / 2;
  f.offsetY = (h - kCanvasH * f.scale) / 2;
  return f;
}

std::vector<UiItem> LayoutUi(const Runtime& rt, int width, int height) {
  std::vector<UiItem> items;
  for (const auto& o : rt.objects()) {
    // Walk reaches the children itself; starting from them too would list them twice.
    if (o->transform().parent() || o->destroyed()) continue;
    float flow = 0;
    Walk(*o, 0, 0, kCanvasW, kCanvasH, 0, flow, items);
  }
  const CanvasFit f = FitCanvas(width, height);
  for (UiItem& i : items) {
    i.x = f.offsetX + i.x * f.scale;
    i.y = f.offsetY + i.y * f.scale;
    i.w *= f.scale;
    i.h *= f.scale;
  }
  return items;
}

std::vector<GameObject*> WorldTexts(const Runtime& rt) {
  std::vector<GameObject*> out;
  for (const auto& o : rt.objects()) {
    const auto* t = o->GetComponent<Text>();
    if (!t || t->text.empty() || !o->activeInHierarchy() || o->destroyed()) continue;
    if (IsUi(o->transform().root().gameObject())) continue;
    out.push_back(o.get());
  }
  return out;
}

const UiItem* TopModal(const std::vector<UiItem>& items) {
  // The result points into `items`, so it holds only while that vector is unchanged.
  for (auto it = items.rbegin(); it != items.rend(); ++it)
    if (const auto* p = it->object->GetComponent<Panel>(); p && p->modal) return &*it;
  return nullptr;
}

bool Within(const GameObject& object, const GameObject& ancestor) {
  for (const Transform* t = &object.transform(); t; t = t->parent())
    if (&t->gameObject() == &ancestor) return true;
  return false;
}

GameObject* VisibleBackButton(const std::vector<UiItem>& items) {
  const UiItem* modal = TopModal(items);
  for (auto it = items.rbegin(); it != items.rend(); ++it) {
    GameObject* o = it->object;
    const auto* b = o->GetComponent<Button>();
    // rfind from position 0 can match only at the start, which makes this a prefix test.
    if (!b || !b->interactable || !(b->back || o->name.rfind("BTNVoltar", 0) == 0)) continue;
    if (!modal || Within(*o, *modal->object)) return o;
  }
  return nullptr;
}

}  // namespace pg

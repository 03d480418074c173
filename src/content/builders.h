/*
 * Builds scene objects and interface widgets in single calls, so content code can nest them by
 * passing one result as the next one's parent. Every object comes from Make; the interface helpers
 * reach it through Widget, which adds the rectangle before they add their own component. Draw is
 * separate and gives an existing object its mesh and materials.
 */
#pragma once
// Small helpers for writing the scene as code.
#include <functional>
#include <string>

#include "platform/render.h"
#include "platform/runtime.h"
#include "platform/ui.h"

namespace pg::content {

// The marker beside a talking player's name (a speaker and its sound), in the interface's yellow.
inline constexpr const char* kTalkingMarker = "\u25C0))";
inline constexpr Color kTalkingColor{1, 0.85f, 0.2f, 1};

// Position, rotation and scale are local to the parent; a null parent hands CreateObject a null
// transform.
inline GameObject& Make(Runtime& rt, std::string name, GameObject* parent = nullptr, Vec3 position = {},
                        Quat rotation = {}, Vec3 scale = {1, 1, 1}) {
  GameObject& o = rt.CreateObject(std::move(name), parent ? &parent->transform() : nullptr);
  o.transform().localPosition = position;
  o.transform().localRotation = rotation;
  o.transform().localScale = scale;
  return o;
}

inline Renderer& Draw(GameObject& o, std::string mesh, std::initializer_list<std::string> materials) {
  auto& r = o.AddComponent<Renderer>();
  r.mesh = std::move(mesh);
  // Keeps the order given, so {shirt, "Pele"} appends the shirt first. Addresses are stored, not
  // copies, so each material must outlive the renderer.
  for (const auto& m : materials) r.materials.push_back(&o.runtime().resources().GetMaterial(m));
  return r;
}

// A UI object with its place on the 1280 × 720 canvas.
inline GameObject& Widget(Runtime& rt, std::string name, GameObject* parent, float x, float y, float w, float h) {
  GameObject& o = Make(rt, std::move(name), parent);
  o.AddComponent<UiRect>(x, y, w, h);
  return o;
}

// Returns the object rather than the Panel, so it can be passed on as the parent of other widgets.
inline GameObject& MakePanel(Runtime& rt, std::string name, GameObject* parent, float x, float y, float w, float h,
                             std::string title = {}, bool plain = false) {
  GameObject& o = Widget(rt, std::move(name), parent, x, y, w, h);
  auto& p = o.AddComponent<Panel>();
  p.title = std::move(title);
  p.plain = plain;
  return o;
}

inline Button& MakeButton(Runtime& rt, std::string name, GameObject* parent, float x, float y, float w, float h,
                          std::string label, std::function<void()> onClick) {
  GameObject& o = Widget(rt, std::move(name), parent, x, y, w, h);
  auto& b = o.AddComponent<Button>();
  b.label = std::move(label);
  // The callback is kept with the button, so whatever it captures by reference must live as long.
  b.onClick = std::move(onClick);
  return b;
}

inline Text& MakeText(Runtime& rt, std::string name, GameObject* parent, float x, float y, float w, float h,
                      std::string text, float size = 24, Color color = {1, 1, 1, 1}) {
  GameObject& o = Widget(rt, std::move(name), parent, x, y, w, h);
  auto& t = o.AddComponent<Text>();
  t.text = std::move(text);
  t.fontSize = size;
  t.color = color;
  return t;
}

}  // namespace pg::content

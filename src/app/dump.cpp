/*
 * Turns live game objects into ordered JSON, whose keys keep the order in which they were added.
 * Each component describes itself: ComponentJson hands it a visitor, the component calls Field
 * once per value, and the visitor collects the results. References to other objects are written as
 * paths or names and not followed, so the output stays finite even when objects point at each
 * other.
 */
#include "app/dump.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "core/game_controller.h"
#include "platform/runtime.h"
#include "platform/settings.h"

namespace pg {

using json = nlohmann::ordered_json;

json FloatJson(float value) {
  // JSON has no way to write infinity or NaN, so they become null.
  if (!std::isfinite(value)) return nullptr;
  char buf[32];
  // to_chars writes no terminator, so one byte is held back for the zero that strtod needs.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf - 1, value);
  *end = '\0';
  // Widening 1.1f straight to double would print as 1.10000002384…; going through the text "1.1"
  // gives the double nearest to 1.1 instead.
  return std::strtod(buf, nullptr);
}

namespace {

json VecJson(Vec3 v) { return json::array({FloatJson(v.x), FloatJson(v.y), FloatJson(v.z)}); }
json ColorJson(Color c) { return json::array({FloatJson(c.r), FloatJson(c.g), FloatJson(c.b), FloatJson(c.a)}); }
json PathJson(const GameObject* o) { return o ? json(o->Path()) : json(nullptr); }

// Gathers one component's fields. For example, RewardNotice passes its message object under
// "message", which becomes that object's path, or null when it is not set. A name passed twice
// keeps the later value.
class JsonFields final : public FieldVisitor {
 public:
  json out = json::object();
  using FieldVisitor::Field;
  void Field(std::string_view n, int v) override { out[std::string(n)] = v; }
  void Field(std::string_view n, float v) override { out[std::string(n)] = FloatJson(v); }
  void Field(std::string_view n, bool v) override { out[std::string(n)] = v; }
  void Field(std::string_view n, std::string_view v) override { out[std::string(n)] = std::string(v); }
  void Field(std::string_view n, const std::optional<std::string>& v) override {
    out[std::string(n)] = v ? json(*v) : json(nullptr);
  }
  void Field(std::string_view n, Vec3 v) override { out[std::string(n)] = VecJson(v); }
  void Field(std::string_view n, Color v) override { out[std::string(n)] = ColorJson(v); }
  void Field(std::string_view n, const GameObject* v) override { out[std::string(n)] = PathJson(v); }
  void Field(std::string_view n, const Transform* v) override {
    out[std::string(n)] = v ? PathJson(&v->gameObject()) : json(nullptr);
  }
  // A component is shown by the path of the object it sits on, so two components on one object
  // look the same here.
  void Field(std::string_view n, const Component* v) override {
    out[std::string(n)] = v ? PathJson(&v->gameObject()) : json(nullptr);
  }
  void Field(std::string_view n, const Material* v) override {
    out[std::string(n)] = v ? json(v->name()) : json(nullptr);
  }
  void Field(std::string_view n, const std::vector<int>& v) override { out[std::string(n)] = v; }
  // Converted one by one, since assigning the vector directly would skip FloatJson and its
  // rounding and null handling.
  void Field(std::string_view n, const std::vector<float>& v) override {
    json a = json::array();
    for (float f : v) a.push_back(FloatJson(f));
    out[std::string(n)] = a;
  }
  void Field(std::string_view n, const std::vector<std::string>& v) override { out[std::string(n)] = v; }
  // Null entries are kept as null, so positions in the array match the indexes in the vector.
  void Field(std::string_view n, const std::vector<GameObject*>& v) override {
    json a = json::array();
    for (const GameObject* o : v) a.push_back(PathJson(o));
    out[std::string(n)] = a;
  }
  void Field(std::string_view n, const std::vector<Transform*>& v) override {
    json a = json::array();
    for (const Transform* t : v) a.push_back(t ? PathJson(&t->gameObject()) : json(nullptr));
    out[std::string(n)] = a;
  }
  void Field(std::string_view n, const std::vector<Material*>& v) override {
    json a = json::array();
    for (const Material* m : v) a.push_back(m ? json(m->name()) : json(nullptr));
    out[std::string(n)] = a;
  }
  void Field(std::string_view n, const std::vector<Component*>& v) override {
    json a = json::array();
    for (const Component* c : v) a.push_back(c ? PathJson(&c->gameObject()) : json(nullptr));
    out[std::string(n)] = a;
  }
};

json SettingsJson(const Settings& s) {
  json out = json::object();
  for (const auto& e : s.All()) {
    json entry;
    // The type is written beside the value because JSON alone may not tell an int 1 from a float
    // 1. Whatever is neither int nor float must be text, or std::get throws.
    if (auto* i = std::get_if<int>(&e.value)) entry = {{"type", "int"}, {"value", *i}};
    else if (auto* f = std::get_if<float>(&e.value)) entry = {{"type", "float"}, {"value", FloatJson(*f)}};
    else entry = {{"type", "text"}, {"value", std::get<std::string>(e.value)}};
    out[e.key] = entry;
  }
  return out;
}

}  // namespace

json ComponentJson(const Component& component) {
  JsonFields f;
  component.Fields(f);
  return f.out;
}

json Dump(Runtime& rt, const std::vector<std::string>& newLogLines) {
  json d = json::object();
  d["time"] = FloatJson(rt.time());
  d["log"] = newLogLines;
  d["settings"] = SettingsJson(rt.settings());
  // Null while there is no controller, so the key is present either way.
  d["controller"] = GameController::Instance ? ComponentJson(*GameController::Instance) : json(nullptr);
  json objects = json::array();
  for (const auto& o : rt.objects()) {
    json comps = json::object();
    for (const auto& c : o->components()) {
      std::string cls = c->ClassName();
      // Keyed by class name, so when an object has two components of one class only the first is
      // shown.
      if (!comps.contains(cls)) comps[cls] = ComponentJson(*c);
    }
    objects.push_back({{"path", o->Path()},
                       {"name", o->name},
                       {"tag", o->tag},
                       {"active", o->activeSelf()},
                       {"activeInHierarchy", o->activeInHierarchy()},
                       {"localPosition", VecJson(o->transform().localPosition)},
                       {"localScale", VecJson(o->transform().localScale)},
                       {"position", VecJson(o->transform().position())},
                       {"components", comps}});
  }
  d["objects"] = objects;
  json mats = json::object();
  // Only the colour of each material is recorded, under the name it has in the resources.
  for (const auto& [name, m] : rt.resources().materials()) mats[name] = ColorJson(m->color);
  d["materials"] = mats;
  return d;
}

}  // namespace pg

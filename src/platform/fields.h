#pragma once
// Field reflection: every component lists its own fields by their names, so tools (the scenario
// runner's dump, the debugger overlay) can show the whole state without knowing the classes.
#include <optional>
#include <type_traits>
#include <string>
#include <string_view>
#include <vector>

#include "platform/math.h"

namespace pg {

class GameObject;
class Transform;
class Component;
class Material;

class FieldVisitor {
 public:
  virtual ~FieldVisitor() = default;
  virtual void Field(std::string_view name, int value) = 0;
  virtual void Field(std::string_view name, float value) = 0;
  virtual void Field(std::string_view name, bool value) = 0;
  virtual void Field(std::string_view name, std::string_view value) = 0;
  virtual void Field(std::string_view name, Vec3 value) = 0;
  virtual void Field(std::string_view name, Color value) = 0;
  // References are shown as the path of their scene object (null when unset).
  virtual void Field(std::string_view name, const GameObject* value) = 0;
  virtual void Field(std::string_view name, const Transform* value) = 0;
  virtual void Field(std::string_view name, const Component* value) = 0;
  virtual void Field(std::string_view name, const Material* value) = 0;
  virtual void Field(std::string_view name, const std::vector<int>& value) = 0;
  virtual void Field(std::string_view name, const std::vector<float>& value) = 0;
  virtual void Field(std::string_view name, const std::vector<std::string>& value) = 0;
  virtual void Field(std::string_view name, const std::vector<GameObject*>& value) = 0;
  virtual void Field(std::string_view name, const std::vector<Transform*>& value) = 0;
  virtual void Field(std::string_view name, const std::vector<Material*>& value) = 0;
  virtual void Field(std::string_view name, const std::vector<Component*>& value) = 0;
  template <class T>
    requires std::is_base_of_v<Component, T>
  void Field(std::string_view name, const std::vector<T*>& value) {
    Field(name, std::vector<Component*>(value.begin(), value.end()));
  }

  // A text that may be null.
  virtual void Field(std::string_view name, const std::optional<std::string>& value) = 0;

  void Field(std::string_view name, const char* value) { Field(name, std::string_view(value)); }
  void Field(std::string_view name, const std::string& value) { Field(name, std::string_view(value)); }
  void Field(std::string_view name, double value) = delete;
  // Any other component pointer is a component reference.
  template <class T>
    requires std::is_base_of_v<Component, T>
  void Field(std::string_view name, const T* value) {
    Field(name, static_cast<const Component*>(value));
  }
  template <class T>
    requires std::is_base_of_v<Component, T>
  void Field(std::string_view name, T* value) {
    Field(name, static_cast<const Component*>(value));
  }
  void Field(std::string_view name, GameObject* value) { Field(name, static_cast<const GameObject*>(value)); }
  void Field(std::string_view name, Transform* value) { Field(name, static_cast<const Transform*>(value)); }
  void Field(std::string_view name, Material* value) { Field(name, static_cast<const Material*>(value)); }
};

}  // namespace pg

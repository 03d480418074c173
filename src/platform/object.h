#pragma once
// Scene objects, their transforms and their components.
//
// A GameObject has a name, a tag, its own active flag and a Transform. It is active in the
// hierarchy when its own flag and every ancestor's are set. Components are owned by their object;
// objects are owned by the Runtime's scene, in creation order.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fields.h"
#include "platform/math.h"

namespace pg {

class GameObject;
class Runtime;

class Transform {
 public:
  explicit Transform(GameObject& owner) : gameObject_(&owner) {}
  Transform(const Transform&) = delete;
  Transform& operator=(const Transform&) = delete;

  GameObject& gameObject() const { return *gameObject_; }
  const std::string& name() const;

  Vec3 localPosition = {};
  Quat localRotation = {};
  Vec3 localScale = {1, 1, 1};

  Transform* parent() const { return parent_; }
  const std::vector<Transform*>& children() const { return children_; }
  Transform& root();
  const Transform& root() const;
  // Re-parents, keeping the local values (not the world pose).
  void SetParent(Transform* parent);
  // A direct or indirect child by its path of names ("Body/Door"); null when missing.
  Transform* Find(std::string_view path) const;

  Vec3 position() const;
  Quat rotation() const;
  Vec3 lossyScale() const;
  void SetPosition(Vec3 world);
  void SetRotation(Quat world);
  // Local point to world.
  Vec3 TransformPoint(Vec3 local) const;

 private:
  GameObject* gameObject_;
  Transform* parent_ = nullptr;
  std::vector<Transform*> children_;
};

class Component {
 public:
  virtual ~Component() = default;
  Component(const Component&) = delete;
  Component& operator=(const Component&) = delete;

  GameObject& gameObject() const { return *gameObject_; }
  Transform& transform() const;
  Runtime& runtime() const;

  // The class name, as tools show it.
  virtual const char* ClassName() const = 0;
  // Every field that tools may show, by its own name.
  virtual void Fields(FieldVisitor&) const {}

 protected:
  Component() = default;

 private:
  friend class GameObject;
  GameObject* gameObject_ = nullptr;
};

class GameObject {
 public:
  GameObject(Runtime& runtime, std::string name);
  ~GameObject();
  GameObject(const GameObject&) = delete;
  GameObject& operator=(const GameObject&) = delete;

  std::string name;
  std::string tag = "Untagged";

  Transform& transform() { return transform_; }
  const Transform& transform() const { return transform_; }
  Runtime& runtime() const { return *runtime_; }

  bool activeSelf() const { return active_; }
  bool activeInHierarchy() const;
  // Runs the activation moments (Awake, OnEnable / OnDisable) of every behaviour whose object
  // changes its active-in-hierarchy state, once the scene is running.
  void SetActive(bool active);

  // Adds a component; behaviours get their creation moments when the scene is running
  // (at once for an active object, at its first activation otherwise).
  template <class T, class... Args>
  T& AddComponent(Args&&... args) {
    auto c = std::make_unique<T>(std::forward<Args>(args)...);
    T& ref = *c;
    Attach(std::move(c));
    return ref;
  }
  template <class T>
  T* GetComponent() const {
    for (const auto& c : components_)
      if (auto* t = dynamic_cast<T*>(c.get())) return t;
    return nullptr;
  }
  template <class T>
  T* GetComponentInChildren() const;
  template <class T>
  std::vector<T*> GetComponentsInChildren() const;

  const std::vector<std::unique_ptr<Component>>& components() const { return components_; }

  // Names from the root joined by '/'.
  std::string Path() const;
  bool destroyed() const { return destroyed_; }

 private:
  friend class Runtime;
  void Attach(std::unique_ptr<Component> c);

  Runtime* runtime_;
  Transform transform_;
  bool active_ = true;
  bool destroyed_ = false;
  std::vector<std::unique_ptr<Component>> components_;
};

template <class T>
T* GameObject::GetComponentInChildren() const {
  if (auto* t = GetComponent<T>()) return t;
  for (Transform* c : transform_.children())
    if (auto* t = c->gameObject().GetComponentInChildren<T>()) return t;
  return nullptr;
}

template <class T>
std::vector<T*> GameObject::GetComponentsInChildren() const {
  std::vector<T*> out;
  for (const auto& c : components_)
    if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
  for (Transform* c : transform_.children()) {
    auto more = c->gameObject().GetComponentsInChildren<T>();
    out.insert(out.end(), more.begin(), more.end());
  }
  return out;
}

}  // namespace pg

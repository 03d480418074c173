/*
 * Implements the transform tree and the objects and components that hang on it. Only local values
 * are stored; world values are worked out on each call by walking up the parents, so a moved
 * parent shows in its children at once. Activation changes and new components are recorded on the
 * object first and then reported to the Runtime.
 */
#include "platform/object.h"

#include <algorithm>

#include "platform/runtime.h"

namespace pg {

// ---- Transform --------------------------------------------------------------------------------

const std::string& Transform::name() const { return gameObject_->name; }

Transform& Transform::root() {
  Transform* t = this;
  while (t->parent_) t = t->parent_;
  return *t;
}

const Transform& Transform::root() const {
  const Transform* t = this;
  while (t->parent_) t = t->parent_;
  return *t;
}

// Keeps both sides of the link in step: parent_ here and children_ there. Null makes this a root.
// The parent must not be this transform or one below it, since the upward walks end only at a null
// parent.
void Transform::SetParent(Transform* parent) {
  if (parent_ == parent) return;
  if (parent_) {
    auto& siblings = parent_->children_;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
  }
  parent_ = parent;
  if (parent_) parent_->children_.push_back(this);
}

// Descends one name per pass: "Body/Door" looks for Body among the children, then Door among
// Body's. The first child with a matching name is taken, with no return to a later namesake. An
// empty path gives this transform itself.
Transform* Transform::Find(std::string_view path) const {
  const Transform* t = this;
  while (!path.empty()) {
    size_t slash = path.find('/');
    std::string_view part = path.substr(0, slash);
    const Transform* next = nullptr;
    for (Transform* c : t->children_)
      if (c->name() == part) {
        next = c;
        break;
      }
    if (!next) return nullptr;
    t = next;
    // Without a slash this was the last name, so the path becomes empty and the loop ends.
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
  }
  return const_cast<Transform*>(t);
}

Vec3 Transform::position() const {
  if (!parent_) return localPosition;
  return parent_->TransformPoint(localPosition);
}

Quat Transform::rotation() const {
  if (!parent_) return localRotation;
  return parent_->rotation() * localRotation;
}

Vec3 Transform::lossyScale() const {
  if (!parent_) return localScale;
  return Scale(parent_->lossyScale(), localScale);
}

// Scales, rotates, then moves, and hands the result to the parent. With position x = 5, scale 2
// and no rotation, local x = 1 becomes 7.
Vec3 Transform::TransformPoint(Vec3 local) const {
  Vec3 p = localPosition + localRotation * Scale(localScale, local);
  return parent_ ? parent_->TransformPoint(p) : p;
}

void Transform::SetPosition(Vec3 world) {
  if (!parent_) {
    localPosition = world;
    return;
  }
  // Inverse of the parent's TransformPoint.
  Vec3 rel = world;
  std::vector<const Transform*> chain;
  for (const Transform* t = parent_; t; t = t->parent_) chain.push_back(t);
  // The chain was gathered from the parent upwards, so it is walked backwards to undo the root
  // first. Each step reverses TransformPoint: x = 7 under position 5 and scale 2 gives (7 - 5) / 2
  // = 1. An axis of zero scale gives 0 instead of a division by zero.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    const Transform* t = *it;
    Vec3 d = t->localRotation.Inverse() * (rel - t->localPosition);
    auto safe = [](float s) { return s == 0 ? 0.0f : 1.0f / s; };
    rel = {d.x * safe(t->localScale.x), d.y * safe(t->localScale.y), d.z * safe(t->localScale.z)};
  }
  localPosition = rel;
}

void Transform::SetRotation(Quat world) {
  // From world = parent * local, the parent's inverse goes on the left.
  localRotation = parent_ ? parent_->rotation().Inverse() * world : world;
}

// ---- Component ----------------------------------------------------------------------------------

Transform& Component::transform() const { return gameObject_->transform(); }
Runtime& Component::runtime() const { return gameObject_->runtime(); }

// ---- GameObject ---------------------------------------------------------------------------------

GameObject::GameObject(Runtime& runtime, std::string name)
    : name(std::move(name)), runtime_(&runtime), transform_(*this) {}

GameObject::~GameObject() = default;

bool GameObject::activeInHierarchy() const {
  if (destroyed_) return false;
  for (const Transform* t = &transform_; t; t = t->parent())
    if (!t->gameObject().active_) return false;
  return true;
}

void GameObject::SetActive(bool active) {
  if (active_ == active || destroyed_) return;
  // Taken before active_ changes, so the Runtime can tell whether the state in the hierarchy
  // really changed; under an inactive parent it doesn't.
  const bool was = activeInHierarchy();
  active_ = active;
  runtime_->OnActivationChanged(*this, was);
}

void GameObject::Attach(std::unique_ptr<Component> c) {
  c->gameObject_ = this;
  Component& ref = *c;
  // Stored before the Runtime is told, so GetComponent already finds it. The reference stays good
  // because moving the pointer doesn't move the component.
  components_.push_back(std::move(c));
  runtime_->OnComponentAdded(*this, ref);
}

std::string GameObject::Path() const {
  std::string path = name;
  for (const Transform* t = transform_.parent(); t; t = t->parent()) path = t->name() + "/" + path;
  return path;
}

}  // namespace pg

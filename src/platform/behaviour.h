#pragma once
// Behaviours: the game's logic, attached to scene objects, called by the runtime at fixed moments.
//
// Moments, in the order the runtime calls them (see runtime.h for the frame):
//   Awake        once, when the behaviour is created (or at its object's first activation)
//   OnEnable     each time its object becomes active in the hierarchy (also right after Awake)
//   Start        once, at the start of the first frame in which it is active
//   FixedUpdate  every physics step (0.02 s)
//   OnTriggerEnter  when a collider enters a trigger volume on its object, after the physics step
//   Update       every frame
//   LateUpdate   every frame, after all updates and due delayed calls
//   OnDisable    each time its object stops being active in the hierarchy
//   OnDestroy    when it is destroyed (scene reload)
#include <span>
#include <string_view>

#include "platform/object.h"
#include "platform/operations.h"
#include "platform/routine.h"

namespace pg {

class BoxCollider;

class Behaviour : public Component {
 public:
  bool enabled = true;

  virtual void Awake() {}
  virtual void OnEnable() {}
  virtual void Start() {}
  virtual void FixedUpdate() {}
  virtual void Update() {}
  virtual void LateUpdate() {}
  virtual void OnDisable() {}
  virtual void OnDestroy() {}
  virtual void OnTriggerEnter(BoxCollider& /*other*/) {}

  // The operations of this class that may be called by name: delayed calls and tools.
  virtual std::span<const Operation> operations() const { return {}; }

  // Schedules the operation `name` of this behaviour `seconds` of game time ahead.
  void Invoke(std::string_view name, float seconds);
  // Drops every pending delayed call of that name on this behaviour.
  void CancelInvoke(std::string_view name);
  bool IsInvoking(std::string_view name) const;
  // Runs a routine now, up to its first wait; it belongs to this behaviour.
  void StartRoutine(Routine routine);
  // Calls an operation of this class by name, as a delayed call does. False when there is none.
  bool CallByName(std::string_view name);

  bool isActiveAndEnabled() const;
  bool started() const { return started_; }

 private:
  friend class Runtime;
  friend class GameObject;
  bool awoken_ = false;
  bool started_ = false;
  bool enabledCalled_ = false;  // OnEnable ran and OnDisable did not yet
  bool destroyed_ = false;
};

}  // namespace pg

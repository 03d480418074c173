#pragma once
// The follow camera of the driving screen: it stays behind and above the drive controller it is
// given as target, easing towards that place so the view does not jerk with every bump.
#include "platform/behaviour.h"

namespace pg {

class DriveController;

class FollowCamera final : public Behaviour {
 public:
  DriveController* target = nullptr;
  float distance = 6.5f;  // m behind the truck
  float height = 2.6f;    // m above its ground point
  float lookHeight = 1.0f;
  float stiffness = 5.0f;  // 1/s: how fast it closes the gap

  void Awake() override;
  void OnDestroy() override;
  void SetTarget(DriveController* t) { target = t; }
  void LateUpdate() override;
  const char* ClassName() const override { return "FollowCamera"; }
  void Fields(FieldVisitor& v) const override;

 private:
  bool placed_ = false;
};

}  // namespace pg

#pragma once
// RewardNotice: when the player closes a rewarded video before its end, a message says that
// nothing was earned, for a few seconds. It follows the ad controller's count of early closes.
#include "platform/behaviour.h"

namespace pg {

class RewardNotice final : public Behaviour {
 public:
  GameObject* message = nullptr;  // hidden until an early close
  float seconds = 3;

  void Update() override;
  void HideMessage();

  std::span<const Operation> operations() const override;
  const char* ClassName() const override { return "RewardNotice"; }
  void Fields(FieldVisitor& v) const override;

 private:
  int seen_ = 0;
};

}  // namespace pg

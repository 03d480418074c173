#pragma once
// PushToTalk: the push-to-talk button's two ends. Press and release colour the button through the
// controller's OnPressedChatVoice, as before, and hold or release the voice chat's talk. A button
// that goes away while held (its screen hidden, the scene reloaded) lets the talk go.
#include "platform/behaviour.h"

namespace pg {

class PushToTalk final : public Behaviour {
 public:
  void Down();
  void Up();
  void OnDisable() override;
  const char* ClassName() const override { return "PushToTalk"; }
};

}  // namespace pg

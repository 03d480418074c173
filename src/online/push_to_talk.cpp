#include "online/push_to_talk.h"

#include "core/game_controller.h"
#include "platform/runtime.h"
#include "platform/ui.h"
#include "platform/voice.h"

namespace pg {

void PushToTalk::Down() {
  if (GameController::Instance) GameController::Instance->OnPressedChatVoice(true);
  runtime().Service<VoiceChat>().SetTalking(true);
}

void PushToTalk::Up() {
  if (GameController::Instance) GameController::Instance->OnPressedChatVoice(false);
  runtime().Service<VoiceChat>().SetTalking(false);
}

void PushToTalk::OnDisable() {
  auto* button = gameObject().GetComponent<HoldButton>();
  if (!button || !button->pressed) return;
  // Only the talk: the controller may be going with the scene, and a hidden button shows nothing.
  button->pressed = false;
  runtime().Service<VoiceChat>().SetTalking(false);
}

}  // namespace pg

// The push-to-talk button: green while pressed, red otherwise. Talking is the voice chat's part.
#include "core/game_controller.h"
#include "platform/ui.h"

namespace pg {

void GameController::OnPressedChatVoice(bool isPressed) {
  BTNChatVoice->color = isPressed ? Color{0, 1, 0, 1} : Color{1, 0, 0, 1};
}

}  // namespace pg

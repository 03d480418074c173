// Game code that calls a library directly instead of a service interface: the check must refuse it.
#include <SDL2/SDL.h>
#include <string>

#include "core/game_controller.h"
#include "platform/runtime.h"

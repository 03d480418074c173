#pragma once
// A runtime header that reaches up into the game: the layer check must refuse it.
#include <vector>

#include "core/game_controller.h"
#include "platform/object.h"

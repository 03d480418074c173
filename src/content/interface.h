#pragma once
// What one press of the rim and suspension buttons changes: kRimStep, kSuspensionStep.
#include "core/stock_look.h"

namespace pg {
class Runtime;

// The sound panel's option buttons pass 0 to kSoundOptions - 1, the decal panel's design buttons
// 0 to kDecalDesigns - 1; the name field takes at most kNameLength characters.
inline constexpr int kSoundOptions = 5;
inline constexpr int kDecalDesigns = 6;
inline constexpr int kNameLength = 16;

class GameController;
// Builds every canvas and panel of the garage and the driving screen, and points the
// controller's references at them.
void BuildInterface(Runtime& rt, GameController& gc);
}  // namespace pg

#pragma once
namespace pg {
class Runtime;
class GameController;
// Builds every canvas and panel of the garage and the driving screen, and points the
// controller's references at them.
void BuildInterface(Runtime& rt, GameController& gc);
}  // namespace pg

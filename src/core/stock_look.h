#pragma once
// A truck's stock look, and how far the garage's buttons can take it away from it.
//
// Paint: a part whose saved channels are all 0 was never painted, and the garage shows its stock
// colour instead (a single 0 channel is an ordinary colour). Spawned trucks show what the garage
// shows, on the owner's screen and on everyone else's.
//
// Rim size and suspension height: the garage checks its range before a press only, so one press
// may pass an end by one step. A value from another client is held to what the buttons can reach.
#include <string_view>

#include "platform/math.h"

namespace pg {

inline constexpr Color kStockBody{1, 0, 0, 1};          // red
inline constexpr Color kStockWheels{1, 1, 1, 1};        // white
inline constexpr Color kStockWindows{1, 1, 1, 0.2f};    // translucent white

// The colour a part shows for its saved channels. Body and wheels keep no alpha: it is always 1.
inline Color ShownBody(float r, float g, float b) {
  return r == 0 && g == 0 && b == 0 ? kStockBody : Color{r, g, b, 1};
}
inline Color ShownWheels(float r, float g, float b) {
  return r == 0 && g == 0 && b == 0 ? kStockWheels : Color{r, g, b, 1};
}
inline Color ShownWindows(float r, float g, float b, float a) {
  return r == 0 && g == 0 && b == 0 && a == 0 ? kStockWindows : Color{r, g, b, a};
}

// One press of the rim buttons changes the rim size by this much; the garage keeps the size
// between 1 (the stock rim) and 1.2, checked before each press.
inline constexpr float kRimStep = 0.05f;
inline constexpr float kRimSizeMin = 1.0f - kRimStep;
inline constexpr float kRimSizeMax = 1.2f + kRimStep;

// One press of the suspension buttons moves the chassis by this much (metres); the garage keeps
// the height between -0.5 and 0 (as built, the stock height), checked before each press.
inline constexpr float kSuspensionStep = 0.1f;
inline constexpr float kSuspensionMin = -0.5f - kSuspensionStep;
inline constexpr float kSuspensionMax = 0.0f + kSuspensionStep;
inline constexpr float kStockSuspension = 0.0f;

// The rim scale a spawned truck is given is the rim size times this factor of its car model
// (GetSizeWheel); 0 for any other key.
inline float RimFactor(std::string_view carModel) {
  if (carModel == "saveiro") return 89;
  if (carModel == "amarok") return 110;
  if (carModel == "hilux") return 105;
  return 0;
}

}  // namespace pg

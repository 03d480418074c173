#pragma once
// The driving controls from the keyboard and a game pad, as plain values (SDL reads the devices;
// this turns what is held into the driving input). Arrows or WASD steer and pedal, space brakes,
// shift is nitro; on a pad with the standard layout the right trigger accelerates, the left
// trigger brakes and reverses, the left stick or the d-pad steers, B brakes and A is nitro.
#include "platform/vehicle.h"

namespace pg {

struct DrivingKeys {
  bool up = false, down = false, left = false, right = false;  // arrows or W S A D
  bool space = false, shift = false;
};

struct PadState {
  bool connected = false;
  float leftX = 0;                              // -1..1
  float leftTrigger = 0, rightTrigger = 0;      // 0..1
  bool a = false, b = false, dpadLeft = false, dpadRight = false;
};

// What the held keys and pad ask for (a stick inside its dead zone asks for nothing).
DrivingInput MapDriving(const DrivingKeys& keys, const PadState& pad);

// Writes what changed since the previous frame's request into `input`: the devices say
// something only when their state changes, so the on-screen driving buttons (which write on
// press and release) and the keyboard can share one input, the last change winning.
void ApplyChanges(const DrivingInput& previous, const DrivingInput& now, DrivingInput& input);

}  // namespace pg

/*
 * Merges held keys and pad state into one driving request, and copies only the fields that differ
 * from the previous request into the shared input.
 */
#include "frontend/sdl_input.h"

#include <algorithm>
#include <cmath>

namespace pg {

namespace {
constexpr float kDeadZone = 0.15f;
}

DrivingInput MapDriving(const DrivingKeys& keys, const PadState& pad) {
  DrivingInput in;
  float throttle = (keys.up ? 1.0f : 0.0f) - (keys.down ? 1.0f : 0.0f);
  float steer = (keys.right ? 1.0f : 0.0f) - (keys.left ? 1.0f : 0.0f);
  bool brake = keys.space, nitro = keys.shift;
  if (pad.connected) {
    throttle += pad.rightTrigger - pad.leftTrigger;
    // Keys win over the pad; left and right held together cancel to 0, which lets the pad steer.
    if (steer == 0) {
      float stick = std::fabs(pad.leftX) > kDeadZone ? pad.leftX : 0.0f;
      if (pad.dpadLeft) stick = -1;
      // With both held, right wins.
      if (pad.dpadRight) stick = 1;
      steer = stick;
    }
    brake = brake || pad.b;
    nitro = nitro || pad.a;
  }
  // Key and trigger add up, so both at full give 2, cut to 1 here.
  in.throttle = std::clamp(throttle, -1.0f, 1.0f);
  in.steer = std::clamp(steer, -1.0f, 1.0f);
  in.brake = brake;
  in.nitro = nitro;
  return in;
}

void ApplyChanges(const DrivingInput& previous, const DrivingInput& now, DrivingInput& input) {
  if (now.throttle != previous.throttle) input.throttle = now.throttle;
  if (now.steer != previous.steer) input.steer = now.steer;
  if (now.brake != previous.brake) input.brake = now.brake;
  if (now.handbrake != previous.handbrake) input.handbrake = now.handbrake;
  if (now.nitro != previous.nitro) input.nitro = now.nitro;
}

}  // namespace pg

/*
 * Plays keyframed poses. Play selects a state, resets its clock and samples it at time 0; each
 * later Sample advances the clock, finds the keys on either side of it and writes the blended pose
 * into the local transforms. Both work on the same current clip, clock and playing flag. A clip
 * that does not loop stops on its final pose.
 */
#include "platform/animation.h"

#include <algorithm>

#include "platform/log.h"

namespace pg {

float AnimationClip::length() const {
  float len = 0;
  for (const auto& t : tracks)
    if (!t.keys.empty()) len = std::max(len, t.keys.back().time);
  return len;
}

void Animation::Play(std::string_view state) {
  auto it = states.find(state);
  if (it == states.end()) {
    Log("The animation state " + std::string(state) + " could not be played because it couldn't be found!");
    return;
  }
  lastPlayed_ = it->first;
  played_.push_back(it->first);
  // Points into the map, so the state must not be erased while it is current; adding other states
  // does not move it.
  current_ = &it->second;
  stateTime_ = 0;
  playing_ = true;
  Sample(0);
}

void Animation::Sample(float dt) {
  if (!playing_ || !current_) return;
  stateTime_ += dt;
  const float len = current_->length();
  float t = stateTime_;
  // Only t wraps, stateTime_ keeps growing: 5 s into a 2 s loop samples t = 1. A loop of length 0
  // takes the other branch and stops at once.
  if (current_->loop && len > 0) {
    while (t > len) t -= len;
  } else if (t >= len) {
    t = len;
    playing_ = false;
  }
  for (const auto& track : current_->tracks) {
    if (track.keys.empty()) continue;
    Transform* target = track.path.empty() ? &transform() : transform().Find(track.path);
    if (!target) continue;
    const auto& keys = track.keys;
    // The search needs keys sorted by time.
    auto next = std::upper_bound(keys.begin(), keys.end(), t,
                                 [](float v, const AnimationKey& k) { return v < k.time; });
    AnimationKey pose;
    if (next == keys.begin()) {
      pose = keys.front();
    } else if (next == keys.end()) {
      pose = keys.back();
    } else {
      const AnimationKey& a = *(next - 1);
      const AnimationKey& b = *next;
      float span = b.time - a.time;
      float u = span > 0 ? (t - a.time) / span : 1.0f;
      // Ease in and out: moves start and stop gently.
      u = u * u * (3 - 2 * u);
      pose.position = Lerp(a.position, b.position, u);
      pose.rotation = Slerp(a.rotation, b.rotation, u);
      pose.scale = Lerp(a.scale, b.scale, u);
    }
    target->localPosition = pose.position;
    target->localRotation = pose.rotation;
    target->localScale = pose.scale;
  }
}

void Animation::Fields(FieldVisitor& v) const {
  v.Field("lastPlayed", lastPlayed_);
  v.Field("played", played_);
}

}  // namespace pg

#pragma once
// The animation player: named states of keyframed moves. Playing a state starts it from its first
// key; the runtime samples playing states every frame (headless too), so a camera move or a truck
// bed ends in the same pose in every kind of run.
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/object.h"

namespace pg {

struct AnimationKey {
  float time = 0;  // seconds from the state's start
  Vec3 position;
  Quat rotation;
  Vec3 scale = {1, 1, 1};
};

// Moves one transform: the player's own object (empty path) or a child by its path of names.
struct AnimationTrack {
  std::string path;
  std::vector<AnimationKey> keys;
};

struct AnimationClip {
  std::vector<AnimationTrack> tracks;
  bool loop = false;
  float length() const;
};

class Animation final : public Component {
 public:
  std::map<std::string, AnimationClip, std::less<>> states;

  // Plays the state from its start. A name the player does not have plays nothing (log line).
  void Play(std::string_view state);
  bool IsPlaying() const { return playing_; }
  const std::string& lastPlayed() const { return lastPlayed_; }
  const std::vector<std::string>& played() const { return played_; }
  float stateTime() const { return stateTime_; }

  // Moves the tracks to the pose at the state's current time (the runtime calls this).
  void Sample(float dt);

  const char* ClassName() const override { return "Animation"; }
  void Fields(FieldVisitor& v) const override;

 private:
  std::string lastPlayed_;
  std::vector<std::string> played_;
  const AnimationClip* current_ = nullptr;
  float stateTime_ = 0;
  bool playing_ = false;
};

}  // namespace pg

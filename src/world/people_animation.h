#pragma once
// PeopleAnimation: one person of the garage crowd. Each person idles or talks, a new calm
// animation chosen at random every 14 s; while the player's truck plays music (GameController's
// isPlayingSong, read at each decision) the person dances instead, each dance lasting 22 s.
// Every person runs its own chain of decisions from its own start.
#include <string>
#include <vector>

#include "platform/behaviour.h"

namespace pg {

class Animation;

class PeopleAnimation final : public Behaviour {
 public:
  Animation* anim = nullptr;
  // Entries 0..3 are the calm states, 4 the dance; written before the first frame.
  std::vector<std::string> animationName = std::vector<std::string>(5);

  void Start() override;
  void UpdateAnimation();

  std::span<const Operation> operations() const override;
  const char* ClassName() const override { return "PeopleAnimation"; }
  void Fields(FieldVisitor& v) const override;
};

}  // namespace pg

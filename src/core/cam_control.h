#pragma once
// CamControl: the garage camera's moves between the main view and the close-ups of the sound,
// wheel, engine and decal panels, by move code.
#include "platform/behaviour.h"

namespace pg {

class Animation;

class CamControl final : public Behaviour {
 public:
  static CamControl* Instance;
  Animation* anim = nullptr;

  void Awake() override;
  void Start() override;
  // Plays the state of camera move code `ant` (1..8) at once; any other code plays nothing.
  void SetAnimation(int ant);

  std::span<const Operation> operations() const override;
  const char* ClassName() const override { return "CamControl"; }
  void Fields(FieldVisitor& v) const override;
};

}  // namespace pg

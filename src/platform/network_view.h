#pragma once
// The network identity of a scene object created through the multiplayer service: which object it
// is on every client, whether this client owns it, and who does. It is the object's one observer
// of the state stream and hands the stream to the components it observes, in their order, so one
// message carries all of them (the truck's properties first, then its pose).
#include <string>
#include <vector>

#include "platform/behaviour.h"
#include "platform/multiplayer.h"

namespace pg {

class NetworkView final : public Behaviour, public StateObserver {
 public:
  NetworkId id = 0;
  bool isMine = true;
  std::string owner;  // the owner's nickname
  std::vector<StateObserver*> observed;

  void OnStateStream(StateStream& stream) override;
  const char* ClassName() const override { return "NetworkView"; }
  void Fields(FieldVisitor& v) const override;
};

// Keeps other players' trucks where their owners drive them: the owner streams the pose and speed,
// the others ease towards the last pose they received.
class NetworkTransform final : public Behaviour, public StateObserver {
 public:
  float followRate = 12;  // 1/s

  void OnStateStream(StateStream& stream) override;
  void Update() override;
  const char* ClassName() const override { return "NetworkTransform"; }

 private:
  bool hasTarget_ = false;
  Vec3 target_;
  Quat targetRotation_;
};

}  // namespace pg

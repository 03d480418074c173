#pragma once
// RotatePlayerName: keeps a truck's name tag parallel to the screen, by copying the follow camera's
// rotation after every frame. It looks the camera up 0.25 s after the tag becomes active.
#include "platform/behaviour.h"

namespace pg {

class RotatePlayerName final : public Behaviour {
 public:
  // The follow camera's object, by its name in the scene.
  static constexpr const char* kCameraName = "cameraGameplay";
  Transform* camPosition = nullptr;
  bool isEnabled = false;

  void OnEnable() override;
  void LateUpdate() override;
  std::span<const Operation> operations() const override;
  const char* ClassName() const override { return "RotatePlayerName"; }
  void Fields(FieldVisitor& v) const override;

 private:
  void GetCam();
};

}  // namespace pg

/*
 * A delayed lookup by name stores the camera's transform and sets isEnabled; from then on
 * LateUpdate copies the rotation from it.
 */
#include "online/rotate_player_name.h"

#include "platform/log.h"
#include "platform/runtime.h"

namespace pg {

void RotatePlayerName::OnEnable() { Invoke("GetCam", 0.25f); }

void RotatePlayerName::GetCam() {
  GameObject* cam = runtime().Find(kCameraName);
  // A failed lookup leaves both fields as they were; the next try comes with the next OnEnable.
  if (!cam) return;
  camPosition = &cam->transform();
  isEnabled = true;
}

void RotatePlayerName::LateUpdate() {
  if (!isEnabled || !camPosition) return;
  Log("Passando na camera");
  transform().SetRotation(camPosition->rotation());
}

std::span<const Operation> RotatePlayerName::operations() const {
  static const Operations table = {Op("GetCam", &RotatePlayerName::GetCam, false)};
  return table;
}

void RotatePlayerName::Fields(FieldVisitor& v) const {
  v.Field("camPosition", camPosition);
  v.Field("isEnabled", isEnabled);
}

}  // namespace pg

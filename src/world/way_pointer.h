#pragma once
// WayPointer: the arrow on the driving screen that points the way to the gas station. It stands in
// the view's upper left, facing the player like a needle on a dial: straight up when the station
// lies straight ahead of the view, to the left when it lies to the left, down when it lies behind;
// under it a label tells how far it is ("Posto 120 m"). It shows only while the player drives and
// the station is further than arrivedWithin.
#include "platform/behaviour.h"

namespace pg {

class Text;

class WayPointer final : public Behaviour {
 public:
  Transform* station = nullptr;  // where it points
  GameObject* arrow = nullptr;   // the needle; it points along its local +y, facing -z
  Text* label = nullptr;
  float arrivedWithin = 16;      // m from the station's centre
  float viewDistance = 2;        // m in front of the camera
  // Where on the screen, as shares of half the view's width (+ to the left) and height (+ up).
  float screenLeft = 0.72f, screenUp = 0.62f;
  float aspect = 16.0f / 9.0f;   // of the view it is laid out for (the 1280 × 720 canvas)
  // Read by the dump: degrees from the view's straight ahead to the station (+ to the left), and
  // metres from the player's truck to the station.
  float bearing = 0;
  float distance = 0;

  void LateUpdate() override;
  const char* ClassName() const override { return "WayPointer"; }
  void Fields(FieldVisitor& v) const override;

 private:
  void Show(bool shown);
};

}  // namespace pg

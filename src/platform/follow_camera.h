#pragma once
// The follow camera of the driving screen. It keeps the truck at a steady size on screen: it rides
// behind the truck's centre, along a heading that follows the truck's with a little lag, at a
// distance that grows only a little with the forward speed (never nearer than at rest, backing
// included, and never beyond maxDistance). It looks a little ahead of the truck along its
// heading, so in a turn the view leads into the turn. Bumps reach it smoothed.
#include "platform/behaviour.h"

namespace pg {

class DriveController;

class FollowCamera final : public Behaviour {
 public:
  DriveController* target = nullptr;
  // Behind the truck's centre, on the ground: restDistance at a standstill, distancePerSpeed more
  // for each m/s forward, up to maxDistance.
  float restDistance = 7.2f;
  float distancePerSpeed = 0.03f;  // m per m/s: 7.7 m at 60 km/h, 8.5 m at 150
  float maxDistance = 9.0f;
  float height = 2.7f;             // m above the truck's ground point
  float lookHeight = 1.1f;         // the point looked at, above the truck's ground point
  float lookAheadPerSpeed = 0.2f;  // m ahead of the truck per m/s forward ...
  float maxLookAhead = 4.0f;       // ... up to this
  float yawStiffness = 4.0f;       // 1/s: how fast the camera swings in behind the truck
  float maxYawLag = 25.0f;         // degrees: the most of the truck's side it ever shows
  float heightStiffness = 6.0f;    // 1/s: how fast it follows the truck up and down

  void Awake() override;
  void OnDestroy() override;
  void SetTarget(DriveController* t) { target = t; }
  void LateUpdate() override;
  // The distance it keeps from the truck's centre, along the ground, now.
  float distance() const { return distance_; }
  const char* ClassName() const override { return "FollowCamera"; }
  void Fields(FieldVisitor& v) const override;

 private:
  bool placed_ = false;
  const DriveController* placedFor_ = nullptr;
  float yaw_ = 0;       // radians: the heading the camera looks along
  float groundY_ = 0;   // the truck's ground height, smoothed
  float distance_ = 0;
};

}  // namespace pg

#pragma once
// RideHeight: how a truck's body and wheels stand for its suspension height and rim size.
//
// The chassis carries the suspension height the garage chose (its local y, 0 as built, down to
// -0.5 and a step past it). The body rides on the axles as a suspension would: a bigger rim lifts
// the axles (the tyre stands on the ground), and the suspension setting lowers the body over them
// by a share of the height asked for, down to the bump stops: never so far that a tyre reaches
// into its arch or that the lowest part of the body (the bumpers) reaches the ground.
//
// In the garage the wheel positions are moved to the tyre's height; on the road the physics places
// the wheels and the truck's drive controller is told how far above its physics wheel the drawn
// tyre's centre stands.
#include <string>
#include <utility>
#include <vector>

#include "platform/behaviour.h"

namespace pg {

class DriveController;

class RideHeight final : public Behaviour {
 public:
  Transform* chassis = nullptr;           // carries the suspension height
  Transform* body = nullptr;              // the body, a child of the chassis
  std::vector<Transform*> wheels;         // the wheel positions (the garage moves them)
  std::vector<Transform*> rims;           // the rim under each wheel position, with the models under it
  DriveController* drive = nullptr;       // on the road
  float tyreRadiusPerScale = 0.0034f;     // tyre radius of a wheel model at scale 1 with no mesh
  float stockRadius = 0.32f;              // the wheel radius the body is drawn around (its axle at y 0)
  // In the body's frame, above its axles: the top of the wheel arches, and its lowest point (< 0).
  float archTop = 0.45f;
  float lowest = -0.12f;
  float dropPerMetre = 0.25f;             // body travel per metre of suspension height asked for
  float keepClear = 0.02f;                // m left between a tyre and its arch, and under the body

  // The tyre radius the truck shows now, and the body's drop (< 0) or rise from riding on its axles.
  float tyreRadius = 0;
  float drop = 0;

  void LateUpdate() override;
  const char* ClassName() const override { return "RideHeight"; }
  void Fields(FieldVisitor& v) const override;

  // The drop of the body for a suspension height and a tyre radius (also read by the tests).
  float DropFor(float height, float radius) const;

 private:
  float ModelRadius(const Transform& model);
  std::vector<std::pair<std::string, float>> modelRadii_;  // by mesh name, as modelled
};

}  // namespace pg

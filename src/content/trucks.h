#pragma once
// The three pickups as scene objects: the garage trucks and the driving templates share one
// builder, so a truck looks the same in the garage and on the road.
#include <array>
#include <string>
#include <vector>

#include "platform/drive_model.h"
#include "platform/render.h"
#include "platform/runtime.h"
#include "platform/vehicle_physics.h"

namespace pg::content {

struct TruckSpec {
  const char* key;    // car model key: "saveiro", "amarok", "hilux"
  float length;       // metres
  float width;
  float height;
  float wheelBase;
  float track;
  float wheelRadius;
  float rimWidth;     // rest scale of the garage rim transforms: (width, k, k)
  float rimScale;     // k
  // How it drives.
  float mass;         // kg
  float drag;         // N per (m/s)²: ½ · air density · Cd · frontal area
  float pull;         // N at the road per N·m of torque, at the stock gearing
};

const TruckSpec& Spec(std::string_view key);

// The body's shape where the suspension meets it, in the body's frame (y 0 at the axles of the
// stock wheel): the top of the wheel arches, and the lowest point of the body (below the axles).
struct BodyShape {
  float archTop;
  float lowest;
};
BodyShape BodyShapeOf(const TruckSpec& spec);
const std::array<TruckSpec, 3>& Specs();

// Number of wheel models at each wheel position, and of speaker-box options in each truck bed.
inline constexpr int kWheelModels = 6;
inline constexpr int kSpeakerOptions = 5;

struct TruckParts {
  GameObject* root = nullptr;
  Transform* chassis = nullptr;
  GameObject* bed = nullptr;  // the truck bed, whose cover opens
  std::array<std::vector<GameObject*>, 4> wheels;  // FR, FL, RR, RL: the six models at each
  std::vector<Transform*> rims;                    // the rim transform of each wheel position
  std::vector<GameObject*> speakers;               // option 0 has no box
  Renderer* decal1 = nullptr;
  Renderer* decal2 = nullptr;
  std::vector<Renderer*> paintable;                // renderers that wear the truck's paint
};

// Builds a truck under `parent` (or as a root) named `name`, painted with the material set whose
// names end in `materialSuffix` ("local", "net01", ...).
TruckParts BuildTruck(Runtime& rt, const TruckSpec& spec, std::string name, GameObject* parent,
                      const std::string& materialSuffix, bool garage);

// The physics of a truck: its box, wheels, mass and drag.
vehicle::VehicleParams PhysicsOf(const TruckSpec& spec);
// Its drive train: the engine curve through its gearing.
vehicle::DriveTuning DriveOf(const TruckSpec& spec);

// The behaviours of a truck on the road: PlayerProperties and NetworkMaterials on the root, and the
// appliers that show the customisation 2 s after the truck becomes active (the bed at 2.1 s). A
// local truck (`multiplayer` false) carries no paint applier: its PlayerProperties keep the
// template's colours, and its renderers already wear the garage's own painted material set.
void AddDrivingBehaviours(const TruckParts& parts, bool multiplayer);
// The paint appliers of a networked truck: one per paint position of every renderer under `root`
// that wears a paint material (body, wheels, windows).
void AddPaintAppliers(GameObject& root);

// The driving templates: "saveiroOFF", "amarokOFF", "hiluxOFF".
void DefineTruckTemplates(Resources& resources);
// The online templates: "saveiro", "amarok", "hilux" (after the driving templates).
void DefineOnlineTruckTemplates(Resources& resources);

}  // namespace pg::content

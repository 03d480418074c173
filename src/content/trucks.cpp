#include "content/trucks.h"

#include "content/builders.h"
#include "core/set_open_cacamba.h"
#include "customisation/set_cacamba_game_play.h"
#include "customisation/set_decals.h"
#include "customisation/set_material.h"
#include "customisation/set_som.h"
#include "customisation/set_suspensao.h"
#include "customisation/set_wheels.h"
#include "customisation/ride_height.h"
#include "online/network_materials.h"
#include "online/player_properties.h"
#include "platform/animation.h"
#include "platform/collider.h"
#include "platform/vehicle.h"

namespace pg::content {

namespace {
const std::array<TruckSpec, 3> kSpecs = {{
    {"saveiro", 4.50f, 1.70f, 1.50f, 2.75f, 1.45f, 0.32f, 89, 95, 1250, 0.38f, 14},
    {"amarok", 5.25f, 1.95f, 1.83f, 3.10f, 1.65f, 0.38f, 100, 110, 2100, 0.50f, 22},
    {"hilux", 5.30f, 1.85f, 1.82f, 3.08f, 1.56f, 0.37f, 100, 105, 2050, 0.48f, 22},
}};

// Wheel positions in the truck's frame: y up, z forward, and so (the world is right-handed) the
// truck's right is -x.
Vec3 WheelPosition(const TruckSpec& s, int i) {
  const float x = (i == 0 || i == 2) ? -s.track / 2 : s.track / 2;
  const float z = i < 2 ? s.wheelBase / 2 : -s.wheelBase / 2;
  return {x, s.wheelRadius, z};
}
constexpr const char* kWheelNames[4] = {"rodaFR", "rodaFL", "rodaRR", "rodaRL"};

// The bed cover swings up about its front edge.
void AddBedStates(Animation& anim, const std::string& coverPath, Vec3 coverPos, const char* openName,
                  const char* closeName) {
  const Quat shut = Quat::Identity();
  const Quat up = Quat::Euler(75, 0, 0);
  AnimationClip open;
  open.tracks.push_back({coverPath, {{0, coverPos, shut}, {0.8f, coverPos, up}}});
  AnimationClip close;
  close.tracks.push_back({coverPath, {{0, coverPos, up}, {0.8f, coverPos, shut}}});
  anim.states[openName] = open;
  anim.states[closeName] = close;
}
}  // namespace

vehicle::VehicleParams PhysicsOf(const TruckSpec& spec) {
  vehicle::VehicleParams p;
  p.halfExtents = {spec.width / 2 - 0.05f, 0.5f, spec.length / 2};
  p.wheelRadius = spec.wheelRadius;
  const float x = spec.track / 2, z = spec.wheelBase / 2;
  p.wheels[0].position = {x, -0.2f, z};
  p.wheels[1].position = {-x, -0.2f, z};
  p.wheels[2].position = {x, -0.2f, -z};
  p.wheels[3].position = {-x, -0.2f, -z};
  p.mass = spec.mass;
  p.dragCoefficient = spec.drag;
  return p;
}

vehicle::DriveTuning DriveOf(const TruckSpec& spec) {
  vehicle::DriveTuning t;
  t.forcePerTorque = spec.pull;
  // Brakes for the truck's weight: 0.85 g.
  t.maxBrakeForce = 0.85f * 9.81f * spec.mass;
  return t;
}

const std::array<TruckSpec, 3>& Specs() { return kSpecs; }

const TruckSpec& Spec(std::string_view key) {
  for (const auto& s : kSpecs)
    if (key == s.key) return s;
  return kSpecs[0];
}

TruckParts BuildTruck(Runtime& rt, const TruckSpec& spec, std::string name, GameObject* parent,
                      const std::string& materialSuffix, bool garage) {
  TruckParts parts;
  const std::string key = spec.key;
  const std::string body = "BASE-" + materialSuffix, rims = "Rodao-" + materialSuffix,
                    glass = "VIDROS-" + materialSuffix;
  GameObject& root = Make(rt, std::move(name), parent);
  parts.root = &root;

  // The chassis carries the suspension height as its local y.
  GameObject& chassis = Make(rt, "chassi", &root);
  parts.chassis = &chassis.transform();
  GameObject& shell = Make(rt, "carroceria", &chassis, {0, spec.wheelRadius, 0});
  parts.paintable.push_back(&Draw(shell, "truck." + key + ".body", {body, glass, "Cromado", "Farol", "Lanterna"}));
  Draw(Make(rt, "interior", &shell), "truck." + key + ".interior", {"Interior"});

  // The bed, with its cover and the speaker-box options.
  const float bedZ = -spec.length * 0.28f;
  GameObject& bed = Make(rt, "cacamba", &shell, {0, spec.height * 0.42f, bedZ});
  parts.bed = &bed;
  const Vec3 coverPos{0, 0.02f, spec.length * 0.16f};
  GameObject& cover = Make(rt, "tampa", &bed, coverPos);
  parts.paintable.push_back(&Draw(cover, "truck." + key + ".bedcover", {body}));
  GameObject& sons = Make(rt, "sons", &bed);
  for (int i = 0; i < kSpeakerOptions; ++i) {
    GameObject& opt = Make(rt, "som" + std::to_string(i), &sons);
    if (i > 0) Draw(opt, "speakers." + std::to_string(i), {"Caixa-Som", "Alto-Falante"});
    opt.SetActive(i == 0);
    parts.speakers.push_back(&opt);
  }
  // The garage truck moves its bed from its own root; a driving truck's bed moves itself.
  if (garage) {
    AddBedStates(root.AddComponent<Animation>(), "chassi/carroceria/cacamba/tampa", coverPos, "open", "close");
    root.AddComponent<SetOpenCacamba>();
  } else {
    AddBedStates(bed.AddComponent<Animation>(), "tampa", coverPos, "Open", "Close");
  }

  // Decal surfaces on both flanks.
  GameObject& d1 = Make(rt, "adesivoP1", &shell, {-spec.width / 2 - 0.005f, spec.height * 0.35f, 0},
                        Quat::Euler(0, 180, 0));
  parts.decal1 = &Draw(d1, "decal." + key + ".right", {"Adesivo00"});
  GameObject& d2 = Make(rt, "adesivoP2", &shell, {spec.width / 2 + 0.005f, spec.height * 0.35f, 0});
  parts.decal2 = &Draw(d2, "decal." + key + ".left", {"Adesivo00"});

  // Wheels: each position has a rim transform and the six wheel models under it. Wheel meshes are
  // modelled at 1/100 scale: a rim scale of 100 is the wheel as built.
  for (int w = 0; w < 4; ++w) {
    GameObject& pos = Make(rt, kWheelNames[w], &root, WheelPosition(spec, w));
    GameObject& rim = Make(rt, std::string("aro") + (kWheelNames[w] + 4), &pos, {}, {},
                           garage ? Vec3{spec.rimWidth, spec.rimScale, spec.rimScale} : Vec3{1, 1, 1});
    parts.rims.push_back(&rim.transform());
    for (int m = 0; m < kWheelModels; ++m) {
      // Left-side wheels face outwards the other way.
      GameObject& model = Make(rt, "roda" + std::to_string(m), &rim, {}, w % 2 == 1 ? Quat::Euler(0, 180, 0) : Quat{},
                               garage ? Vec3{1, 1, 1} : Vec3{100, spec.rimScale, spec.rimScale});
      auto& r = Draw(model, "wheel." + std::to_string(m), {"Pneu", rims});
      parts.paintable.push_back(&r);
      model.SetActive(m == 0);
      parts.wheels[static_cast<size_t>(w)].push_back(&model);
    }
  }
  // The body rides on the axles for the suspension height and rim size; the wheels stand on the
  // ground at the tyre's radius (on the road the physics places the player's).
  auto& ride = root.AddComponent<RideHeight>();
  ride.chassis = parts.chassis;
  ride.body = &shell.transform();
  ride.rims = parts.rims;
  for (int w = 0; w < 4; ++w) ride.wheels.push_back(root.transform().Find(kWheelNames[w]));
  ride.stockRadius = spec.wheelRadius;
  const BodyShape shape = BodyShapeOf(spec);
  ride.archTop = shape.archTop;
  ride.lowest = shape.lowest;
  return parts;
}

void AddPaintAppliers(GameObject& root) {
  // One applier per paint position, by the material set the renderer wears.
  for (Renderer* r : root.GetComponentsInChildren<Renderer>()) {
    for (size_t i = 0; i < r->materials.size(); ++i) {
      const std::string& name = r->materials[i]->name();
      const bool body = name.starts_with("BASE-"), wheels = name.starts_with("Rodao-"),
                 windows = name.starts_with("VIDROS-");
      if (!body && !wheels && !windows) continue;
      auto& apply = r->gameObject().AddComponent<SetMaterial>();
      apply.optMaterialIndex = {static_cast<int>(i)};
      apply.lataria = body;
      apply.rodas = wheels;
      apply.vidros = windows;
    }
  }
}

void AddDrivingBehaviours(const TruckParts& parts, bool multiplayer) {
  GameObject& root = *parts.root;
  auto& props = root.AddComponent<PlayerProperties>();
  props.isMultiplayer = multiplayer;
  props.speakerOptions = static_cast<int>(parts.speakers.size());
  root.AddComponent<NetworkMaterials>();
  if (multiplayer) AddPaintAppliers(root);
  auto& wheels = root.AddComponent<SetWheels>();
  wheels.FR = parts.wheels[0], wheels.FL = parts.wheels[1], wheels.RR = parts.wheels[2], wheels.RL = parts.wheels[3];
  root.AddComponent<SetSuspensao>().Chassi = parts.chassis;
  root.AddComponent<SetSom>().SomOPT = parts.speakers;
  parts.decal1->gameObject().AddComponent<SetDecals>();
  parts.decal2->gameObject().AddComponent<SetDecals>();
  parts.bed->AddComponent<SetCacambaGamePlay>();
}

void DefineTruckTemplates(Resources& resources) {
  for (const TruckSpec& spec : kSpecs) {
    resources.DefineTemplate(std::string(spec.key) + "OFF", [&spec](Runtime& rt) -> GameObject& {
      TruckParts parts = BuildTruck(rt, spec, std::string(spec.key) + "OFF", nullptr, "local", false);
      GameObject& root = *parts.root;
      root.tag = "car";
      root.AddComponent<BoxCollider>(Vec3{0, spec.height / 2, 0}, Vec3{spec.width, spec.height, spec.length}, false);
      auto& drive = root.AddComponent<DriveController>();
      drive.params = PhysicsOf(spec);
      drive.tuning = DriveOf(spec);
      // The physics lists its wheels front left, front right, rear left, rear right.
      drive.wheelVisuals = {root.transform().Find("rodaFL"), root.transform().Find("rodaFR"),
                            root.transform().Find("rodaRL"), root.transform().Find("rodaRR")};
      root.GetComponent<RideHeight>()->drive = &drive;
      AddDrivingBehaviours(parts, false);
      return root;
    });
  }
}

}  // namespace pg::content

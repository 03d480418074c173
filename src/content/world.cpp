#include "content/world.h"

#include <cmath>
#include <vector>

#include "content/builders.h"
#include "platform/collider.h"
#include "platform/static_body.h"
#include "world/posto_de_gasolina.h"

namespace pg::content {

namespace {

constexpr float kRoadWidth = 10;
constexpr float kRoadLift = 0.01f;  // drawn a hair above the grass

struct Segment {
  Vec3 from, to;
};
// The road: out of the garage door, north past the spawn point and the gas station, then round a
// rectangle and back.
const std::vector<Segment> kRoads = {
    {{0, 0, 6}, {0, 0, 320}},     {{0, 0, 320}, {160, 0, 320}}, {{160, 0, 320}, {160, 0, 20}},
    {{160, 0, 20}, {0, 0, 20}},
};

GameObject& Box(Runtime& rt, const std::string& name, GameObject* parent, Vec3 center, Vec3 size,
                const std::string& material, bool solid, Quat rot = {}) {
  GameObject& o = Make(rt, name, parent, center, rot, size);
  Draw(o, "prim.box", {material});
  if (solid) {
    auto& body = o.AddComponent<StaticBody>();
    body.halfExtents = size * 0.5f;
  }
  return o;
}

void BuildRoads(Runtime& rt, GameObject& world, std::vector<Vec3>& recovery) {
  GameObject& roads = Make(rt, "estradas", &world);
  int n = 0;
  for (const Segment& s : kRoads) {
    const Vec3 d = s.to - s.from;
    const float len = d.Length();
    const float heading = std::atan2(d.x, d.z) * 180.0f / 3.14159265f;
    const Vec3 mid = (s.from + s.to) * 0.5f + Vec3{0, kRoadLift, 0};
    // A little longer than the segment, so corners are covered.
    Draw(Make(rt, "estrada" + std::to_string(n), &roads, mid, Quat::Euler(0, heading, 0),
              {kRoadWidth, 1, len + kRoadWidth}),
         "prim.plane", {"Asfalto"});
    for (float t = 0; t <= len; t += 20) recovery.push_back(s.from + d * (t / len) + Vec3{0, 0.5f, 0});
    ++n;
  }
}

void BuildGasStation(Runtime& rt, GameObject& world) {
  // Beside the road, on the right going north (the world is right-handed: right is -x).
  GameObject& station = Make(rt, "PostoDeGasolina", &world, {-10, 0, 160});
  station.AddComponent<BoxCollider>(Vec3{0, 1.5f, 0}, Vec3{8, 3, 14}, true);
  station.AddComponent<PostoDeGasolina>();
  Draw(Make(rt, "pista", &station, {0, 2 * kRoadLift, 0}, {}, {10, 1, 24}), "prim.plane", {"Concreto"});
  Box(rt, "cobertura", &station, {0, 5.2f, 0}, {9, 0.4f, 16}, "Posto-Cobertura", false);
  for (int i = 0; i < 4; ++i) {
    const float x = (i % 2 ? 3.8f : -3.8f), z = (i / 2 ? 6.5f : -6.5f);
    Box(rt, "pilar" + std::to_string(i), &station, {x, 2.5f, z}, {0.4f, 5, 0.4f}, "Concreto", true);
  }
  Box(rt, "bomba0", &station, {0, 0.8f, -3}, {0.8f, 1.6f, 1.2f}, "Posto-Bomba", true);
  Box(rt, "bomba1", &station, {0, 0.8f, 3}, {0.8f, 1.6f, 1.2f}, "Posto-Bomba", true);
  Box(rt, "loja", &station, {-11, 2, 0}, {8, 4, 12}, "Garagem-Parede", true);
}

void BuildObstacles(Runtime& rt, GameObject& world) {
  GameObject& obstacles = Make(rt, "obstaculos", &world);
  const Vec3 cones[] = {{3, 0.4f, 60}, {-3, 0.4f, 75}, {3, 0.4f, 90}, {-3, 0.4f, 105}};
  int i = 0;
  for (Vec3 c : cones) Box(rt, "barreira" + std::to_string(i++), &obstacles, c, {0.8f, 0.8f, 0.8f}, "Barreira", true);
  // A ramp on the far side of the loop, and a few crates beside the road.
  Box(rt, "rampa", &obstacles, {160, 0.9f, 170}, {8, 0.6f, 12}, "Concreto", true, Quat::Euler(-10, 0, 0));
  Box(rt, "caixote0", &obstacles, {12, 0.75f, 240}, {1.5f, 1.5f, 1.5f}, "Madeira", true);
  Box(rt, "caixote1", &obstacles, {13.6f, 0.75f, 241}, {1.5f, 1.5f, 1.5f}, "Madeira", true);
  Box(rt, "caixote2", &obstacles, {12.8f, 2.25f, 240.5f}, {1.5f, 1.5f, 1.5f}, "Madeira", true);
}

}  // namespace

GameObject& BuildWorld(Runtime& rt) {
  GameObject& world = Make(rt, "Mundo");
  GameObject& ground = Make(rt, "terreno", &world, {0, 0, 0}, {}, {1200, 1, 1200});
  Draw(ground, "prim.plane", {"Grama"});
  ground.AddComponent<StaticBody>().shape = StaticBody::Shape::Plane;

  std::vector<Vec3> recovery;
  BuildRoads(rt, world, recovery);
  world.AddComponent<RecoveryPoints>().points = recovery;
  BuildGasStation(rt, world);
  BuildObstacles(rt, world);

  GameObject& sun = Make(rt, "Directional Light", nullptr, {0, 20, 0}, Quat::Euler(50, 330, 0));
  auto& l = sun.AddComponent<Light>();
  l.kind = Light::Kind::Directional;
  l.color = {1, 0.96f, 0.9f, 1};
  GameObject& sky = Make(rt, "Ambient Light");
  auto& a = sky.AddComponent<Light>();
  a.kind = Light::Kind::Ambient;
  a.color = {0.55f, 0.6f, 0.7f, 1};
  a.intensity = 0.5f;

  return Make(rt, "spawnerCarPosition", nullptr, {0, 0, 30});
}

}  // namespace pg::content

#include "content/world.h"

#include <cmath>
#include <vector>

#include "content/builders.h"
#include "platform/collider.h"
#include "platform/static_body.h"
#include "platform/render.h"
#include "platform/ui.h"
#include "world/posto_de_gasolina.h"
#include "world/way_pointer.h"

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

GameObject& BuildGasStation(Runtime& rt, GameObject& world) {
  // Beside the road, on the right going north (the world is right-handed: right is -x). In the
  // station's frame the road's edge runs at x = 5: the pumps stand on an island with a lane of more
  // than five metres on either side, the canopy's pillars on the island's ends and at the shop's
  // corners, so a truck drives through either lane and out at either end.
  GameObject& station = Make(rt, "PostoDeGasolina", &world, {-10, 0, 160});
  station.AddComponent<BoxCollider>(Vec3{0, 1.5f, 0}, Vec3{8, 3, 14}, true);
  station.AddComponent<PostoDeGasolina>();
  Draw(Make(rt, "pista", &station, {-1.5f, 2 * kRoadLift, 0}, {}, {13, 1, 26}), "prim.plane", {"Concreto"});
  Box(rt, "ilha", &station, {-1, 0.05f, 0}, {1.4f, 0.1f, 13.4f}, "Concreto", false);
  Box(rt, "cobertura", &station, {-2, 5.2f, 0}, {11, 0.4f, 16}, "Posto-Cobertura", false);
  const Vec3 pillars[] = {{-1, 2.5f, -6.2f}, {-1, 2.5f, 6.2f}, {-7.2f, 2.5f, -6.2f}, {-7.2f, 2.5f, 6.2f}};
  for (int i = 0; i < 4; ++i) Box(rt, "pilar" + std::to_string(i), &station, pillars[i], {0.4f, 5, 0.4f}, "Concreto", true);
  Box(rt, "bomba0", &station, {-1, 0.8f, -3}, {0.8f, 1.6f, 1.2f}, "Posto-Bomba", true);
  Box(rt, "bomba1", &station, {-1, 0.8f, 3}, {0.8f, 1.6f, 1.2f}, "Posto-Bomba", true);
  Box(rt, "loja", &station, {-11, 2, 0}, {8, 4, 12}, "Garagem-Parede", true);
  return station;
}

// The fence that holds the trucks in: drawn as posts and rails, held by four thick walls just
// outside its line (taller than the fence, so nothing climbs over).
void BuildFence(Runtime& rt, GameObject& world) {
  GameObject& fence = Make(rt, "fence", &world);
  Draw(fence, "world.fence", {"Cerca"});
  const FenceLine f = kFence;
  const float depth = 4, high = 3, midX = (f.west + f.east) / 2, midZ = (f.south + f.north) / 2;
  const float halfX = (f.east - f.west) / 2 + depth, halfZ = (f.north - f.south) / 2 + depth;
  struct Side {
    const char* name;
    Vec3 centre, half;
  };
  for (const Side& side : {Side{"fenceNorth", {midX, high / 2, f.north + depth / 2}, {halfX, high / 2, depth / 2}},
                           Side{"fenceSouth", {midX, high / 2, f.south - depth / 2}, {halfX, high / 2, depth / 2}},
                           Side{"fenceEast", {f.east + depth / 2, high / 2, midZ}, {depth / 2, high / 2, halfZ}},
                           Side{"fenceWest", {f.west - depth / 2, high / 2, midZ}, {depth / 2, high / 2, halfZ}}}) {
    Make(rt, side.name, &fence, side.centre).AddComponent<StaticBody>().halfExtents = side.half;
  }
}

// Things to steer by: seen from anywhere inside the fence, each on its own side of the world.
void BuildLandmarks(Runtime& rt, GameObject& world) {
  GameObject& landmarks = Make(rt, "landmarks", &world);
  struct Landmark {
    const char* name;
    const char* mesh;
    std::vector<std::string> materials;
    Vec3 position;
    float heading;
    Vec3 solid;  // half extents of its footprint, standing on the ground
  };
  const Landmark all[] = {
      {"waterTower", "landmark.watertower", {"Concreto", "Caixa-Dagua", "Faixa-Azul"}, {-45, 0, 30}, 0, {2.5f, 7, 2.5f}},
      {"radioMast", "landmark.mast", {"Torre-Vermelha", "Torre-Branca"}, {260, 0, 430}, 0, {2.5f, 1.5f, 2.5f}},
      {"barn", "landmark.barn", {"Celeiro", "Torre-Branca"}, {232, 0, 40}, 90, {7, 4.75f, 5}},
      {"billboard", "landmark.billboard", {"Concreto", "Outdoor", "Garagem-Faixa"}, {80, 0, 338}, 180, {6.2f, 4.6f, 0.3f}},
      {"stationSign", "landmark.stationsign", {"Concreto", "Posto-Cobertura", "Posto-Bomba"}, {-21, 0, 148}, 90,
       {0.3f, 3.5f, 0.3f}},
  };
  for (const Landmark& l : all) {
    GameObject& o = Make(rt, l.name, &landmarks, l.position, Quat::Euler(0, l.heading, 0));
    auto& r = o.AddComponent<Renderer>();
    r.mesh = l.mesh;
    for (const std::string& m : l.materials) r.materials.push_back(&rt.resources().GetMaterial(m));
    // The body's box is centred on its object: a child carries it at the footprint's middle.
    Make(rt, std::string(l.name) + "Solid", &o, {0, l.solid.y, 0}).AddComponent<StaticBody>().halfExtents = l.solid;
  }
  GameObject& trees = Make(rt, "trees", &world);
  Draw(trees, "world.trees", {"Arvore-Tronco", "Arvore-Copa"});
  for (size_t i = 0; i < kTrees.size(); ++i)
    Make(rt, "tree" + std::to_string(i), &trees, kTrees[i] + Vec3{0, 1.3f, 0}).AddComponent<StaticBody>().halfExtents =
        {0.3f, 1.3f, 0.3f};
}

// The arrow to the gas station on the driving screen.
void BuildWayPointer(Runtime& rt, GameObject& station) {
  GameObject& pointer = Make(rt, "wayPointer");
  auto& way = pointer.AddComponent<WayPointer>();
  way.station = &station.transform();
  GameObject& arrow = Make(rt, "arrow", &pointer);
  Draw(arrow, "fx.arrow", {"Seta"});
  arrow.SetActive(false);
  way.arrow = &arrow;
  GameObject& label = Make(rt, "label", &pointer);
  auto& text = label.AddComponent<Text>();
  text.color = {1, 0.85f, 0.2f, 1};
  text.fontSize = 22;
  label.SetActive(false);
  way.label = &text;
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
  GameObject& station = BuildGasStation(rt, world);
  BuildObstacles(rt, world);
  BuildFence(rt, world);
  BuildLandmarks(rt, world);
  BuildWayPointer(rt, station);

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

// The mesh library. Sections:
//   builder        quads, boxes and eight-corner solids, cylinders and discs
//   trucks         body, interior and bed cover of each pickup, from its TruckSpec and a style
//   wheels         six rim designs on one tyre
//   bed parts      speaker boxes, decal surfaces
//   garage, world  floor, walls, bench, ground, roads
//   library        every mesh name and its maker, registered in the resource store
#include "content/meshes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <numbers>

#include "content/trucks.h"
#include "content/world.h"
#include "platform/resources.h"

namespace pg::content {

namespace {


Vec3 Normalize(Vec3 v) {
  const float l = v.Length();
  return l > 0 ? v * (1.0f / l) : Vec3{0, 1, 0};
}

// ---- builder ----------------------------------------------------------------------------------

class Builder {
 public:
  // Starts the next sub-mesh (the next material of the renderer).
  void Next() {
    Close();
    mesh_.subMeshes.push_back({static_cast<uint32_t>(mesh_.indices.size()), 0});
  }

  // A flat quad a-b-c-d (in order around its edge). `outward` says which side is the outside.
  void Quad(Vec3 a, Vec3 b, Vec3 c, Vec3 d, Vec3 outward, float u0 = 0, float v0 = 0, float u1 = 1, float v1 = 1) {
    Vec3 n = Cross(b - a, c - a);
    if (n.Length() < 1e-12f) n = Cross(c - a, d - a);
    if (n.Length() < 1e-12f) return;  // degenerate
    if (Dot(n, outward) < 0) {
      std::swap(b, d);
      std::swap(u0, u1);
      n = n * -1.0f;
    }
    n = Normalize(n);
    const auto base = static_cast<uint32_t>(mesh_.vertices.size());
    mesh_.vertices.push_back({a, n, u0, v0});
    mesh_.vertices.push_back({b, n, u1, v0});
    mesh_.vertices.push_back({c, n, u1, v1});
    mesh_.vertices.push_back({d, n, u0, v1});
    for (uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) mesh_.indices.push_back(base + i);
  }

  void Triangle(Vec3 a, Vec3 b, Vec3 c, Vec3 outward) {
    Vec3 n = Cross(b - a, c - a);
    if (n.Length() < 1e-12f) return;
    if (Dot(n, outward) < 0) {
      std::swap(b, c);
      n = n * -1.0f;
    }
    n = Normalize(n);
    const auto base = static_cast<uint32_t>(mesh_.vertices.size());
    mesh_.vertices.push_back({a, n, 0, 0});
    mesh_.vertices.push_back({b, n, 1, 0});
    mesh_.vertices.push_back({c, n, 0, 1});
    for (uint32_t i : {0u, 1u, 2u}) mesh_.indices.push_back(base + i);
  }

  // A solid of eight corners: p[0..3] the bottom ring, p[4..7] the top ring above them, each
  // ring in the order (-x,-z), (+x,-z), (+x,+z), (-x,+z). Slanted faces make windscreens and hoods.
  void Solid(const std::array<Vec3, 8>& p) {
    Vec3 c{};
    for (const Vec3& q : p) c = c + q;
    c = c * (1.0f / 8);
    auto face = [&](int a, int b, int cc, int d) {
      const Vec3 mid = (p[a] + p[b] + p[cc] + p[d]) * 0.25f;
      Quad(p[a], p[b], p[cc], p[d], mid - c);
    };
    face(0, 1, 2, 3);  // bottom
    face(4, 5, 6, 7);  // top
    face(0, 1, 5, 4);  // back (-z)
    face(3, 2, 6, 7);  // front (+z)
    face(0, 3, 7, 4);  // left (-x)
    face(1, 2, 6, 5);  // right (+x)
  }

  // An axis-aligned box between two corners, optionally turned about `pivot`.
  void Box(Vec3 lo, Vec3 hi, Quat turn = {}, Vec3 pivot = {}) {
    std::array<Vec3, 8> p = {Vec3{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, lo.y, hi.z}, {lo.x, lo.y, hi.z},
                             Vec3{lo.x, hi.y, lo.z}, {hi.x, hi.y, lo.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}};
    for (Vec3& q : p) q = pivot + turn * (q - pivot);
    Solid(p);
  }

  // A box mirrored on both sides of x = 0 (lo.x, hi.x > 0 describe the right one).
  void MirroredBox(Vec3 lo, Vec3 hi) {
    Box(lo, hi);
    Box({-hi.x, lo.y, lo.z}, {-lo.x, hi.y, hi.z});
  }

  // A ring of `segments` quads around an axis from `a` to `b` (radius ra at a, rb at b), with
  // optional discs closing each end. `outwardSign` -1 turns the side faces inward (a tyre's bore).
  void Cylinder(Vec3 a, Vec3 b, float ra, float rb, int segments, bool capA, bool capB, float outwardSign = 1) {
    const Vec3 axis = Normalize(b - a);
    // Two directions across the axis.
    const Vec3 any = std::fabs(axis.y) < 0.9f ? Vec3{0, 1, 0} : Vec3{1, 0, 0};
    const Vec3 s = Normalize(Cross(axis, any));
    const Vec3 t = Cross(axis, s);
    auto dir = [&](int i) {
      const float ang = 2 * kPi * static_cast<float>(i) / static_cast<float>(segments);
      return s * std::cos(ang) + t * std::sin(ang);
    };
    for (int i = 0; i < segments; ++i) {
      const Vec3 d0 = dir(i), d1 = dir(i + 1);
      const Vec3 mid = Normalize(d0 + d1) * outwardSign;
      const float u0 = static_cast<float>(i) / static_cast<float>(segments);
      const float u1 = static_cast<float>(i + 1) / static_cast<float>(segments);
      Quad(a + d0 * ra, a + d1 * ra, b + d1 * rb, b + d0 * rb, mid, u0, 0, u1, 1);
      if (capA && ra > 0) Triangle(a, a + d0 * ra, a + d1 * ra, axis * -1.0f);
      if (capB && rb > 0) Triangle(b, b + d0 * rb, b + d1 * rb, axis);
    }
  }

  // A flat ring (annulus) at `centre`, facing `normal`.
  void Ring(Vec3 centre, Vec3 normal, float rInner, float rOuter, int segments) {
    const Vec3 axis = Normalize(normal);
    const Vec3 any = std::fabs(axis.y) < 0.9f ? Vec3{0, 1, 0} : Vec3{1, 0, 0};
    const Vec3 s = Normalize(Cross(axis, any));
    const Vec3 t = Cross(axis, s);
    for (int i = 0; i < segments; ++i) {
      const float a0 = 2 * kPi * static_cast<float>(i) / static_cast<float>(segments);
      const float a1 = 2 * kPi * static_cast<float>(i + 1) / static_cast<float>(segments);
      const Vec3 d0 = s * std::cos(a0) + t * std::sin(a0), d1 = s * std::cos(a1) + t * std::sin(a1);
      Quad(centre + d0 * rInner, centre + d1 * rInner, centre + d1 * rOuter, centre + d0 * rOuter, axis);
    }
  }

  Mesh Finish() {
    Close();
    Vec3 lo{1e9f, 1e9f, 1e9f}, hi{-1e9f, -1e9f, -1e9f};
    for (const auto& v : mesh_.vertices) {
      lo = {std::min(lo.x, v.position.x), std::min(lo.y, v.position.y), std::min(lo.z, v.position.z)};
      hi = {std::max(hi.x, v.position.x), std::max(hi.y, v.position.y), std::max(hi.z, v.position.z)};
    }
    if (mesh_.vertices.empty()) lo = hi = {};
    mesh_.boundsMin = lo;
    mesh_.boundsMax = hi;
    return std::move(mesh_);
  }

 private:
  void Close() {
    if (!mesh_.subMeshes.empty())
      mesh_.subMeshes.back().count = static_cast<uint32_t>(mesh_.indices.size()) - mesh_.subMeshes.back().first;
  }
  Mesh mesh_;
};

// ---- trucks -----------------------------------------------------------------------------------
//
// The body's frame is the truck's "carroceria" object: y = 0 at the axles (the ground is at
// -wheelRadius), z forward. The bed cover's front edge sits 0.12 of the length behind the middle
// and the bed's top at 0.42 of the height above the axles (content/trucks.cpp), so every cab ends
// at the bed and the bed top is the body's belt line.

struct Style {
  float cabLength;     // metres from the bed to the foot of the windscreen
  float clearance;     // body sill above the ground
  float hoodRise;      // hood top above the belt line at the windscreen
  float hoodDrop;      // how much lower the hood is at the nose
  float screenSlope;   // horizontal run of the windscreen per metre of rise
  bool doubleCab;      // rear doors: a second pillar
  bool rollBar;        // chrome bar behind the cab
  bool roofRails;      // chrome rails on the roof
  float grilleWidth;   // fraction of the half width
};

Style StyleOf(std::string_view key) {
  if (key == "amarok") return {2.35f, 0.40f, 0.08f, 0.04f, 0.55f, true, false, true, 0.62f};
  if (key == "hilux") return {2.25f, 0.42f, 0.12f, 0.08f, 0.70f, true, true, false, 0.50f};
  return {1.40f, 0.26f, 0.04f, 0.16f, 1.05f, false, false, false, 0.40f};  // saveiro: a car-based pickup
}

struct BodyFrame {
  float gy, hw, zF, zR, zCab, zScreen, yBelt, yRoof, yFloor, ySill, r;
  float arch, archTop;  // the wheel arches: half their length, and their top above the axle
};

BodyFrame FrameOf(const TruckSpec& s, const Style& st) {
  BodyFrame f{};
  f.r = s.wheelRadius;
  f.gy = -s.wheelRadius;
  f.hw = s.width / 2;
  f.zF = s.length / 2;
  f.zR = -s.length / 2;
  f.zCab = -0.12f * s.length;
  f.zScreen = f.zCab + st.cabLength;
  f.yBelt = 0.42f * s.height + 0.02f;
  f.yRoof = s.height - s.wheelRadius;
  f.ySill = f.gy + st.clearance;
  // The arches hold the biggest tyre the garage fits (a quarter over the stock radius) with room
  // to spare, so the body can come down over the stock tyre; the bed's floor stands over them.
  f.arch = 1.4f * f.r;
  f.archTop = 1.45f * f.r;
  f.yFloor = std::max(f.yBelt - 0.45f, f.archTop + 0.06f);
  return f;
}

Mesh TruckBody(const TruckSpec& s) {
  const Style st = StyleOf(s.key);
  const BodyFrame f = FrameOf(s, st);
  Builder b;
  const float zwF = s.wheelBase / 2, zwR = -s.wheelBase / 2, arch = f.arch, archTop = f.archTop;
  const float zBodyF = f.zF - 0.10f, zBodyR = f.zR + 0.10f;

  // Paint ---------------------------------------------------------------------------------------
  b.Next();
  // The flanks, cut in segments along z so the wheels show under their arches.
  struct Seg {
    float z0, z1, bottom;
  };
  const Seg segs[] = {{zwF + arch, zBodyF, f.ySill},       {zwF - arch, zwF + arch, archTop},
                      {zwR + arch, zwF - arch, f.ySill},   {zwR - arch, zwR + arch, archTop},
                      {zBodyR, zwR - arch, f.ySill}};
  for (const Seg& g : segs) {
    if (g.z1 <= g.z0) continue;
    // Ahead of the bed the body rises to the belt line; under the bed it stops at the bed floor.
    const float split = std::clamp(f.zCab, g.z0, g.z1);
    if (split > g.z0) b.Box({-f.hw, g.bottom, g.z0}, {f.hw, f.yFloor, split});
    if (g.z1 > split) b.Box({-f.hw, g.bottom, split}, {f.hw, f.yBelt, g.z1});
  }
  // The bed: side walls, tailgate; the cab's back is its front wall.
  const float wall = 0.06f;
  b.MirroredBox({f.hw - wall, f.yFloor, zBodyR}, {f.hw, f.yBelt, f.zCab});
  b.Box({-f.hw, f.yFloor, zBodyR}, {f.hw, f.yBelt, zBodyR + wall});
  // Hood: from the windscreen to the nose, lower at the front.
  const float yHoodBack = f.yBelt + st.hoodRise, yHoodFront = f.yBelt + st.hoodRise - st.hoodDrop;
  const float yNoseBottom = std::min(f.yBelt, yHoodFront) - 0.1f;
  b.Solid({Vec3{-f.hw, f.yBelt, f.zScreen}, {f.hw, f.yBelt, f.zScreen}, {f.hw, yNoseBottom, zBodyF},
           {-f.hw, yNoseBottom, zBodyF}, Vec3{-f.hw + 0.02f, yHoodBack, f.zScreen},
           {f.hw - 0.02f, yHoodBack, f.zScreen}, {f.hw - 0.04f, yHoodFront, zBodyF - 0.05f},
           {-f.hw + 0.04f, yHoodFront, zBodyF - 0.05f}});
  // Roof and pillars around the glass house.
  const float rise = f.yRoof - 0.06f - yHoodBack;
  const float zRoofF = f.zScreen - st.screenSlope * rise, zRoofR = f.zCab + 0.10f;
  const float roofHw = f.hw - 0.08f;
  b.Box({-roofHw, f.yRoof - 0.06f, zRoofR - 0.02f}, {roofHw, f.yRoof, zRoofF + 0.03f});
  // C pillar at the back of the cab, and the door pillars.
  b.Solid({Vec3{-f.hw + 0.03f, yHoodBack, f.zCab}, {f.hw - 0.03f, yHoodBack, f.zCab},
           {f.hw - 0.03f, yHoodBack, f.zCab + 0.16f}, {-f.hw + 0.03f, yHoodBack, f.zCab + 0.16f},
           Vec3{-roofHw, f.yRoof - 0.06f, zRoofR - 0.02f}, {roofHw, f.yRoof - 0.06f, zRoofR - 0.02f},
           {roofHw, f.yRoof - 0.06f, zRoofR + 0.12f}, {-roofHw, f.yRoof - 0.06f, zRoofR + 0.12f}});
  const float bPillar = st.doubleCab ? f.zCab + st.cabLength * 0.45f : f.zCab + st.cabLength * 0.30f;
  const float pillarHw = f.hw - 0.035f;
  b.MirroredBox({pillarHw - 0.06f, yHoodBack, bPillar - 0.05f}, {pillarHw + 0.005f, f.yRoof - 0.05f, bPillar + 0.05f});
  // Side mirrors.
  b.MirroredBox({f.hw, f.yBelt + 0.10f, f.zScreen - 0.25f}, {f.hw + 0.14f, f.yBelt + 0.22f, f.zScreen - 0.12f});
  // Door seams read as a thin dark gap would; a raised door line in paint is enough here.
  b.MirroredBox({f.hw, f.ySill + 0.05f, f.zCab + 0.02f}, {f.hw + 0.01f, f.yBelt - 0.02f, f.zCab + 0.04f});

  // Glass ---------------------------------------------------------------------------------------
  b.Next();
  const float gHw = f.hw - 0.05f;
  b.Solid({Vec3{-gHw, yHoodBack, f.zCab + 0.04f}, {gHw, yHoodBack, f.zCab + 0.04f}, {gHw, yHoodBack, f.zScreen},
           {-gHw, yHoodBack, f.zScreen}, Vec3{-roofHw + 0.02f, f.yRoof - 0.06f, zRoofR},
           {roofHw - 0.02f, f.yRoof - 0.06f, zRoofR}, {roofHw - 0.02f, f.yRoof - 0.06f, zRoofF},
           {-roofHw + 0.02f, f.yRoof - 0.06f, zRoofF}});

  // Chrome ----------------------------------------------------------------------------------------
  b.Next();
  const float bumperLow = f.gy + st.clearance - 0.06f, bumperHigh = bumperLow + 0.22f;
  b.Box({-f.hw + 0.02f, bumperLow, zBodyF - 0.05f}, {f.hw - 0.02f, bumperHigh, f.zF - 0.015f});
  b.Box({-f.hw + 0.02f, bumperLow, f.zR}, {f.hw - 0.02f, bumperHigh, zBodyR + 0.05f});
  const float grille = f.hw * st.grilleWidth;
  b.Box({-grille, bumperHigh + 0.03f, zBodyF - 0.02f}, {grille, f.yBelt - 0.05f, zBodyF + 0.02f});
  // Grille bars.
  for (float y = bumperHigh + 0.08f; y < f.yBelt - 0.08f; y += 0.07f)
    b.Box({-grille + 0.02f, y, zBodyF + 0.02f}, {grille - 0.02f, y + 0.025f, zBodyF + 0.04f});
  // Door handles.
  b.MirroredBox({f.hw, f.yBelt - 0.12f, f.zCab + 0.25f}, {f.hw + 0.02f, f.yBelt - 0.09f, f.zCab + 0.40f});
  if (st.doubleCab)
    b.MirroredBox({f.hw, f.yBelt - 0.12f, bPillar + 0.15f}, {f.hw + 0.02f, f.yBelt - 0.09f, bPillar + 0.30f});
  if (st.rollBar) {
    const float zBar = f.zCab - 0.25f;
    b.MirroredBox({f.hw - 0.14f, f.yBelt, zBar - 0.04f}, {f.hw - 0.08f, f.yRoof - 0.08f, zBar + 0.04f});
    b.Box({-f.hw + 0.08f, f.yRoof - 0.14f, zBar - 0.04f}, {f.hw - 0.08f, f.yRoof - 0.08f, zBar + 0.04f});
  }
  if (st.roofRails)
    b.MirroredBox({roofHw - 0.12f, f.yRoof, zRoofR + 0.05f}, {roofHw - 0.06f, f.yRoof + 0.06f, zRoofF - 0.05f});
  // Tailgate handle.
  b.Box({-0.15f, f.yBelt - 0.12f, zBodyR - 0.02f}, {0.15f, f.yBelt - 0.07f, zBodyR});

  // Headlights --------------------------------------------------------------------------------------
  b.Next();
  b.MirroredBox({grille + 0.04f, f.yBelt - 0.20f, zBodyF - 0.03f}, {f.hw - 0.05f, f.yBelt - 0.05f, zBodyF + 0.02f});
  // Fog lights in the bumper.
  b.MirroredBox({f.hw - 0.32f, bumperLow + 0.06f, f.zF - 0.01f}, {f.hw - 0.18f, bumperLow + 0.14f, f.zF});

  // Tail lights ---------------------------------------------------------------------------------------
  b.Next();
  b.MirroredBox({f.hw - 0.13f, f.yFloor + 0.02f, zBodyR - 0.02f}, {f.hw - 0.01f, f.yBelt - 0.03f, zBodyR + 0.01f});

  Mesh m = b.Finish();
  m.contactShadow = true;
  m.groundY = f.gy;
  return m;
}

}  // namespace

BodyShape BodyShapeOf(const TruckSpec& s) {
  const Style st = StyleOf(s.key);
  const BodyFrame f = FrameOf(s, st);
  return {f.archTop, f.gy + st.clearance - 0.06f};  // the bumpers' lower edge
}

namespace {

Mesh TruckInterior(const TruckSpec& s) {
  const Style st = StyleOf(s.key);
  const BodyFrame f = FrameOf(s, st);
  Builder b;
  b.Next();
  const float yBase = f.yBelt - 0.25f;
  // Dashboard and steering wheel.
  b.Box({-f.hw + 0.08f, f.yBelt - 0.05f, f.zScreen - 0.45f}, {f.hw - 0.08f, f.yBelt + 0.12f, f.zScreen - 0.05f});
  // Left-hand drive: the wheel on the truck's left, +x.
  b.Cylinder({0.38f, f.yBelt + 0.18f, f.zScreen - 0.62f}, {0.38f, f.yBelt + 0.22f, f.zScreen - 0.55f}, 0.17f, 0.17f,
             12, true, true);
  // Seats: one row, or two in a double cab (the front row ahead of the door pillar).
  std::vector<float> rows = {f.zCab + 0.14f};
  if (st.doubleCab) rows.push_back(f.zCab + st.cabLength * 0.45f + 0.05f);
  for (float z : rows) {
    b.MirroredBox({0.08f, yBase, z + 0.1f}, {f.hw - 0.12f, yBase + 0.15f, z + 0.6f});
    b.MirroredBox({0.08f, yBase, z}, {f.hw - 0.12f, yBase + 0.75f, z + 0.12f});
  }
  return b.Finish();
}

Mesh TruckBedCover(const TruckSpec& s) {
  const Style st = StyleOf(s.key);
  const BodyFrame f = FrameOf(s, st);
  Builder b;
  b.Next();
  // The cover's frame: its front edge at the origin (the hinge), lying flat toward -z.
  const float length = f.zCab - (f.zR + 0.10f);
  b.Box({-f.hw + 0.01f, 0, -length}, {f.hw - 0.01f, 0.04f, 0});
  return b.Finish();
}

// ---- wheels -----------------------------------------------------------------------------------
//
// The tyre's outer radius is 0.0034 model units (0.34 m at scale 100), its width 0.0024.

struct RimDesign {
  int spokes;
  float spokeWidth;   // fraction of the tyre radius
  float rimRadius;    // fraction of the tyre radius
  float hubRadius;
  bool dish;          // a closed steel wheel with holes drawn as a raised ring
  bool split;         // each spoke doubled
};

constexpr RimDesign kRims[kWheelModels] = {
    {5, 0.16f, 0.64f, 0.18f, false, false},  // classic five spokes
    {6, 0.07f, 0.66f, 0.15f, false, true},   // twelve thin twin spokes
    {8, 0.08f, 0.70f, 0.14f, false, false},  // eight fine spokes, big rim
    {0, 0.00f, 0.60f, 0.22f, true, false},   // steel dish, off-road tyre
    {3, 0.30f, 0.62f, 0.24f, false, false},  // three-blade turbine
    {10, 0.05f, 0.74f, 0.12f, false, false}, // ten needles, low profile
};

Mesh WheelModel(int model) {
  const RimDesign& d = kRims[model];
  const float R = 0.0034f, hw = 0.0012f, Ri = R * d.rimRadius;
  const int seg = 20;
  Builder b;
  b.Next();
  b.Cylinder({-hw, 0, 0}, {hw, 0, 0}, R, R, seg, false, false);
  b.Ring({hw, 0, 0}, {1, 0, 0}, Ri, R * 0.97f, seg);
  b.Ring({-hw, 0, 0}, {-1, 0, 0}, Ri, R * 0.97f, seg);
  b.Cylinder({hw, 0, 0}, {-hw, 0, 0}, Ri, Ri, seg, false, false, -1);
  if (d.dish)  // tread blocks on the off-road tyre
    for (int i = 0; i < 18; ++i) {
      const Quat turn = Quat::AngleAxis(20.0f * static_cast<float>(i), {1, 0, 0});
      b.Box({-hw * 0.9f, R - 0.0001f, -0.00028f}, {hw * 0.9f, R + 0.0002f, 0.00028f}, turn);
    }
  b.Next();
  // Barrel and lip.
  b.Cylinder({hw * 0.8f, 0, 0}, {-hw * 0.8f, 0, 0}, Ri * 0.98f, Ri * 0.98f, seg, false, true, -1);
  b.Ring({hw * 0.82f, 0, 0}, {1, 0, 0}, Ri * 0.88f, Ri * 1.01f, seg);
  const float face = hw * 0.45f;
  // Hub and centre cap.
  b.Cylinder({face - 0.0001f, 0, 0}, {hw * 0.95f, 0, 0}, R * d.hubRadius, R * d.hubRadius * 0.7f, 10, false, true);
  if (d.dish) {
    b.Ring({face, 0, 0}, {1, 0, 0}, R * d.hubRadius, Ri * 0.9f, seg);
    for (int i = 0; i < 6; ++i) {
      const Quat turn = Quat::AngleAxis(60.0f * static_cast<float>(i), {1, 0, 0});
      b.Box({face, R * 0.34f, -0.00014f}, {face + 0.00025f, R * 0.44f, 0.00014f}, turn);
    }
  }
  for (int i = 0; i < d.spokes; ++i) {
    const Quat turn = Quat::AngleAxis(360.0f / static_cast<float>(d.spokes) * static_cast<float>(i), {1, 0, 0});
    const float w = R * d.spokeWidth / 2;
    const int copies = d.split ? 2 : 1;
    for (int c = 0; c < copies; ++c) {
      const float off = d.split ? (c == 0 ? -1.5f : 1.5f) * w : 0;
      const float r0 = R * d.hubRadius * 0.8f, r1 = Ri * 0.97f;
      std::array<Vec3, 8> p = {Vec3{face - 0.00015f, r0, off - w * 1.3f}, {face + 0.0002f, r0, off - w * 1.3f},
                               {face + 0.0002f, r0, off + w * 1.3f},       {face - 0.00015f, r0, off + w * 1.3f},
                               Vec3{hw * 0.7f - 0.00015f, r1, off - w},    {hw * 0.7f + 0.0001f, r1, off - w},
                               {hw * 0.7f + 0.0001f, r1, off + w},         {hw * 0.7f - 0.00015f, r1, off + w}};
      // The ring order of Solid is around y; here the spoke runs along y, so list the corners
      // bottom (near the hub) then top (near the rim).
      for (Vec3& q : p) q = turn * q;
      b.Solid(p);
    }
  }
  return b.Finish();
}

// Mirrors a mesh across x = 0, keeping its triangles wound outward.
void MirrorX(Mesh& m) {
  for (auto& v : m.vertices) {
    v.position.x = -v.position.x;
    v.normal.x = -v.normal.x;
  }
  for (size_t t = 0; t + 2 < m.indices.size(); t += 3) std::swap(m.indices[t + 1], m.indices[t + 2]);
  std::swap(m.boundsMin.x, m.boundsMax.x);
  m.boundsMin.x = -m.boundsMin.x;
  m.boundsMax.x = -m.boundsMax.x;
}

// The rim's face on -x: the truck's right, where a wheel stands unturned (the left wheels are
// turned half round by their transforms).
Mesh Wheel(int model) {
  Mesh m = WheelModel(model);
  MirrorX(m);
  return m;
}

// ---- bed parts --------------------------------------------------------------------------------

// Speaker boxes in the bed's frame: the bed top at y = 0, the cones facing the tailgate (-z).
Mesh Speakers(int option) {
  struct Layout {
    int boxes;
    float width, height, depth;
    int cones;  // per box
    float cone;  // cone radius
  };
  const Layout layouts[] = {{1, 0.9f, 0.34f, 0.40f, 2, 0.12f},
                            {1, 1.2f, 0.36f, 0.45f, 3, 0.13f},
                            {2, 0.55f, 0.36f, 0.45f, 1, 0.15f},
                            {1, 1.4f, 0.40f, 0.50f, 4, 0.14f}};
  const Layout& l = layouts[std::clamp(option, 1, 4) - 1];
  Builder b;
  b.Next();
  const float gap = 0.08f;
  const float total = static_cast<float>(l.boxes) * l.width + static_cast<float>(l.boxes - 1) * gap;
  const float y0 = -0.36f, y1 = y0 + l.height;
  std::vector<float> centres;
  for (int i = 0; i < l.boxes; ++i) {
    const float x0 = -total / 2 + static_cast<float>(i) * (l.width + gap);
    b.Box({x0, y0, -l.depth / 2}, {x0 + l.width, y1, l.depth / 2});
    centres.push_back(x0 + l.width / 2);
  }
  b.Next();
  const float yc = (y0 + y1) / 2 + 0.02f;
  for (float cx : centres)
    for (int c = 0; c < l.cones; ++c) {
      const float x = cx - l.width / 2 + l.width * (static_cast<float>(c) + 0.5f) / static_cast<float>(l.cones);
      const float zf = -l.depth / 2;
      b.Ring({x, yc, zf - 0.005f}, {0, 0, -1}, l.cone * 0.85f, l.cone, 16);           // surround
      b.Cylinder({x, yc, zf - 0.005f}, {x, yc, zf + 0.06f}, l.cone * 0.85f, l.cone * 0.2f, 16, false, false, -1);
      b.Cylinder({x, yc, zf + 0.04f}, {x, yc, zf - 0.01f}, l.cone * 0.22f, l.cone * 0.05f, 10, false, true);  // dust cap
    }
  return b.Finish();
}

// A thin surface on a flank, facing +x (the "right" decal is turned half round onto the truck's
// right, -x), with uv across the whole design.
Mesh Decal(const TruckSpec& s, bool right) {
  Builder b;
  b.Next();
  const float z = 0.20f * s.length, y0 = -0.24f, y1 = 0.04f;
  (void)right;  // the same surface on both flanks
  b.Quad({0, y0, -z}, {0, y0, z}, {0, y1, z}, {0, y1, -z}, {1, 0, 0}, 0, 1, 1, 0);
  return b.Finish();
}

// ---- garage and world -------------------------------------------------------------------------

constexpr float kGarageHalf = 10, kGarageHeight = 5.5f, kDoorHalf = 4.5f, kDoorHeight = 4.2f;

// The floor stands 2 cm proud of the ground (the world's grass and roads lie at y = 0 and a hair
// above): coplanar surfaces would flicker through each other.
constexpr float kFloorTop = 0.02f;  // the garage's trucks stand on it (content/scene.cpp)

Mesh GarageFloor() {
  Builder b;
  b.Next();
  b.Box({-kGarageHalf, -0.1f, -kGarageHalf}, {kGarageHalf, kFloorTop, kGarageHalf});
  b.Next();
  // The bay the truck stands in, and a line to the door.
  const float bx = 1.9f, bz = 3.6f, t = 0.08f, y0 = kFloorTop, y = kFloorTop + 0.004f;
  b.Box({-bx, y0, -bz}, {-bx + t, y, bz});
  b.Box({bx - t, y0, -bz}, {bx, y, bz});
  b.Box({-bx, y0, -bz}, {bx, y, -bz + t});
  for (float z = bz + 0.6f; z < kGarageHalf - 0.5f; z += 1.2f) b.Box({-0.05f, y0, z}, {0.05f, y, z + 0.6f});
  // Safety stripes along the walls.
  b.Box({-kGarageHalf + 0.2f, y0, -kGarageHalf + 0.2f}, {kGarageHalf - 0.2f, y, -kGarageHalf + 0.4f});
  return b.Finish();
}

Mesh GarageWalls() {
  Builder b;
  b.Next();
  const float h = kGarageHalf, t = 0.25f, H = kGarageHeight;
  b.Box({-h - t, 0, -h - t}, {h + t, H, -h});  // back
  b.Box({-h - t, 0, -h}, {-h, H, h + t});      // left
  b.Box({h, 0, -h}, {h + t, H, h + t});        // right
  // Front, with the door opening the trucks drive out of.
  b.Box({-h, 0, h}, {-kDoorHalf, H, h + t});
  b.Box({kDoorHalf, 0, h}, {h, H, h + t});
  b.Box({-kDoorHalf, kDoorHeight, h}, {kDoorHalf, H, h + t});
  // Roof.
  b.Box({-h - t, H, -h - t}, {h + t, H + 0.2f, h + t});
  // Roof beams.
  for (float z = -h + 2.5f; z < h; z += 5) b.Box({-h, H - 0.35f, z - 0.15f}, {h, H, z + 0.15f});
  return b.Finish();
}

Mesh GarageBench() {
  Builder b;
  b.Next();
  b.Box({-1.2f, 0, -0.4f}, {1.2f, 0.85f, 0.4f});           // cabinet
  b.Box({-1.25f, 0.85f, -0.45f}, {1.25f, 0.92f, 0.45f});   // top
  b.Box({-1.2f, 0.92f, -0.45f}, {1.2f, 2.0f, -0.38f});     // tool board
  b.Next();
  b.Box({0.6f, 0.92f, -0.1f}, {0.9f, 1.1f, 0.15f});        // vice
  for (int i = 0; i < 6; ++i) {                            // spanners on the board
    const float x = -1.0f + 0.22f * static_cast<float>(i);
    b.Box({x, 1.2f, -0.38f}, {x + 0.05f, 1.45f + 0.04f * static_cast<float>(i), -0.35f});
  }
  for (float x : {-1.1f, -0.3f, 0.5f})  // drawer handles
    b.Box({x, 0.65f, 0.4f}, {x + 0.5f, 0.7f, 0.43f});
  return b.Finish();
}

Mesh WorldGround() {
  Builder b;
  b.Next();
  // A grid of tiles so per-vertex effects and depth precision stay sane on a large plane.
  const float half = 600, step = 100;
  for (float x = -half; x < half; x += step)
    for (float z = -half; z < half; z += step)
      b.Quad({x, -0.02f, z}, {x + step, -0.02f, z}, {x + step, -0.02f, z + step}, {x, -0.02f, z + step}, {0, 1, 0});
  return b.Finish();
}

// The road out of the garage door runs north (+z); a cross road meets it at z = 150.
Mesh WorldRoads() {
  Builder b;
  b.Next();
  const float y = 0.0f, half = 5;
  auto slab = [&](float x0, float z0, float x1, float z1) {
    b.Quad({x0, y, z0}, {x1, y, z0}, {x1, y, z1}, {x0, y, z1}, {0, 1, 0});
  };
  slab(-half, 14, half, 400);
  slab(-300, 150 - half, 300, 150 + half);
  b.Next();
  const float ys = 0.01f;
  for (float z = 16; z < 398; z += 8) {
    if (z > 150 - half - 1 && z < 150 + half + 1) continue;
    b.Quad({-0.1f, ys, z}, {0.1f, ys, z}, {0.1f, ys, z + 4}, {-0.1f, ys, z + 4}, {0, 1, 0});
  }
  for (float x = -298; x < 298; x += 8) {
    if (x > -half - 1 && x < half + 1) continue;
    b.Quad({x, ys, 149.9f}, {x + 4, ys, 149.9f}, {x + 4, ys, 150.1f}, {x, ys, 150.1f}, {0, 1, 0});
  }
  // Edge lines.
  for (float x : {-half + 0.3f, half - 0.5f}) b.Quad({x, ys, 14}, {x + 0.2f, ys, 14}, {x + 0.2f, ys, 145}, {x, ys, 145}, {0, 1, 0});
  return b.Finish();
}

// ---- world furniture ----------------------------------------------------------------------------
//
// The fence, the trees and the landmarks stand in world coordinates (their objects at the origin)
// where one mesh holds many pieces, so each is one draw.

// Posts every 5 m round the fence line and two rails between them.
Mesh Fence() {
  Builder b;
  b.Next();
  const FenceLine f = kFence;
  const float h = kFenceHeight, post = 0.09f;
  auto side = [&](Vec3 from, Vec3 to) {
    const Vec3 d = to - from;
    const float len = d.Length();
    const int posts = static_cast<int>(len / 5);
    for (int i = 0; i <= posts; ++i) {
      const Vec3 p = from + d * (static_cast<float>(i) / static_cast<float>(posts));
      b.Box({p.x - post, 0, p.z - post}, {p.x + post, h, p.z + post});
    }
    const bool alongX = std::fabs(d.x) > std::fabs(d.z);
    for (float y : {0.45f * h, 0.9f * h}) {
      const float t = 0.04f;
      if (alongX)
        b.Box({std::min(from.x, to.x), y - 0.06f, from.z - t}, {std::max(from.x, to.x), y + 0.06f, from.z + t});
      else
        b.Box({from.x - t, y - 0.06f, std::min(from.z, to.z)}, {from.x + t, y + 0.06f, std::max(from.z, to.z)});
    }
  };
  side({f.west, 0, f.south}, {f.east, 0, f.south});
  side({f.west, 0, f.north}, {f.east, 0, f.north});
  side({f.west, 0, f.south}, {f.west, 0, f.north});
  side({f.east, 0, f.south}, {f.east, 0, f.north});
  return b.Finish();
}

// Trunks, then crowns: a few stacked, narrowing blocks.
Mesh Trees() {
  Builder b;
  b.Next();
  for (const Vec3& t : kTrees) b.Box({t.x - 0.3f, 0, t.z - 0.3f}, {t.x + 0.3f, 2.6f, t.z + 0.3f});
  b.Next();
  int i = 0;
  for (const Vec3& t : kTrees) {
    const float size = 1.0f + 0.15f * static_cast<float>(i++ % 4);
    b.Box({t.x - 2.4f * size, 2.2f, t.z - 2.4f * size}, {t.x + 2.4f * size, 4.2f * size, t.z + 2.4f * size});
    b.Box({t.x - 1.5f * size, 4.2f * size, t.z - 1.5f * size}, {t.x + 1.5f * size, 5.6f * size, t.z + 1.5f * size});
  }
  return b.Finish();
}

// A water tower: four legs, a round tank with a pointed lid; in its own frame, 21 m tall.
Mesh WaterTower() {
  Builder b;
  b.Next();
  for (float x : {-2.2f, 2.2f})
    for (float z : {-2.2f, 2.2f}) b.Box({x - 0.25f, 0, z - 0.25f}, {x + 0.25f, 14, z + 0.25f});
  b.Box({-2.4f, 7, -0.1f}, {2.4f, 7.3f, 0.1f});
  b.Box({-0.1f, 7, -2.4f}, {0.1f, 7.3f, 2.4f});
  b.Next();
  b.Cylinder({0, 14, 0}, {0, 19, 0}, 4, 4, 16, true, false);
  b.Cylinder({0, 19, 0}, {0, 21, 0}, 4, 0.3f, 16, false, false);
  b.Next();
  b.Cylinder({0, 15.8f, 0}, {0, 16.6f, 0}, 4.05f, 4.05f, 16, false, false);  // a painted band
  return b.Finish();
}

// A radio mast of red and white sections on a small hut, 45 m tall.
Mesh RadioMast() {
  Builder b;
  b.Next();  // red
  for (int i = 0; i < 9; i += 2) {
    const float y = 3 + 4.6f * static_cast<float>(i), w = 1.1f - 0.09f * static_cast<float>(i);
    b.Box({-w, y, -w}, {w, y + 4.6f, w});
  }
  b.Next();  // white
  for (int i = 1; i < 9; i += 2) {
    const float y = 3 + 4.6f * static_cast<float>(i), w = 1.1f - 0.09f * static_cast<float>(i);
    b.Box({-w, y, -w}, {w, y + 4.6f, w});
  }
  b.Box({-2.5f, 0, -2.5f}, {2.5f, 3, 2.5f});
  return b.Finish();
}

// A barn with a pitched roof and a white door frame, 14 m wide along x, 10 m deep.
Mesh Barn() {
  Builder b;
  b.Next();  // walls
  b.Box({-7, 0, -5}, {7, 6, 5});
  b.Solid({Vec3{-7, 6, -5}, {7, 6, -5}, {7, 6, 5}, {-7, 6, 5}, Vec3{-7, 9.5f, -0.05f}, {7, 9.5f, -0.05f},
           {7, 9.5f, 0.05f}, {-7, 9.5f, 0.05f}});
  b.Next();  // trim
  b.Box({-2.6f, 0, 5}, {2.6f, 4.6f, 5.08f});
  b.Box({-7.1f, 6, -5.1f}, {7.1f, 6.25f, 5.1f});
  return b.Finish();
}

// A roadside billboard facing -z: a 12 × 5 m board on two posts.
Mesh Billboard() {
  Builder b;
  b.Next();  // posts and frame
  for (float x : {-4.0f, 4.0f}) b.Box({x - 0.2f, 0, -0.2f}, {x + 0.2f, 4, 0.2f});
  b.Box({-6.2f, 3.8f, 0.05f}, {6.2f, 9.2f, 0.35f});
  b.Next();  // the board
  b.Box({-6, 4, -0.05f}, {6, 9, 0.05f});
  b.Next();  // a stripe across it
  b.Box({-6, 5.8f, -0.08f}, {6, 6.6f, -0.05f});
  return b.Finish();
}

// The gas station's sign by the road: a pole with a two-coloured box on top, 10 m tall.
Mesh StationSign() {
  Builder b;
  b.Next();
  b.Box({-0.3f, 0, -0.3f}, {0.3f, 7, 0.3f});
  b.Next();
  b.Box({-1.6f, 7, -0.5f}, {1.6f, 8.6f, 0.5f});
  b.Next();
  b.Box({-1.6f, 8.6f, -0.5f}, {1.6f, 10, 0.5f});
  return b.Finish();
}

// The way-pointer's needle: an arrow 0.3 m long pointing along +y, flat in x-y, facing -z.
Mesh Arrow() {
  Builder b;
  b.Next();
  const float t = 0.015f;
  const Vec3 front{0, 0, -1}, back{0, 0, 1};
  // Head: a triangle; shaft: a rectangle. Both faces, then the edges.
  const Vec3 tip{0, 0.15f, 0}, l{0.11f, 0.0f, 0}, r{-0.11f, 0.0f, 0};
  const Vec3 sl{0.045f, 0.0f, 0}, sr{-0.045f, 0.0f, 0}, bl{0.045f, -0.15f, 0}, br{-0.045f, -0.15f, 0};
  const Vec3 f{0, 0, -t}, k{0, 0, t};
  b.Triangle(tip + f, l + f, r + f, front);
  b.Triangle(tip + k, l + k, r + k, back);
  b.Quad(sl + f, sr + f, br + f, bl + f, front);
  b.Quad(sl + k, sr + k, br + k, bl + k, back);
  const Vec3 outline[] = {tip, l, sl, bl, br, sr, r};
  for (size_t i = 0; i < 7; ++i) {
    // The outline runs clockwise seen from the front: each edge's outside is its direction
    // turned a quarter to the left.
    const Vec3 a = outline[i], c = outline[(i + 1) % 7], d = c - a;
    b.Quad(a + f, c + f, c + k, a + k, Vec3{-d.y, d.x, 0});
  }
  return b.Finish();
}

// People, in the frame of each limb's joint (content/crowd.cpp): the torso around its centre, the
// head above the neck, arms and legs hanging down from the shoulder and the hip so that a
// rotation swings them.
Mesh PersonBody() {
  Builder b;
  b.Next();
  b.Solid({Vec3{-0.17f, -0.08f, -0.1f}, {0.17f, -0.08f, -0.1f}, {0.17f, -0.08f, 0.1f}, {-0.17f, -0.08f, 0.1f},
           Vec3{-0.22f, 0.55f, -0.12f}, {0.22f, 0.55f, -0.12f}, {0.22f, 0.55f, 0.12f}, {-0.22f, 0.55f, 0.12f}});
  return b.Finish();
}

Mesh PersonHead() {
  Builder b;
  b.Next();
  b.Box({-0.05f, -0.07f, -0.05f}, {0.05f, 0.0f, 0.05f});  // neck
  b.Solid({Vec3{-0.09f, 0, -0.1f}, {0.09f, 0, -0.1f}, {0.09f, 0, 0.1f}, {-0.09f, 0, 0.1f},
           Vec3{-0.1f, 0.22f, -0.11f}, {0.1f, 0.22f, -0.11f}, {0.1f, 0.22f, 0.09f}, {-0.1f, 0.22f, 0.09f}});
  b.Box({-0.02f, 0.08f, 0.09f}, {0.02f, 0.12f, 0.13f});  // nose
  return b.Finish();
}

Mesh PersonArm() {
  Builder b;
  b.Next();
  b.Box({-0.06f, -0.42f, -0.06f}, {0.06f, 0.04f, 0.06f});  // sleeve
  b.Next();
  b.Box({-0.045f, -0.6f, -0.045f}, {0.045f, -0.42f, 0.045f});  // hand
  return b.Finish();
}

Mesh PersonLeg() {
  Builder b;
  b.Next();
  b.Box({-0.075f, -0.82f, -0.08f}, {0.075f, 0.0f, 0.08f});
  b.Box({-0.08f, -0.88f, -0.09f}, {0.08f, -0.82f, 0.16f});  // shoe
  Mesh m = b.Finish();
  return m;
}

// The exhaust flame: a cone from the tailpipe (the origin) back along -z, an outer and an inner
// flame, 0.6 m long.
Mesh ExhaustFlame() {
  Builder b;
  b.Next();
  b.Cylinder({0, 0, 0}, {0, 0, -0.6f}, 0.08f, 0.0f, 10, true, false);
  b.Next();
  b.Cylinder({0, 0, 0.01f}, {0, 0, -0.35f}, 0.045f, 0.0f, 8, true, false);
  return b.Finish();
}

// Unit primitives that the scene scales with its transforms: a 1 × 1 plane facing up and a 1 m
// cube, both centred on the origin.
Mesh UnitPlane() {
  Builder b;
  b.Next();
  b.Quad({-0.5f, 0, -0.5f}, {0.5f, 0, -0.5f}, {0.5f, 0, 0.5f}, {-0.5f, 0, 0.5f}, {0, 1, 0});
  return b.Finish();
}

Mesh UnitBox() {
  Builder b;
  b.Next();
  b.Box({-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f});
  return b.Finish();
}


// ---- library ----------------------------------------------------------------------------------

}  // namespace

void DefineMeshes(Resources& resources) {
  for (const TruckSpec& s : Specs()) {
    const std::string k = s.key;
    resources.DefineMesh("truck." + k + ".body", [&s] { return TruckBody(s); });
    resources.DefineMesh("truck." + k + ".interior", [&s] { return TruckInterior(s); });
    resources.DefineMesh("truck." + k + ".bedcover", [&s] { return TruckBedCover(s); });
    resources.DefineMesh("decal." + k + ".right", [&s] { return Decal(s, true); });
    resources.DefineMesh("decal." + k + ".left", [&s] { return Decal(s, false); });
  }
  for (int i = 1; i <= 4; ++i) resources.DefineMesh("speakers." + std::to_string(i), [i] { return Speakers(i); });
  for (int i = 0; i < kWheelModels; ++i) resources.DefineMesh("wheel." + std::to_string(i), [i] { return Wheel(i); });
  resources.DefineMesh("garage.floor", GarageFloor);
  resources.DefineMesh("garage.walls", GarageWalls);
  resources.DefineMesh("garage.bench", GarageBench);
  resources.DefineMesh("world.ground", WorldGround);
  resources.DefineMesh("world.roads", WorldRoads);
  resources.DefineMesh("person.body", PersonBody);
  resources.DefineMesh("person.head", PersonHead);
  resources.DefineMesh("person.arm", PersonArm);
  resources.DefineMesh("person.leg", PersonLeg);
  resources.DefineMesh("fx.flame", ExhaustFlame);
  resources.DefineMesh("fx.arrow", Arrow);
  resources.DefineMesh("world.fence", Fence);
  resources.DefineMesh("world.trees", Trees);
  resources.DefineMesh("landmark.watertower", WaterTower);
  resources.DefineMesh("landmark.mast", RadioMast);
  resources.DefineMesh("landmark.barn", Barn);
  resources.DefineMesh("landmark.billboard", Billboard);
  resources.DefineMesh("landmark.stationsign", StationSign);
  resources.DefineMesh("prim.plane", UnitPlane);
  resources.DefineMesh("prim.box", UnitBox);
}

}  // namespace pg::content

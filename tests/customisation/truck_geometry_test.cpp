// Wheels and body at every suspension height and rim size the garage's buttons reach, with every
// wheel model, on each of the three trucks: no tyre cuts into the body, no tyre and no part of the
// body goes under the floor, and the tyres stand on it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/stock_look.h"
#include "customisation/ride_height.h"
#include "platform/mesh.h"
#include "platform/render.h"
#include "platform/ui.h"
#include "support/truck_fixture.h"

namespace pg {
// A namespace of its own: the folder's tests are compiled together.
namespace truck_geometry {

using testing::GarageTest;

struct Box3 {
  Vec3 min, max;
  bool Overlaps(const Box3& o) const {
    return min.x <= o.max.x && o.min.x <= max.x && min.y <= o.max.y && o.min.y <= max.y && min.z <= o.max.z &&
           o.min.z <= max.z;
  }
};

struct Triangle {
  Vec3 a, b, c;
  Box3 bounds;
};
Box3 BoundsOf(std::initializer_list<Vec3> points) {
  Box3 b{*points.begin(), *points.begin()};
  for (Vec3 p : points) {
    b.min = {std::min(b.min.x, p.x), std::min(b.min.y, p.y), std::min(b.min.z, p.z)};
    b.max = {std::max(b.max.x, p.x), std::max(b.max.y, p.y), std::max(b.max.z, p.z)};
  }
  return b;
}
std::vector<Vec3> Corners(const Box3& b) {
  std::vector<Vec3> out;
  for (int i = 0; i < 8; ++i) out.push_back({i & 1 ? b.max.x : b.min.x, i & 2 ? b.max.y : b.min.y, i & 4 ? b.max.z : b.min.z});
  return out;
}
// World point to the frame of `t` (no shear in a truck's transforms).
Vec3 ToLocal(const Transform& t, Vec3 world) {
  const Vec3 s = t.lossyScale();
  const Vec3 d = t.rotation().Inverse() * (world - t.position());
  return {d.x / s.x, d.y / s.y, d.z / s.z};
}

// A drawn part of the truck: where it stands, and its mesh's triangles in its own frame.
struct DrawnPart {
  const Transform* t;
  const std::vector<Triangle>* local;
  Box3 localBounds;
};

// A tyre: a solid cylinder about its wheel's axle (the wheel model's x), of the model's own radius
// and width as drawn.
struct Tyre {
  const Transform* model;
  float radius, halfWidth;  // in the model's frame
  Box3 bounds;              // in the world
  Quat toModel;             // the model's world pose, undone
  Vec3 at, scale;
  bool Holds(Vec3 world) const {
    const Vec3 d = toModel * (world - at);
    const Vec3 p{d.x / scale.x, d.y / scale.y, d.z / scale.z};
    // 1 mm of slack: a surface that touches the tyre does not cut it.
    const float slack = 0.001f / scale.y;
    return std::fabs(p.x) < halfWidth - slack && p.y * p.y + p.z * p.z < (radius - slack) * (radius - slack);
  }
};

// Whether any point of the triangle lies inside the tyre: the triangle is cut in four again and
// again where it passes through the tyre's bounds, down to pieces of 1.5 cm, whose corners and
// middles are tried.
bool Cuts(Vec3 a, Vec3 b, Vec3 c, const Tyre& tyre) {
  if (!BoundsOf({a, b, c}).Overlaps(tyre.bounds)) return false;
  const float longest = std::max({(b - a).Length(), (c - b).Length(), (a - c).Length()});
  if (longest <= 0.015f)
    return tyre.Holds(a) || tyre.Holds(b) || tyre.Holds(c) || tyre.Holds((a + b + c) * (1.0f / 3));
  const Vec3 ab = (a + b) * 0.5f, bc = (b + c) * 0.5f, ca = (c + a) * 0.5f;
  return Cuts(a, ab, ca, tyre) || Cuts(ab, b, bc, tyre) || Cuts(ca, bc, c, tyre) || Cuts(ab, bc, ca, tyre);
}

class TruckGeometry : public GarageTest {
 protected:
  std::map<std::string, std::vector<Triangle>> triangles_;
  const Mesh& MeshOf(const Renderer& r) {
    const Mesh* m = rt.resources().FindMesh(r.mesh);
    if (!m) throw std::runtime_error("no mesh " + r.mesh);
    return *m;
  }
  // The mesh's triangles in its own frame, made once per mesh.
  const std::vector<Triangle>& LocalTriangles(const Renderer& r) {
    auto [it, fresh] = triangles_.try_emplace(r.mesh);
    if (fresh) {
      const Mesh& mesh = MeshOf(r);
      for (size_t i = 0; i + 2 < mesh.indices.size(); i += 3) {
        const Vec3 a = mesh.vertices[mesh.indices[i]].position, b = mesh.vertices[mesh.indices[i + 1]].position,
                   c = mesh.vertices[mesh.indices[i + 2]].position;
        it->second.push_back({a, b, c, BoundsOf({a, b, c})});
      }
    }
    return it->second;
  }
  // What must stay clear of the tyres: the body and everything on it (bed cover, decals, speaker
  // boxes, interior), as they stand now.
  std::vector<DrawnPart> Body(GameObject& truck) {
    std::vector<DrawnPart> out;
    for (Renderer* r : truck.GetComponentsInChildren<Renderer>()) {
      if (!r->gameObject().activeInHierarchy() || r->mesh.starts_with("wheel.")) continue;
      const std::vector<Triangle>& t = LocalTriangles(*r);
      if (t.empty()) continue;
      Box3 b = t.front().bounds;
      for (const Triangle& q : t) b = BoundsOf({b.min, b.max, q.bounds.min, q.bounds.max});
      out.push_back({&r->transform(), &t, b});
    }
    return out;
  }
  // The lowest point of a part in the world (its bounds' corners: exact for an upright part).
  static float Lowest(const DrawnPart& p) {
    float y = 1e9f;
    for (Vec3 c : Corners(p.localBounds)) y = std::min(y, p.t->TransformPoint(c).y);
    return y;
  }
  // Triangles of the part inside the tyre.
  static size_t CutsOf(const DrawnPart& p, const Tyre& tyre) {
    const std::vector<Vec3> corners = Corners(tyre.bounds);
    Box3 near{ToLocal(*p.t, corners[0]), ToLocal(*p.t, corners[0])};
    for (Vec3 c : corners) {
      const Vec3 l = ToLocal(*p.t, c);
      near = BoundsOf({near.min, near.max, l});
    }
    if (!near.Overlaps(p.localBounds)) return 0;
    size_t cuts = 0;
    for (const Triangle& q : *p.local) {
      if (!near.Overlaps(q.bounds)) continue;
      const Vec3 a = p.t->TransformPoint(q.a), b = p.t->TransformPoint(q.b), c = p.t->TransformPoint(q.c);
      if (Cuts(a, b, c, tyre)) ++cuts;
    }
    return cuts;
  }
  std::vector<Tyre> Tyres(GameObject& truck) {
    std::vector<Tyre> out;
    for (Renderer* r : truck.GetComponentsInChildren<Renderer>()) {
      if (!r->gameObject().activeInHierarchy() || !r->mesh.starts_with("wheel.")) continue;
      const Mesh& m = MeshOf(*r);
      Tyre t{&r->transform(), 0, 0, {}, r->transform().rotation().Inverse(), r->transform().position(),
             r->transform().lossyScale()};
      for (const MeshVertex& v : m.vertices) {
        t.radius = std::max(t.radius, std::hypot(v.position.y, v.position.z));
        t.halfWidth = std::max(t.halfWidth, std::fabs(v.position.x));
      }
      // In the world: the bounds of the box round the cylinder (exact for an unturned wheel).
      const Box3 local{{-t.halfWidth, -t.radius, -t.radius}, {t.halfWidth, t.radius, t.radius}};
      const std::vector<Vec3> corners = Corners(local);
      t.bounds = {r->transform().TransformPoint(corners[0]), r->transform().TransformPoint(corners[0])};
      for (Vec3 c : corners) {
        const Vec3 w = r->transform().TransformPoint(c);
        t.bounds = BoundsOf({t.bounds.min, t.bounds.max, w});
      }
      out.push_back(t);
    }
    return out;
  }
};

// Presses a garage button's handler until its button greys out; each press, then `at` runs.
template <typename Press, typename At>
void PressToTheEnd(Press press, Button* button, At at) {
  for (int i = 0; i < 20 && button->interactable; ++i) {
    press();
    at();
  }
}

TEST_F(TruckGeometry, AtEveryReachableHeightAndRimSizeNoTyreCutsTheBodyAndNothingGoesUnderTheFloor) {
  StartUnlocked();
  for (int truck = 0; truck < 3; ++truck) {
    if (truck > 0) gc().SelectCar(1);
    rt.Advance(1.0 / 60);
    GameObject& car = *gc().myCar;
    SCOPED_TRACE(car.name);
    const float floor = car.transform().position().y;
    auto* ride = car.GetComponent<RideHeight>();
    ASSERT_NE(ride, nullptr);
    const float rimFactor = ride->rims[0]->localScale.y / gc().sizeWheel;
    std::set<std::pair<int, int>> seen;  // (height, size) in hundredths
    float lowestDrop = 0;
    auto check = [&] {
      rt.Advance(1.0 / 60);
      const float height = ride->chassis->localPosition.y;
      const float size = ride->rims[0]->localScale.y / rimFactor;
      seen.insert({static_cast<int>(std::lround(height * 100)), static_cast<int>(std::lround(size * 100))});
      lowestDrop = std::min(lowestDrop, ride->drop);
      for (int model = 0; model < 6; ++model) {
        SCOPED_TRACE("height " + std::to_string(height) + ", rim size " + std::to_string(size) + ", model " +
                     std::to_string(model));
        while (gc().wheelIndex < model) gc().SelectWheel(1);
        // What the next frame's LateUpdate does for the model shown (a whole frame per model and
        // combination would make this test slow for nothing).
        ride->LateUpdate();
        const std::vector<DrawnPart> body = Body(car);
        float bodyLowest = 1e9f;
        for (const DrawnPart& part : body) bodyLowest = std::min(bodyLowest, Lowest(part));
        EXPECT_GE(bodyLowest, floor + 0.01f) << "the body stays over the floor";
        const std::vector<Tyre> tyres = Tyres(car);
        ASSERT_EQ(tyres.size(), 4u);
        for (const Tyre& tyre : tyres) {
          EXPECT_GE(tyre.bounds.min.y, floor - 0.002f) << "the tyre is not in the floor";
          EXPECT_LE(tyre.bounds.min.y, floor + 0.002f) << "the tyre stands on the floor";
          size_t cuts = 0;
          for (const DrawnPart& part : body) cuts += CutsOf(part, tyre);
          EXPECT_EQ(cuts, 0u) << "triangles of the body inside the tyre at " << tyre.model->position().z;
        }
      }
      while (gc().wheelIndex > 0) gc().SelectWheel(-1);
    };
    // Every height from the top to the bottom, and at each every rim size from the smallest to the
    // biggest, as the buttons reach them.
    auto sizes = [&] {
      PressToTheEnd([&] { gc().SelectWheelSize(-kRimStep); }, gc().BTNDiminuirAro, [] {});
      check();
      PressToTheEnd([&] { gc().SelectWheelSize(kRimStep); }, gc().BTNAumentarAro, check);
    };
    PressToTheEnd([&] { gc().OptSuspensao(kSuspensionStep); }, gc().BTNSubirSusp, [] {});
    sizes();
    PressToTheEnd([&] { gc().OptSuspensao(-kSuspensionStep); }, gc().BTNBaixarSusp, sizes);
    EXPECT_GE(seen.size(), 6u * 6u) << "six heights, each with six rim sizes";
    EXPECT_LT(lowestDrop, -0.08f) << "the lowest suspension still shows";
    // One step past each end, as the garage's check before a press would allow.
    for (float height : {kSuspensionMin, kSuspensionMax})
      for (float size : {kRimSizeMin, kRimSizeMax}) {
        ride->chassis->localPosition = {0, height, 0};
        for (Transform* rim : ride->rims) rim->localScale = {rim->localScale.x, rimFactor * size, rimFactor * size};
        check();
      }
  }
}

}  // namespace truck_geometry
}  // namespace pg

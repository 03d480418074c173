// Wheels and body at every suspension height and rim size the garage's buttons reach, with every
// wheel model, on each of the three trucks: no tyre cuts into the body, no tyre and no part of the
// body goes under the floor, and the tyres stand on it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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
namespace {

using testing::GarageTest;

struct Box3 {
  Vec3 min, max;
  bool Overlaps(const Box3& o) const {
    return min.x <= o.max.x && o.min.x <= max.x && min.y <= o.max.y && o.min.y <= max.y && min.z <= o.max.z &&
           o.min.z <= max.z;
  }
};

// A drawn mesh in world space: its triangles.
struct Triangle {
  Vec3 a, b, c;
  Box3 bounds;
};
std::vector<Triangle> WorldTriangles(const Mesh& mesh, const Transform& t) {
  std::vector<Triangle> out;
  for (size_t i = 0; i + 2 < mesh.indices.size(); i += 3) {
    Triangle tri{t.TransformPoint(mesh.vertices[mesh.indices[i]].position),
                 t.TransformPoint(mesh.vertices[mesh.indices[i + 1]].position),
                 t.TransformPoint(mesh.vertices[mesh.indices[i + 2]].position),
                 {}};
    tri.bounds = {{std::min({tri.a.x, tri.b.x, tri.c.x}), std::min({tri.a.y, tri.b.y, tri.c.y}),
                   std::min({tri.a.z, tri.b.z, tri.c.z})},
                  {std::max({tri.a.x, tri.b.x, tri.c.x}), std::max({tri.a.y, tri.b.y, tri.c.y}),
                   std::max({tri.a.z, tri.b.z, tri.c.z})}};
    out.push_back(tri);
  }
  return out;
}

// A tyre: a solid cylinder about its wheel's axle (the wheel model's x), of the model's own radius
// and width as drawn.
struct Tyre {
  const Transform* model;
  float radius, halfWidth;  // in the model's frame
  Box3 bounds;              // in the world
  bool Holds(Vec3 world) const {
    // Into the model's frame: undo its world rotation and scale.
    const Vec3 s = model->lossyScale();
    const Vec3 d = model->rotation().Inverse() * (world - model->position());
    const Vec3 p{d.x / s.x, d.y / s.y, d.z / s.z};
    // 1 mm of slack: a surface that touches the tyre does not cut it.
    const float slack = 0.001f / s.y;
    return std::fabs(p.x) < halfWidth - slack && p.y * p.y + p.z * p.z < (radius - slack) * (radius - slack);
  }
};

// Whether any point of the triangle lies inside the tyre: points on a grid over the triangle, no
// further apart than 1.5 cm.
bool Cuts(const Triangle& t, const Tyre& tyre) {
  const float longest = std::max({(t.b - t.a).Length(), (t.c - t.b).Length(), (t.a - t.c).Length()});
  const int n = std::max(1, static_cast<int>(std::ceil(longest / 0.015f)));
  for (int i = 0; i <= n; ++i)
    for (int j = 0; i + j <= n; ++j) {
      const float u = static_cast<float>(i) / static_cast<float>(n), v = static_cast<float>(j) / static_cast<float>(n);
      if (tyre.Holds(t.a + (t.b - t.a) * u + (t.c - t.a) * v)) return true;
    }
  return false;
}

class TruckGeometry : public GarageTest {
 protected:
  const Mesh& MeshOf(const Renderer& r) {
    const Mesh* m = rt.resources().FindMesh(r.mesh);
    if (!m) throw std::runtime_error("no mesh " + r.mesh);
    return *m;
  }
  // What must stay clear of the tyres: the body and everything on it (bed cover, decals, speaker
  // boxes, interior), as they stand now.
  std::vector<Triangle> Body(GameObject& truck) {
    std::vector<Triangle> out;
    for (Renderer* r : truck.GetComponentsInChildren<Renderer>()) {
      if (!r->gameObject().activeInHierarchy() || r->mesh.starts_with("wheel.")) continue;
      const std::vector<Triangle> t = WorldTriangles(MeshOf(*r), r->transform());
      out.insert(out.end(), t.begin(), t.end());
    }
    return out;
  }
  std::vector<Tyre> Tyres(GameObject& truck) {
    std::vector<Tyre> out;
    for (Renderer* r : truck.GetComponentsInChildren<Renderer>()) {
      if (!r->gameObject().activeInHierarchy() || !r->mesh.starts_with("wheel.")) continue;
      const Mesh& m = MeshOf(*r);
      Tyre t{&r->transform(), 0, 0, {}};
      for (const MeshVertex& v : m.vertices) {
        t.radius = std::max(t.radius, std::hypot(v.position.y, v.position.z));
        t.halfWidth = std::max(t.halfWidth, std::fabs(v.position.x));
      }
      bool first = true;
      for (const MeshVertex& v : m.vertices) {
        const Vec3 w = r->transform().TransformPoint(v.position);
        if (first) t.bounds = {w, w};
        first = false;
        t.bounds.min = {std::min(t.bounds.min.x, w.x), std::min(t.bounds.min.y, w.y), std::min(t.bounds.min.z, w.z)};
        t.bounds.max = {std::max(t.bounds.max.x, w.x), std::max(t.bounds.max.y, w.y), std::max(t.bounds.max.z, w.z)};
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
        rt.Advance(1.0 / 60);
        const std::vector<Triangle> body = Body(car);
        float bodyLowest = 1e9f;
        for (const Triangle& t : body) bodyLowest = std::min(bodyLowest, t.bounds.min.y);
        EXPECT_GE(bodyLowest, floor + 0.01f) << "the body stays over the floor";
        const std::vector<Tyre> tyres = Tyres(car);
        ASSERT_EQ(tyres.size(), 4u);
        for (const Tyre& tyre : tyres) {
          EXPECT_GE(tyre.bounds.min.y, floor - 0.002f) << "the tyre is not in the floor";
          EXPECT_LE(tyre.bounds.min.y, floor + 0.002f) << "the tyre stands on the floor";
          size_t cuts = 0;
          for (const Triangle& t : body)
            if (t.bounds.Overlaps(tyre.bounds) && Cuts(t, tyre)) ++cuts;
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

}  // namespace
}  // namespace pg

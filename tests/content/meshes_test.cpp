// The mesh library against the scene: every mesh a renderer names exists, with one sub-mesh per
// material, sane bounds, unit normals that agree with the winding, and distinct wheel designs.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "content/meshes.h"
#include "content/trucks.h"
#include "platform/render.h"
#include "platform/resources.h"
#include "support/game_fixture.h"

namespace pg {
namespace {

// The game's meshes, registered in a store of their own as the scene's resources register them.
const Mesh* FindMesh(std::string_view name) {
  static const Resources store = [] {
    Resources r;
    content::DefineMeshes(r);
    return r;
  }();
  return store.FindMesh(name);
}

// Every renderer of the garage scene and of the three driving trucks.
class MeshTest : public testing::GameTest {
 protected:
  std::vector<const Renderer*> SceneRenderers() {
    StartGame();
    for (const char* t : {"saveiroOFF", "amarokOFF", "hiluxOFF"}) rt.Instantiate(t, {}, {});
    std::vector<const Renderer*> out;
    for (const auto& o : rt.objects())
      for (const auto& c : o->components())
        if (auto* r = dynamic_cast<const Renderer*>(c.get())) out.push_back(r);
    return out;
  }
};

void ExpectSound(const std::string& name, const Mesh& m) {
  ASSERT_FALSE(m.vertices.empty()) << name;
  ASSERT_EQ(m.indices.size() % 3, 0u) << name;
  for (const auto& s : m.subMeshes) {
    EXPECT_GT(s.count, 0u) << name << ": an empty sub-mesh";
    EXPECT_LE(s.first + s.count, m.indices.size()) << name;
  }
  for (uint32_t i : m.indices) ASSERT_LT(i, m.vertices.size()) << name;
  for (float v : {m.boundsMin.x, m.boundsMin.y, m.boundsMin.z, m.boundsMax.x, m.boundsMax.y, m.boundsMax.z})
    ASSERT_TRUE(std::isfinite(v)) << name;
  // A solid or at least a surface (decals are flat).
  const Vec3 extent = m.boundsMax - m.boundsMin;
  EXPECT_GE((extent.x > 0) + (extent.y > 0) + (extent.z > 0), 2) << name;
  int disagree = 0;
  for (size_t t = 0; t < m.indices.size(); t += 3) {
    const auto& a = m.vertices[m.indices[t]];
    const auto& b = m.vertices[m.indices[t + 1]];
    const auto& c = m.vertices[m.indices[t + 2]];
    ASSERT_NEAR(a.normal.Length(), 1, 1e-3) << name;
    const Vec3 face = Cross(b.position - a.position, c.position - a.position);
    if (face.Length() > 1e-14f && Dot(face, a.normal) <= 0) ++disagree;
  }
  EXPECT_EQ(disagree, 0) << name << ": triangles wound against their normals";
}

TEST_F(MeshTest, EveryRendererOfTheSceneHasItsMeshWithOneSubMeshPerMaterial) {
  const auto renderers = SceneRenderers();
  ASSERT_GT(renderers.size(), 50u);
  std::set<std::string> checked;
  for (const Renderer* r : renderers) {
    const Mesh* m = rt.resources().FindMesh(r->mesh);
    EXPECT_EQ(m, rt.resources().FindMesh(r->mesh)) << "made once";
    ASSERT_NE(m, nullptr) << "no mesh '" << r->mesh << "' for " << r->gameObject().Path();
    EXPECT_EQ(m->subMeshes.size(), r->materials.size()) << r->mesh;
    if (checked.insert(r->mesh).second) ExpectSound(r->mesh, *m);
  }
  EXPECT_EQ(FindMesh("person.nobody"), nullptr);
  ExpectSound("fallback", FallbackMesh());
}

TEST(Meshes, TrucksFitTheirDimensionsAndStandOnTheGround) {
  for (const auto& spec : content::Specs()) {
    const std::string key = spec.key;
    const Mesh* body = FindMesh("truck." + key + ".body");
    ASSERT_NE(body, nullptr);
    // The body's frame has y = 0 at the axles.
    EXPECT_NEAR(body->boundsMax.z - body->boundsMin.z, spec.length, 0.01f) << key;
    EXPECT_NEAR(body->boundsMax.y + spec.wheelRadius, spec.height, 0.08f) << key;
    EXPECT_LE(body->boundsMax.x - body->boundsMin.x, spec.width + 0.3f) << key << " (mirrors included)";
    EXPECT_TRUE(body->contactShadow);
    EXPECT_FLOAT_EQ(body->groundY, -spec.wheelRadius);
    EXPECT_GT(body->boundsMin.y, -spec.wheelRadius) << key << ": the body must clear the ground";
  }
}

TEST(Meshes, WheelsAreBuiltAtOneHundredthScaleWithSixDifferentRims) {
  std::set<uint32_t> rims;
  for (int i = 0; i < content::kWheelModels; ++i) {
    const Mesh* w = FindMesh("wheel." + std::to_string(i));
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(w->subMeshes.size(), 2u);  // tyre, rim
    // At scale 100 the wheel's radius is a truck wheel's (0.32 to 0.38 m).
    const float radius = (w->boundsMax.y - w->boundsMin.y) / 2 * 100;
    EXPECT_GT(radius, 0.30f) << i;
    EXPECT_LT(radius, 0.40f) << i;
    EXPECT_NEAR(w->boundsMax.y, -w->boundsMin.y, 1e-5f) << i << ": centred on the axle";
    rims.insert(w->subMeshes[1].count);
  }
  EXPECT_EQ(rims.size(), static_cast<size_t>(content::kWheelModels));
}

}  // namespace
}  // namespace pg

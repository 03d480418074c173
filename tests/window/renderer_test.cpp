// The renderer's choices made without a GL context: which renderers count as software ones, low
// quality's splitting of big faces, the textures' smaller levels; and the window's frame rate
// where the driver's swap does not wait for the display (SDL's offscreen driver, Mesa's GL).
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <map>
#include <tuple>
#include <utility>

#include "frontend/gl_renderer.h"
#include "frontend/window_app.h"
#include "platform/log.h"
#include "platform/memory_settings.h"
#include "platform/resources.h"
#include "platform/runtime.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace pg {
namespace {

TEST(RenderQualityChoice, SoftwareRasterisersDrawLowEverythingElseHigh) {
  const std::pair<const char*, RenderQuality> cases[] = {
      {"llvmpipe (LLVM 15.0.6, 256 bits)", RenderQuality::Low},
      {"softpipe", RenderQuality::Low},
      {"Google SwiftShader", RenderQuality::Low},
      {"GDI Generic", RenderQuality::Low},
      {"Microsoft Basic Render Driver", RenderQuality::Low},
      {"Apple Software Renderer", RenderQuality::Low},
      {"LLVMPIPE", RenderQuality::Low},
      {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", RenderQuality::High},
      {"AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6, DRM 3.49)", RenderQuality::High},
      {"Mali-G52", RenderQuality::High},
      {"", RenderQuality::High},
  };
  for (const auto& [name, quality] : cases) EXPECT_EQ(QualityForRenderer(name), quality) << name;
}

MeshVertex At(float x, float z, float u, float v) { return {{x, 0, z}, {0, 1, 0}, u, v}; }

// Edges by their end positions, each way round, with how often triangles use them.
std::map<std::tuple<float, float, float, float>, int> Edges(const Mesh& m, const SubMesh& s) {
  std::map<std::tuple<float, float, float, float>, int> edges;
  for (uint32_t i = s.first; i < s.first + s.count; i += 3)
    for (int k = 0; k < 3; ++k) {
      const Vec3 a = m.vertices[m.indices[i + k]].position, b = m.vertices[m.indices[i + (k + 1) % 3]].position;
      ++edges[{a.x, a.z, b.x, b.z}];
    }
  return edges;
}

float Area(const Mesh& m, const SubMesh& s) {
  float area = 0;
  for (uint32_t i = s.first; i < s.first + s.count; i += 3) {
    const Vec3 a = m.vertices[m.indices[i]].position, b = m.vertices[m.indices[i + 1]].position,
               c = m.vertices[m.indices[i + 2]].position;
    area += 0.5f * std::abs((b.x - a.x) * (c.z - a.z) - (c.x - a.x) * (b.z - a.z));
  }
  return area;
}

TEST(LowQualitySplit, BigFacesBecomeSmallCellsWithoutCracksAndTheWidestStayWhole) {
  // Sub-mesh 0: a 6 × 4 m floor of two triangles of different shapes, sharing their diagonal;
  // sub-mesh 1: a 100 m ground triangle, wider than anything that is split.
  Mesh in;
  in.vertices = {At(0, 0, 0, 0), At(6, 0, 1, 0), At(6, 4, 1, 1), At(0, 4, 0, 1),
                 At(0, 0, 0, 0), At(100, 0, 1, 0), At(0, 100, 0, 1)};
  in.indices = {0, 2, 1, 0, 3, 2, 4, 6, 5};
  in.subMeshes = {{0, 6}, {6, 3}};
  const Mesh out = GlRenderer::Subdivide(in, 1.5f, 40.0f);

  ASSERT_EQ(out.subMeshes.size(), 2u);
  const SubMesh& floor = out.subMeshes[0];
  EXPECT_GT(floor.count, 6u * 8);
  EXPECT_NEAR(Area(out, floor), 24.0f, 1e-3f);
  const auto edges = Edges(out, floor);
  for (const auto& [e, uses] : edges) {
    const auto [ax, az, bx, bz] = e;
    EXPECT_LE(std::hypot(bx - ax, bz - az), 1.5f + 1e-4f);
    // Every inside edge is met from the other side too, at the same points: an edge used one way
    // only lies on the floor's outline, or a corner of one cell sits on the side of another.
    EXPECT_EQ(uses, 1);
    const bool outline = (ax == bx && (ax == 0 || ax == 6)) || (az == bz && (az == 0 || az == 4));
    if (!edges.count({bx, bz, ax, az})) {
      EXPECT_TRUE(outline) << ax << "," << az << " - " << bx << "," << bz;
    }
  }
  // Texture coordinates follow the positions; the winding stays as it was (clockwise from above,
  // as the input's).
  for (const MeshVertex& v : out.vertices)
    if (v.position.x <= 6 && v.position.z <= 4) {
      EXPECT_NEAR(v.u, v.position.x / 6, 1e-5f);
      EXPECT_NEAR(v.v, v.position.z / 4, 1e-5f);
    }
  for (uint32_t i = floor.first; i < floor.first + floor.count; i += 3) {
    const Vec3 a = out.vertices[out.indices[i]].position, b = out.vertices[out.indices[i + 1]].position,
               c = out.vertices[out.indices[i + 2]].position;
    EXPECT_LT((b.x - a.x) * (c.z - a.z) - (c.x - a.x) * (b.z - a.z), 0);
  }

  const SubMesh& ground = out.subMeshes[1];
  ASSERT_EQ(ground.count, 3u);
  EXPECT_EQ(out.vertices[out.indices[ground.first + 1]].position.z, 100.0f);
}

TEST(TextureLevels, EachLevelAveragesTheTwoByTwoItCoversAndOddEdgesRepeat) {
  // 3 × 2, one channel shown (all four alike): the last column has no partner and counts twice.
  Texture t;
  t.width = 3, t.height = 2;
  const unsigned char grey[6] = {0, 100, 200, 50, 150, 255};
  for (unsigned char g : grey) t.rgba.insert(t.rgba.end(), {g, g, g, g});
  const Texture half = GlRenderer::Halve(t);
  ASSERT_EQ(half.width, 1);
  ASSERT_EQ(half.height, 1);
  ASSERT_EQ(half.rgba.size(), 4u);
  EXPECT_EQ(half.rgba[0], (0 + 100 + 50 + 150 + 2) / 4);
  EXPECT_EQ(half.rgba[3], half.rgba[0]);

  // Down to 1 × 1 from a wide strip: the height stays 1, a clear pixel beside an opaque one halves.
  Texture strip;
  strip.width = 4, strip.height = 1;
  strip.rgba = {255, 0, 0, 255, 0, 0, 0, 0, 10, 20, 30, 40, 10, 20, 30, 40};
  const Texture s1 = GlRenderer::Halve(strip);
  ASSERT_EQ(s1.width, 2);
  ASSERT_EQ(s1.height, 1);
  EXPECT_EQ((std::vector<unsigned char>{128, 0, 0, 128, 10, 20, 30, 40}), s1.rgba);
}

TEST(WindowPacing, WithoutARefreshToFollowFramesComeAtTheDisplayRate) {
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  MemorySettings settings;
  MemoryLog log;
  Runtime rt{settings};
  std::string why;
  std::unique_ptr<WindowApp> window = WindowApp::Open({}, &why);
  ASSERT_NE(window, nullptr) << why;
  window->Attach(rt, nullptr);
  ASSERT_GT(window->framePeriod(), 0);
  // The offscreen driver's swap waits for nothing: an empty scene draws faster than a refresh
  // until the window notices and keeps to the rate itself (a machine too slow for that draws
  // fewer frames anyway).
  using Clock = std::chrono::steady_clock;
  for (int i = 0; i < 200 && !window->pacingItself(); ++i) window->Step();
  const int64_t before = window->frames();
  const auto start = Clock::now();
  while (Clock::now() - start < std::chrono::milliseconds(500)) window->Step();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  EXPECT_LE(static_cast<double>(window->frames() - before), seconds / window->framePeriod() + 2);
#if defined(__SANITIZE_ADDRESS__)
  // While Mesa's driver is still loaded and what it keeps to the end still reachable (once a
  // process), as in the click test.
  __lsan_do_leak_check();
#endif
}

}  // namespace
}  // namespace pg

#include "platform/mesh.h"

namespace pg {

namespace {

Mesh SmallBox() {
  constexpr float h = 0.15f, top = 0.3f;
  Mesh m;
  // Six faces of four corners each, with their own normals, so the box shades flat.
  struct Face {
    Vec3 normal, a, b, c, d;  // corners counter-clockwise seen from outside
  };
  const Face faces[] = {
      {{1, 0, 0}, {h, 0, h}, {h, 0, -h}, {h, top, -h}, {h, top, h}},
      {{-1, 0, 0}, {-h, 0, -h}, {-h, 0, h}, {-h, top, h}, {-h, top, -h}},
      {{0, 1, 0}, {-h, top, h}, {h, top, h}, {h, top, -h}, {-h, top, -h}},
      {{0, -1, 0}, {-h, 0, -h}, {h, 0, -h}, {h, 0, h}, {-h, 0, h}},
      {{0, 0, 1}, {-h, 0, h}, {h, 0, h}, {h, top, h}, {-h, top, h}},
      {{0, 0, -1}, {h, 0, -h}, {-h, 0, -h}, {-h, top, -h}, {h, top, -h}},
  };
  for (const Face& f : faces) {
    const auto base = static_cast<uint32_t>(m.vertices.size());
    for (const Vec3& p : {f.a, f.b, f.c, f.d}) m.vertices.push_back({p, f.normal, 0, 0});
    for (uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) m.indices.push_back(base + i);
  }
  m.subMeshes.push_back({0, static_cast<uint32_t>(m.indices.size())});
  m.boundsMin = {-h, 0, -h};
  m.boundsMax = {h, top, h};
  return m;
}

}  // namespace

const Mesh& FallbackMesh() {
  static const Mesh box = SmallBox();
  return box;
}

}  // namespace pg

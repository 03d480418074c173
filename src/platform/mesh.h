#pragma once
// The mesh model: what a renderer's mesh name stands for. Meshes are made by the game's own code
// (content/ registers a builder per name in the resource store); the renderer asks the store.
//
// A mesh has sub-meshes in the order of its renderer's material list (a truck body: paint, glass,
// chrome, headlight, tail light). Units are metres, in the object's frame, right-handed as the
// world is: y up, z forward, so +x is the truck's left.
#include <cstdint>
#include <vector>

#include "platform/math.h"

namespace pg {

struct MeshVertex {
  Vec3 position;
  Vec3 normal;  // unit length, pointing out of the solid
  float u = 0, v = 0;
};

struct SubMesh {
  uint32_t first = 0;  // first index
  uint32_t count = 0;  // number of indices (a multiple of 3)
};

struct Mesh {
  std::vector<MeshVertex> vertices;
  std::vector<uint32_t> indices;  // triangles, counter-clockwise seen from outside
  std::vector<SubMesh> subMeshes;
  Vec3 boundsMin, boundsMax;
  // Meshes that stand on the ground get a soft contact shadow under their bounds at this height
  // (in the mesh's frame); `contactShadow` false for the rest.
  bool contactShadow = false;
  float groundY = 0;
};

// What a name that the store does not know draws: a small box (0.3 m wide, 0.3 m high), one
// sub-mesh.
const Mesh& FallbackMesh();

}  // namespace pg

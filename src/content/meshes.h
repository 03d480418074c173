#pragma once
// The mesh library: every mesh the scene's renderers name, made by code as low-poly solids.
//
// A mesh has sub-meshes in the order of its renderer's material list (a truck body: paint, glass,
// chrome, headlight, tail light). Units are metres, in the object's frame, right-handed as the
// world is: y up, z forward, so +x is the truck's left. Wheel meshes are modelled at 1/100 scale (a
// transform scale of 100 is the wheel as built), with the axle along x and the rim's face on -x
// (the right; left wheels are turned half round by their transforms).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/math.h"

namespace pg::content {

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

// The mesh of that name, made on first use; null for a name the library does not know.
const Mesh* FindMesh(std::string_view name);
// What an unknown name draws: a small box, one sub-mesh.
const Mesh& FallbackMesh();
// Every name the library makes (for tools and tests).
std::vector<std::string> MeshNames();

}  // namespace pg::content

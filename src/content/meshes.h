#pragma once
// The mesh library: every mesh the scene's renderers name, made by code as low-poly solids and
// registered by name in the resource store (made on first use; see platform/mesh.h for the model).
//
// Wheel meshes are modelled at 1/100 scale (a transform scale of 100 is the wheel as built), with
// the axle along x and the rim's face on -x (the right; left wheels are turned half round by their
// transforms).
namespace pg {
class Resources;
}

namespace pg::content {

// Registers every mesh of the game in the store.
void DefineMeshes(Resources& resources);

}  // namespace pg::content

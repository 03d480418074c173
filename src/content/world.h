#pragma once
// The world around the garage: ground, the road loop, obstacles, the gas station and the spawn
// point. Roads and buildings are made of primitive meshes ("prim.box", "prim.plane", unit sized,
// scaled by their transforms), so what is drawn is what the physics drives on.
namespace pg {
class Runtime;
class GameObject;
namespace content {
// Builds the world; returns the spawn point.
GameObject& BuildWorld(Runtime& rt);
}  // namespace content
}  // namespace pg

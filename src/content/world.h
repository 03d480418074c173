#pragma once
// The world around the garage: ground, the road loop, obstacles, the gas station, the fence that
// holds the trucks in, the landmarks that tell one side from the other, the way-pointer to the
// station, and the spawn point. Roads and buildings are made of primitive meshes ("prim.box",
// "prim.plane", unit sized, scaled by their transforms), so what is drawn is what the physics
// drives on.
#include <array>

#include "platform/math.h"

namespace pg {
class Runtime;
class GameObject;
namespace content {

// The fence around the ground the trucks drive on (world x and z of its four sides). The road
// loop runs from x 0 to 160 and z 6 to 320; the garage stands at the origin.
struct FenceLine {
  float west, east, south, north;
};
inline constexpr FenceLine kFence{-140, 300, -110, 460};
inline constexpr float kFenceHeight = 1.3f;

// Trees in the fields, world x and z of each trunk.
inline constexpr std::array<Vec3, 22> kTrees = {{
    {-30, 0, 70},   {-45, 0, 95},   {-28, 0, 130},  {-60, 0, 180},  {-35, 0, 230},  {-50, 0, 280},
    {-25, 0, 345},  {-70, 0, 390},  {40, 0, 60},    {55, 0, 110},   {35, 0, 200},   {70, 0, 250},
    {45, 0, 290},   {120, 0, 80},   {110, 0, 150},  {125, 0, 270},  {200, 0, 120},  {215, 0, 210},
    {190, 0, 300},  {230, 0, 380},  {90, 0, 400},   {-90, 0, 20},
}};

// Builds the world; returns the spawn point.
GameObject& BuildWorld(Runtime& rt);
}  // namespace content
}  // namespace pg

#pragma once
// What the renderer draws: renderers with their shared materials, cameras and lights. Meshes are
// named; the mesh library (content/) makes them by code and the window front end uploads them.
#include <string>
#include <vector>

#include "platform/object.h"
#include "platform/resources.h"

namespace pg {

class Renderer final : public Component {
 public:
  bool enabled = true;
  std::string mesh;
  // The material list; the shared material is entry 0. Materials belong to the resource store.
  std::vector<Material*> materials;

  Material* sharedMaterial() const { return materials.empty() ? nullptr : materials[0]; }
  void SetSharedMaterial(Material* m) {
    if (materials.empty()) materials.push_back(m);
    else materials[0] = m;
  }
  const char* ClassName() const override { return "Renderer"; }
  void Fields(FieldVisitor& v) const override;
};

class Camera final : public Component {
 public:
  float fieldOfView = 60;  // vertical, degrees
  float nearPlane = 0.1f, farPlane = 1000;
  Color clearColor = {0.45f, 0.62f, 0.85f, 1};
  const char* ClassName() const override { return "Camera"; }
  void Fields(FieldVisitor& v) const override;
};

class Light final : public Component {
 public:
  enum class Kind { Directional, Point, Ambient };
  Kind kind = Kind::Directional;
  Color color = {1, 1, 1, 1};
  float intensity = 1;
  float range = 10;  // point lights, metres
  const char* ClassName() const override { return "Light"; }
  void Fields(FieldVisitor& v) const override;
};

}  // namespace pg

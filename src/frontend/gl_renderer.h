#pragma once
// Draws the scene with OpenGL 3.3 core (within what OpenGL ES 3.0 has): every active renderer
// with its shared materials, the scene's lights, soft contact shadows under the trucks, from the
// camera of the active camera object. Meshes come from the resource store by name and are uploaded
// on first use; a name the library does not know draws a small grey box (logged once).
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "frontend/gl_api.h"
#include "platform/mesh.h"

namespace pg {

class Runtime;
class Resources;
class Camera;
struct Texture;

// The last frame's camera, for drawing things at world positions over the scene (name tags).
struct WorldView {
  bool valid = false;
  float viewProj[16] = {};  // column-major, as GL takes it
  float eye[3] = {};
  // Window pixels of a world point; false when it is behind the camera. `distance` in metres.
  bool Project(float x, float y, float z, int width, int height, float* sx, float* sy, float* distance) const;
};

class GlRenderer {
 public:
  GlRenderer() = default;
  ~GlRenderer();
  GlRenderer(const GlRenderer&) = delete;
  GlRenderer& operator=(const GlRenderer&) = delete;

  // Compiles the shaders; needs a current context with the entry points loaded.
  bool Init(std::string* error);
  // Draws one frame of the scene into the current framebuffer of that size in pixels.
  void Draw(Runtime& rt, int width, int height);

  struct Stats {
    int drawCalls = 0;
    int triangles = 0;
  };
  const Stats& stats() const { return stats_; }
  const WorldView& view() const { return view_; }

  // The framebuffer's pixels, RGBA, rows from the top, alpha forced to 255.
  static std::vector<uint8_t> ReadPixels(int width, int height);

 private:
  struct GpuMesh {
    GLuint vao = 0, vbo = 0, ibo = 0;
    const Mesh* mesh = nullptr;
  };
  const GpuMesh& MeshFor(const Resources& resources, const std::string& name);
  GLuint TextureFor(const std::string& name, const Texture& texture);

  GLuint program_ = 0;
  GpuMesh quad_;  // the contact-shadow quad
  std::map<std::string, GpuMesh, std::less<>> meshes_;
  std::map<std::string, GLuint, std::less<>> textures_;
  std::set<std::string, std::less<>> warned_;
  struct Uniforms {
    GLint model, viewProj, normalMat, color, mode, tex, hasTex, ambient, sunDir, sunColor, eye, gloss, pointCount,
        pointPos, pointColor, pointRange, fogColor, fogDensity;
  } u_{};
  Stats stats_;
  WorldView view_;
};

}  // namespace pg

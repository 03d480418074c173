#pragma once
// Draws the scene with OpenGL 3.3 core (within what OpenGL ES 3.0 has): every active renderer
// with its shared materials, the scene's lights, soft contact shadows under the trucks, from the
// camera of the active camera object. Meshes come from the resource store by name and are uploaded
// on first use; a name the library does not know draws a small grey box (logged once).
//
// Each frame: the renderers in view (bounding spheres against the camera's frustum), opaque parts
// nearest first so hidden pixels are not shaded twice, then the contact shadows, the transparent
// parts farthest first and the exhaust flames. Each kind of surface has a program of its own.
//
// Two qualities look the same at different prices. High lights every pixel. Low, for software
// rasterisers, lights the vertices: big faces are split into cells about a metre and a half wide
// at upload so the garage lamp's pool and the highlights still fall across them, and only glossy
// materials (paint, chrome, glass, lights) work out their highlights per pixel.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/gl_api.h"
#include "platform/mesh.h"

namespace pg {

class Runtime;
class Resources;
class Camera;
struct Texture;

enum class RenderQuality { Low, High };
const char* QualityName(RenderQuality q);
// Software rasterisers (Mesa's llvmpipe and softpipe, SwiftShader, the Windows and macOS
// software renderers) get Low; everything else High.
RenderQuality QualityForRenderer(std::string_view glRenderer);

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
  bool Init(RenderQuality quality, std::string* error);
  RenderQuality quality() const { return quality_; }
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

  // Low quality's splitting of big faces: every edge longer than `edge` is halved, again and
  // again; triangles with an edge longer than `widest` (the ground, the roads) stay whole. Both
  // triangles of a shared edge split it at the same points, so no cracks open between them.
  static Mesh Subdivide(const Mesh& mesh, float edge, float widest);
  // A texture's next smaller level: half as wide and high (at least 1), each pixel the rounded
  // mean of the 2 × 2 it covers (an odd last row or column counted twice), as glGenerateMipmap.
  static Texture Halve(const Texture& image);

 private:
  struct GpuMesh {
    GLuint vao = 0, vbo = 0, ibo = 0;
    const Mesh* mesh = nullptr;  // the library's (bounds, shadow, sub-mesh count)
    std::vector<SubMesh> subMeshes;  // of what was uploaded
  };
  // What a program draws, as bits; with the number of point lights it adds up (0-4, fixed in
  // each program: a software rasteriser runs a loop with a variable end on every pixel), the key
  // of the program cache. Programs are built on first use.
  static constexpr uint32_t kLit = 1, kGlossy = 2, kTextured = 4, kPixelFog = 8, kShadow = 16, kGlow = 32;
  static constexpr uint32_t kPointShift = 8;
  struct Program {
    GLuint id = 0;
    GLint model = -1, viewProj = -1, normalMat = -1, color = -1, tex = -1, ambient = -1, sunDir = -1, sunColor = -1,
          eye = -1, gloss = -1, pointPos = -1, pointColor = -1, pointRange = -1, fogColor = -1, fogDensity = -1;
    uint64_t frame = 0;  // the frame whose lights and camera it holds
  };
  struct FrameLights;

  const GpuMesh& MeshFor(const Resources& resources, const std::string& name);
  GLuint TextureFor(const std::string& name, const Texture& texture);
  // The variant as this quality draws it (high lights every pixel: no glossy or fog choice).
  uint32_t Canonical(uint32_t variant) const;
  bool Build(Program& p, uint32_t variant, std::string* error);
  // Makes the variant's program current, with this frame's lights; null when it cannot be built.
  const Program* Use(uint32_t variant, const FrameLights& lights);

  RenderQuality quality_ = RenderQuality::High;
  std::map<uint32_t, Program> programs_;
  const Program* current_ = nullptr;
  uint64_t frame_ = 0;
  GpuMesh quad_;  // the contact-shadow quad
  std::map<std::string, GpuMesh, std::less<>> meshes_;
  std::map<std::string, GLuint, std::less<>> textures_;
  std::set<std::string, std::less<>> warned_;
  Stats stats_;
  WorldView view_;
};

}  // namespace pg

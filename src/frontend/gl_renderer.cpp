/*
 * Draws a frame of the runtime's scene with OpenGL and keeps the meshes, textures and shader
 * programs it uploaded for later frames. Draw collects the camera and lights, sorts the visible
 * parts, then draws opaque parts, contact shadows, transparent parts and flames in that order,
 * because the later passes blend over what is already there. MeshFor and TextureFor upload on
 * first use and cache by name, while Use builds a program per variant and gives it the frame's
 * uniforms once. Init has to succeed first, with a context current and gl::Load done. Low quality
 * moves most lighting from pixels to vertices, so its meshes are subdivided.
 */
#include "frontend/gl_renderer.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstring>
#include <iostream>
#include <unordered_map>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "platform/render.h"
#include "platform/runtime.h"
#include "platform/vehicle.h"

namespace pg {

namespace {

// GLSL 3.30 core; the same code compiles as GLSL ES 3.00 with its version line and a precision.
// One source for every program, cut down by the defines each one starts with: LIT (a lit
// surface), HIGH (light per pixel), GLOSSY (low quality: highlights per pixel), TEXTURED,
// PIXEL_FOG (low quality: fog per pixel, for faces too big to fog at their corners), POINTS (the
// number of point lights), SHADOW (the contact shadow's soft patch), GLOW (unlit, the flames).
//
// The light: a sky ambient brighter from above, the sun, the point lights with a squared falloff
// to their range, Blinn highlights sharper with the material's gloss, and a faint fog.
const char* kLighting = R"(
uniform vec3 uAmbient;
uniform vec3 uSunDir;       // the direction the sunlight travels
uniform vec3 uSunColor;
uniform float uGloss;
#if POINTS > 0
uniform vec3 uPointPos[POINTS];
uniform vec3 uPointColor[POINTS];
uniform float uPointRange[POINTS];
#endif
uniform vec3 uEye;
uniform vec3 uFogColor;
uniform float uFogDensity;
// The light falling on a surface at `world` facing `n`, and its highlights seen from `toEye`.
void Light(vec3 n, vec3 world, vec3 toEye, out vec3 diffuse, out vec3 spec) {
  vec3 l = -uSunDir;
  float shininess = mix(8.0, 96.0, uGloss);
  diffuse = uAmbient * (0.75 + 0.25 * n.y) + uSunColor * max(dot(n, l), 0.0);
  spec = uSunColor * pow(max(dot(n, normalize(l + toEye)), 0.0), shininess);
#if POINTS > 0
  for (int i = 0; i < POINTS; ++i) {
    vec3 d = uPointPos[i] - world;
    float dist = length(d);
    float att = clamp(1.0 - dist / uPointRange[i], 0.0, 1.0);
    att *= att;
    vec3 pl = d / max(dist, 1e-4);
    diffuse += uPointColor[i] * att * max(dot(n, pl), 0.0);
    spec += uPointColor[i] * att * pow(max(dot(n, normalize(pl + toEye)), 0.0), shininess);
  }
#endif
  spec *= uGloss * 0.5;
}
float Fog(vec3 world) { return exp(-uFogDensity * length(uEye - world)); }
#ifdef FRAGMENT
// Low quality's fog of a pixel from its depth (the clip w), close to its distance across the view.
float PixelFog() { return exp(-uFogDensity / gl_FragCoord.w); }
#endif
)";

// What passes from the vertices to the pixels, declared alike on both sides.
const char* kVaryings = R"(
VARYING vec2 vUv;
#if LIT && (HIGH || GLOSSY)
VARYING vec3 vWorld;
VARYING vec3 vNormal;
#endif
#if LIT && !HIGH && (GLOSSY || TEXTURED)
VARYING vec3 vLight;
VARYING vec3 vSpec;
#endif
#if LIT && !HIGH && !PIXEL_FOG && (GLOSSY || TEXTURED)
VARYING float vFog;
#endif
#if LIT && !HIGH && !GLOSSY && !TEXTURED
VARYING vec3 vColor;        // the lit colour, fogged unless PIXEL_FOG
#endif
)";

// In low quality the light is worked out here, at the corners. A plain surface passes on one
// finished colour, but a glossy or textured one passes diffuse and highlight apart, because the
// texture must multiply only the diffuse part and a glossy pixel replaces the highlight. High
// quality just hands over position and normal. The normal is normalised before lighting because
// uNormalMat carries the model's scale.
const char* kVertex = R"(
in vec3 aPos;
in vec3 aNormal;
in vec2 aUv;
uniform mat4 uModel;
uniform mat4 uViewProj;
uniform mat3 uNormalMat;
uniform vec4 uColor;
void main() {
  vec4 w = uModel * vec4(aPos, 1.0);
  vUv = aUv;
#if LIT
  vec3 n = uNormalMat * aNormal;
#if HIGH || GLOSSY
  vWorld = w.xyz;
  vNormal = n;
#endif
#if !HIGH
  n = normalize(n);
  vec3 diffuse, spec;
  Light(n, w.xyz, normalize(uEye - w.xyz), diffuse, spec);
#if GLOSSY || TEXTURED
  vLight = diffuse;
  vSpec = spec;
#if !PIXEL_FOG
  vFog = Fog(w.xyz);
#endif
#elif PIXEL_FOG
  vColor = uColor.rgb * diffuse + spec;
#else
  vColor = mix(uFogColor, uColor.rgb * diffuse + spec, Fog(w.xyz));
#endif
#endif
#endif
  gl_Position = uViewProj * w;
}
)";

// The unlit cases come first, since their programs are built without the lighting code and could
// not call Fog or Light. The shadow maps uv from 0..1 to -1..1 and takes the distance from the
// centre: full strength up to 0.35, nothing from 1.0 outwards, so the quad's corners stay
// invisible. Glossy low quality keeps the diffuse light of the vertices and recomputes only the
// highlight, which would look blotchy if interpolated. Fog mixes last, over the lit result, and
// leaves alpha alone.
const char* kFragment = R"(
uniform vec4 uColor;
#if TEXTURED
uniform sampler2D uTex;
#endif
out vec4 fragColor;
void main() {
#if SHADOW
  float d = length(vUv * 2.0 - 1.0);
  fragColor = vec4(0.0, 0.0, 0.0, uColor.a * (1.0 - smoothstep(0.35, 1.0, d)));
#elif GLOW
  fragColor = uColor;
#elif !HIGH && !GLOSSY && !TEXTURED && PIXEL_FOG
  fragColor = vec4(mix(uFogColor, vColor, PixelFog()), uColor.a);
#elif !HIGH && !GLOSSY && !TEXTURED
  fragColor = vec4(vColor, uColor.a);
#else
  vec4 base = uColor;
#if TEXTURED
  base *= texture(uTex, vUv);
#endif
#if HIGH
  vec3 diffuse, spec;
  Light(normalize(vNormal), vWorld, normalize(uEye - vWorld), diffuse, spec);
  float fog = Fog(vWorld);
#else
  vec3 diffuse = vLight, spec = vSpec;
#if PIXEL_FOG
  float fog = PixelFog();
#else
  float fog = vFog;
#endif
#if GLOSSY
  vec3 unused;
  Light(normalize(vNormal), vWorld, normalize(uEye - vWorld), unused, spec);
#endif
#endif
  fragColor = vec4(mix(uFogColor, base.rgb * diffuse + spec, fog), base.a);
#endif
}
)";

// Materials at least this glossy keep per-pixel highlights in low quality.
constexpr float kGlossyFrom = 0.5f;
// Low quality splits faces into cells of about this size, up to faces of the widest size.
constexpr float kCellEdge = 1.5f, kWidestSplit = 40.0f;
// Low quality fogs the vertices of things smaller than this (bounding radius, metres), the
// pixels of bigger ones (the ground, the roads), which it also leaves out of the point lights.
constexpr float kWide = 60.0f;

// Returns 0 on failure, a value GL never gives a real shader, with the log in `error` unless that
// is null. The failed shader is deleted here, so the caller owns only what it gets back. A log
// longer than the buffer is cut short, still ending in a zero.
GLuint Compile(GLenum kind, const std::string& source, std::string* error) {
  GLuint s = gl::CreateShader(kind);
  const char* text = source.c_str();
  gl::ShaderSource(s, 1, &text, nullptr);
  gl::CompileShader(s);
  GLint ok = 0;
  gl::GetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[2048] = {};
    gl::GetShaderInfoLog(s, sizeof log, nullptr, log);
    if (error) *error = std::string("shader: ") + log;
    gl::DeleteShader(s);
    return 0;
  }
  return s;
}

// Translation times rotation times scale, so a point is scaled first, then turned, then moved.
// glm's quaternion constructor takes w first, unlike the x, y, z order of the other components.
glm::mat4 Local(const Transform& t) {
  const glm::quat q(t.localRotation.w, t.localRotation.x, t.localRotation.y, t.localRotation.z);
  glm::mat4 m = glm::translate(glm::mat4(1), {t.localPosition.x, t.localPosition.y, t.localPosition.z});
  m *= glm::mat4_cast(q);
  return glm::scale(m, {t.localScale.x, t.localScale.y, t.localScale.z});
}

// World matrices of the frame, each computed once from its parent's.
class Poses {
 public:
  explicit Poses(size_t objects) { cache_.reserve(objects); }
  // Recurses up to the root and stores each ancestor on the way, so siblings reuse their parent's
  // matrix. Returned references stay good while more entries are added, because unordered_map does
  // not move its elements when it grows. The keys are addresses, and nothing is refreshed, so a
  // Poses object must not outlive the frame or see transforms change.
  const glm::mat4& Of(const Transform& t) {
    auto it = cache_.find(&t);
    if (it != cache_.end()) return it->second;
    glm::mat4 m = t.parent() ? Of(*t.parent()) * Local(t) : Local(t);
    return cache_.emplace(&t, m).first->second;
  }

 private:
  std::unordered_map<const Transform*, glm::mat4> cache_;
};

glm::vec3 V(Vec3 v) { return {v.x, v.y, v.z}; }
glm::vec3 Rgb(Color c, float k = 1) { return {c.r * k, c.g * k, c.b * k}; }

// The six planes of the camera's view volume (inward normals), from its matrix.
struct Frustum {
  glm::vec4 planes[6];
  // A point is inside when its clip coordinates satisfy -w <= x, y, z <= w, and each inequality is
  // a sum or difference of two matrix rows. glm stores columns, so the transpose makes the rows
  // reachable as t[0] to t[3]. Dividing by the normal's length turns the plane equation into a
  // true distance, which Sees compares with a radius. The near plane t[3] + t[2] relies on a
  // projection with depth from -1 to 1.
  explicit Frustum(const glm::mat4& m) {
    const glm::mat4 t = glm::transpose(m);
    planes[0] = t[3] + t[0];
    planes[1] = t[3] - t[0];
    planes[2] = t[3] + t[1];
    planes[3] = t[3] - t[1];
    planes[4] = t[3] + t[2];
    planes[5] = t[3] - t[2];
    for (glm::vec4& p : planes) p /= glm::length(glm::vec3(p));
  }
  // Rejects a sphere only if it lies wholly behind one plane: at distance -3 a radius of 5 still
  // counts as seen, a radius of 2 does not. A sphere just outside a corner of the view may pass,
  // which costs a draw but loses nothing visible.
  bool Sees(const glm::vec3& centre, float radius) const {
    for (const glm::vec4& p : planes)
      if (glm::dot(glm::vec3(p), centre) + p.w < -radius) return false;
    return true;
  }
};

// A mesh's bounding sphere in the world.
struct Sphere {
  glm::vec3 centre;
  float radius;
};
// The sphere passes through the corners of the mesh's box, and the largest axis scale is used so
// that uneven scaling cannot make it too small. A 2 by 4 by 4 box has a diagonal of 6, so radius
// 3, and a model scaled by (1, 2, 1) gives 6.
Sphere Bounds(const glm::mat4& model, Vec3 lo, Vec3 hi) {
  const glm::vec3 c = glm::vec3(model * glm::vec4(V((lo + hi) * 0.5f), 1));
  const float scale = std::max({glm::length(glm::vec3(model[0])), glm::length(glm::vec3(model[1])),
                                glm::length(glm::vec3(model[2]))});
  return {c, (hi - lo).Length() * 0.5f * scale};
}

// The vertex array records the attribute layout and the index buffer binding, so both must be set
// while it is bound, and drawing then needs only the vertex array. Attributes 0, 1 and 2 match the
// locations Build assigns to aPos, aNormal and aUv. Attribute 2 reads two floats starting at u, so
// v has to follow u directly in MeshVertex. The caller owns the three names written back.
void Upload(GLuint& vao, GLuint& vbo, GLuint& ibo, const Mesh& m) {
  gl::GenVertexArrays(1, &vao);
  gl::BindVertexArray(vao);
  gl::GenBuffers(1, &vbo);
  gl::BindBuffer(GL_ARRAY_BUFFER, vbo);
  gl::BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(m.vertices.size() * sizeof(MeshVertex)),
                 m.vertices.data(), GL_STATIC_DRAW);
  gl::GenBuffers(1, &ibo);
  gl::BindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo);
  gl::BufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(m.indices.size() * sizeof(uint32_t)),
                 m.indices.data(), GL_STATIC_DRAW);
  const auto stride = static_cast<GLsizei>(sizeof(MeshVertex));
  gl::EnableVertexAttribArray(0);
  gl::VertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(MeshVertex, position)));
  gl::EnableVertexAttribArray(1);
  gl::VertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(MeshVertex, normal)));
  gl::EnableVertexAttribArray(2);
  gl::VertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(MeshVertex, u)));
  gl::BindVertexArray(0);
}

// Spans -1 to 1 in x and z, so scaling by half a size gives exactly that size. The triangles are
// wound counter-clockwise seen from above and so survive back-face culling from there, and the uv
// range lets the shader measure distance from the centre.
Mesh ShadowQuad() {
  Mesh m;
  m.vertices = {{{-1, 0, -1}, {0, 1, 0}, 0, 0}, {{1, 0, -1}, {0, 1, 0}, 1, 0},
                {{1, 0, 1}, {0, 1, 0}, 1, 1},   {{-1, 0, 1}, {0, 1, 0}, 0, 1}};
  m.indices = {0, 2, 1, 0, 3, 2};
  m.subMeshes = {{0, 6}};
  return m;
}

MeshVertex Midpoint(const MeshVertex& a, const MeshVertex& b) {
  MeshVertex m;
  m.position = (a.position + b.position) * 0.5f;
  const Vec3 n = (a.normal + b.normal) * 0.5f;
  const float l = n.Length();
  // Opposite normals average to zero, which cannot be normalised; the first corner's normal stands
  // in then.
  m.normal = l > 0 ? n * (1.0f / l) : a.normal;
  m.u = (a.u + b.u) * 0.5f;
  m.v = (a.v + b.v) * 0.5f;
  return m;
}

float Distance2(const MeshVertex& a, const MeshVertex& b) {
  const Vec3 d = a.position - b.position;
  return d.x * d.x + d.y * d.y + d.z * d.z;
}

}  // namespace

const char* QualityName(RenderQuality q) { return q == RenderQuality::Low ? "low" : "high"; }

// Looks for the known software rasterisers anywhere in the name, ignoring case, so extra text
// around the word does not matter. New entries in the list must be lower case, because the name is
// lowered before the search. Whatever matches none of them counts as High.
RenderQuality QualityForRenderer(std::string_view name) {
  std::string lower(name);
  // The cast to unsigned char matters: tolower is undefined for negative values, which a plain
  // char can hold.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const char* soft : {"llvmpipe", "softpipe", "swiftshader", "software rasterizer", "software renderer",
                           "gdi generic", "basic render driver", "swrast"})
    if (lower.find(soft) != std::string::npos) return RenderQuality::Low;
  return RenderQuality::High;
}

// Splits triangles until no edge is longer than `edge`, leaving alone those with an edge over
// `widest`, which would produce too many pieces. With an edge limit of 1.5, a side of length 4
// becomes 2, then 1. Whether an edge is split depends on its own length, and always at its middle,
// so two split triangles sharing an edge cut it at the same points and leave no crack. Bounds,
// shadow flag and ground height carry over because the shape is unchanged.
Mesh GlRenderer::Subdivide(const Mesh& in, float edge, float widest) {
  Mesh out;
  out.boundsMin = in.boundsMin;
  out.boundsMax = in.boundsMax;
  out.contactShadow = in.contactShadow;
  out.groundY = in.groundY;
  // Corners met again (the far side of a split edge, a neighbour's corner) are shared.
  struct Hash {
    size_t operator()(const std::array<uint32_t, 8>& k) const {
      size_t h = 1469598103934665603ull;
      for (uint32_t w : k) h = (h ^ w) * 1099511628211ull;
      return h;
    }
  };
  std::unordered_map<std::array<uint32_t, 8>, uint32_t, Hash> known;
  // Appends one index, reusing an earlier vertex when all eight 32-bit words match. The comparison
  // is by bits, so corners that differ in normal or uv alone stay separate and hard edges survive.
  // The size check guards the copy: a field added to MeshVertex would otherwise drop out of the
  // key.
  auto add = [&](const MeshVertex& v) {
    static_assert(sizeof(MeshVertex) == sizeof(std::array<uint32_t, 8>));
    std::array<uint32_t, 8> key;
    std::memcpy(key.data(), &v, sizeof v);
    auto [it, fresh] = known.emplace(key, static_cast<uint32_t>(out.vertices.size()));
    if (fresh) out.vertices.push_back(v);
    out.indices.push_back(it->second);
  };
  // Squared limits, compared with squared lengths, spare a square root per edge.
  const float e2 = edge * edge, w2 = widest * widest;
  struct Tri {
    MeshVertex a, b, c;
  };
  std::vector<Tri> work;
  for (const SubMesh& s : in.subMeshes) {
    const auto first = static_cast<uint32_t>(out.indices.size());
    // Stops before an incomplete last triangle: a count of 7 yields two triangles and ignores the
    // seventh index.
    for (uint32_t i = s.first; i + 3 <= s.first + s.count; i += 3) {
      const Tri t{in.vertices[in.indices[i]], in.vertices[in.indices[i + 1]], in.vertices[in.indices[i + 2]]};
      if (std::max({Distance2(t.a, t.b), Distance2(t.b, t.c), Distance2(t.c, t.a)}) > w2) {
        add(t.a), add(t.b), add(t.c);
        continue;
      }
      // The stack is empty again after each source triangle, so its pieces all land in the current
      // submesh's index range.
      work.push_back(t);
      // The longest edge is halved until every edge is short enough; the halves keep the winding.
      while (!work.empty()) {
        const Tri t = work.back();
        work.pop_back();
        const float ab = Distance2(t.a, t.b), bc = Distance2(t.b, t.c), ca = Distance2(t.c, t.a);
        if (std::max({ab, bc, ca}) <= e2) {
          add(t.a), add(t.b), add(t.c);
        } else if (ab >= bc && ab >= ca) {
          const MeshVertex m = Midpoint(t.a, t.b);
          work.push_back({t.a, m, t.c});
          work.push_back({m, t.b, t.c});
        } else if (bc >= ca) {
          const MeshVertex m = Midpoint(t.b, t.c);
          work.push_back({t.a, t.b, m});
          work.push_back({t.a, m, t.c});
        } else {
          const MeshVertex m = Midpoint(t.c, t.a);
          work.push_back({t.a, t.b, m});
          work.push_back({m, t.b, t.c});
        }
      }
    }
    // Submeshes keep their number and order, even when empty, because Draw picks the material by
    // submesh position. Only their index ranges change.
    out.subMeshes.push_back({first, static_cast<uint32_t>(out.indices.size()) - first});
  }
  return out;
}

// Averages each 2 by 2 block per channel, with the 2 added to round to nearest: 10, 11, 11, 11 sum
// to 43, and 45 / 4 gives 11. A side of 1 stays 1, and the clamp in `at` then reads the same row
// or column twice instead of running past the end.
Texture GlRenderer::Halve(const Texture& in) {
  Texture out;
  out.width = std::max(1, in.width / 2);
  out.height = std::max(1, in.height / 2);
  out.rgba.resize(static_cast<size_t>(out.width) * out.height * 4);
  auto at = [&](int x, int y, int c) {
    x = std::min(x, in.width - 1), y = std::min(y, in.height - 1);
    return in.rgba[(static_cast<size_t>(y) * in.width + x) * 4 + c];
  };
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x)
      for (int c = 0; c < 4; ++c)
        out.rgba[(static_cast<size_t>(y) * out.width + x) * 4 + c] = static_cast<unsigned char>(
            (at(2 * x, 2 * y, c) + at(2 * x + 1, 2 * y, c) + at(2 * x, 2 * y + 1, c) + at(2 * x + 1, 2 * y + 1, c) + 2) / 4);
  return out;
}

// Needs the GL context still current, since every release is a GL call. A zero vao marks a mesh
// that was never uploaded, such as the quad when Init stopped early.
GlRenderer::~GlRenderer() {
  auto drop = [](GpuMesh& g) {
    if (!g.vao) return;
    gl::DeleteVertexArrays(1, &g.vao);
    gl::DeleteBuffers(1, &g.vbo);
    gl::DeleteBuffers(1, &g.ibo);
  };
  for (auto& [name, g] : meshes_) drop(g);
  drop(quad_);
  for (auto& [name, t] : textures_) gl::DeleteTextures(1, &t);
  for (auto& [variant, p] : programs_)
    if (p.id) gl::DeleteProgram(p.id);
}

// Maps variants that would compile to the same program onto one key, so it is built once. Unlit
// programs ignore gloss, texture, pixel fog and point lights; high quality already does highlights
// and fog per pixel, so those two flags change nothing there. Keys into programs_ have to pass
// through here, or the same program could be stored twice.
uint32_t GlRenderer::Canonical(uint32_t v) const {
  if (!(v & kLit)) v &= ~(kGlossy | kTextured | kPixelFog | (7u << kPointShift));
  if (quality_ == RenderQuality::High) v &= ~(kGlossy | kPixelFog);
  return v;
}

// Puts the version line first, as GLSL demands, then a define for every switch, 0 or 1, so that
// each #if has a value. The vertex shader gets the lighting code only in low quality, the one case
// where it lights. FRAGMENT has to precede that code because PixelFog reads gl_FragCoord, which
// vertex shaders lack. The point count is read as everything above kPointShift, so no flag may sit
// higher than it.
bool GlRenderer::Build(Program& p, uint32_t v, std::string* error) {
  auto flag = [](const char* name, bool on) { return std::string("#define ") + name + (on ? " 1\n" : " 0\n"); };
  const bool high = quality_ == RenderQuality::High, lit = v & kLit;
  std::string defines = flag("HIGH", high) + flag("LIT", lit) + flag("GLOSSY", v & kGlossy) +
                        flag("TEXTURED", v & kTextured) + flag("PIXEL_FOG", v & kPixelFog) + flag("SHADOW", v & kShadow) +
                        flag("GLOW", v & kGlow) + "#define POINTS " + std::to_string(v >> kPointShift) + "\n";
  const std::string head = "#version 330 core\n" + defines;
  const std::string lighting = lit ? kLighting : "";
  GLuint vs = Compile(GL_VERTEX_SHADER, head + "#define VARYING out\n" + kVaryings + (high ? "" : lighting) + kVertex, error);
  GLuint fs = vs ? Compile(GL_FRAGMENT_SHADER, head + "#define FRAGMENT 1\n#define VARYING in\n" + kVaryings + lighting + kFragment, error) : 0;
  if (!vs || !fs) {
    if (vs) gl::DeleteShader(vs);
    return false;
  }
  p.id = gl::CreateProgram();
  gl::AttachShader(p.id, vs);
  gl::AttachShader(p.id, fs);
  // Attribute locations take effect at the next link, so they must be set before LinkProgram. They
  // are fixed so that one vertex array works with every program.
  gl::BindAttribLocation(p.id, 0, "aPos");
  gl::BindAttribLocation(p.id, 1, "aNormal");
  gl::BindAttribLocation(p.id, 2, "aUv");
  gl::LinkProgram(p.id);
  // The linked program no longer needs our handles; GL frees attached shaders once the program
  // itself goes.
  gl::DeleteShader(vs);
  gl::DeleteShader(fs);
  GLint ok = 0;
  gl::GetProgramiv(p.id, GL_LINK_STATUS, &ok);
  if (!ok) {
    char log[2048] = {};
    gl::GetProgramInfoLog(p.id, sizeof log, nullptr, log);
    if (error) *error = std::string("program: ") + log;
    // Leaves p.id set after a failed link; Use deletes it and sets it to 0, and otherwise the
    // destructor releases it.
    return false;
  }
  // A uniform this variant does not use gives -1. GL ignores uploads to -1, and Use and Draw also
  // test for it to tell what kind of program they have.
  auto loc = [&](const char* n) { return gl::GetUniformLocation(p.id, n); };
  p.model = loc("uModel"), p.viewProj = loc("uViewProj"), p.normalMat = loc("uNormalMat"), p.color = loc("uColor");
  p.tex = loc("uTex"), p.ambient = loc("uAmbient"), p.sunDir = loc("uSunDir"), p.sunColor = loc("uSunColor");
  p.eye = loc("uEye"), p.gloss = loc("uGloss"), p.pointPos = loc("uPointPos");
  p.pointColor = loc("uPointColor"), p.pointRange = loc("uPointRange[0]"), p.fogColor = loc("uFogColor");
  p.fogDensity = loc("uFogDensity");
  // The sampler stays on unit 0 for the program's life, matching the GL_TEXTURE0 that Draw binds
  // to. Setting it needs the program bound, and afterwards no program is bound.
  if (p.tex >= 0) {
    gl::UseProgram(p.id);
    gl::Uniform1i(p.tex, 0);
    gl::UseProgram(0);
  }
  return true;
}

bool GlRenderer::Init(RenderQuality quality, std::string* error) {
  // Has to come first: Canonical and Build both read quality_.
  quality_ = quality;
  // The commonest program, to know now that the shaders build here; the others on first use.
  if (!Build(programs_[Canonical(kLit | (1u << kPointShift))], Canonical(kLit | (1u << kPointShift)), error))
    return false;
  // Static because quad_ keeps a pointer to it after Init returns. The quad is not subdivided, as
  // its program does no lighting.
  static const Mesh quad = ShadowQuad();
  quad_.mesh = &quad;
  quad_.subMeshes = quad.subMeshes;
  Upload(quad_.vao, quad_.vbo, quad_.ibo, quad);
  return true;
}

// The entry keeps a pointer to the source mesh for its bounds and shadow data, so that mesh must
// stay where it is while the renderer lives. A missing name is cached with the fallback box, which
// means one warning per name, and a mesh added later under that name is not picked up.
const GlRenderer::GpuMesh& GlRenderer::MeshFor(const Resources& resources, const std::string& name) {
  if (auto it = meshes_.find(name); it != meshes_.end()) return it->second;
  const Mesh* m = resources.FindMesh(name);
  if (!m) {
    std::cerr << "pickup-garage: no mesh named '" << name << "'; drawing a grey box\n";
    m = &FallbackMesh();
  }
  GpuMesh g;
  g.mesh = m;
  if (quality_ == RenderQuality::Low) {
    const Mesh split = Subdivide(*m, kCellEdge, kWidestSplit);
    // The ranges must come from the split mesh, whose indices are the ones uploaded; the
    // original's would address the wrong triangles.
    g.subMeshes = split.subMeshes;
    Upload(g.vao, g.vbo, g.ibo, split);
  } else {
    g.subMeshes = m->subMeshes;
    Upload(g.vao, g.vbo, g.ibo, *m);
  }
  return meshes_.emplace(name, std::move(g)).first->second;
}

// Cached by name alone, so changed pixels under a known name are not uploaded again.
GLuint GlRenderer::TextureFor(const std::string& name, const Texture& t) {
  if (auto it = textures_.find(name); it != textures_.end()) return it->second;
  GLuint id = 0;
  gl::GenTextures(1, &id);
  gl::BindTexture(GL_TEXTURE_2D, id);
  gl::PixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // The smaller levels are averaged here, as glGenerateMipmap would: a software rasteriser does
  // that with a blit whose shaders it first has to build, which held the first frame up.
  gl::TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, t.width, t.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, t.rgba.data());
  Texture level = t;
  // Runs until both sides are 1, because the mipmapped filter below needs the complete chain: a 4
  // by 2 image gets levels of 2 by 1 and 1 by 1.
  for (GLint i = 1; level.width > 1 || level.height > 1; ++i) {
    level = Halve(level);
    gl::TexImage2D(GL_TEXTURE_2D, i, GL_RGBA8, level.width, level.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                   level.rgba.data());
  }
  gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
  gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  textures_.emplace(name, id);
  return id;
}

// The camera and the lights of one frame, handed to each program the first time it is used.
struct GlRenderer::FrameLights {
  glm::mat4 viewProj;
  glm::vec3 eye, ambient, sunDir, sunColor, fogColor;
  float fogDensity = 0;
  int points = 0;
  // Four is the cap Draw keeps to while collecting, and the three arrays share one index. Raising
  // it means changing that test too, and the count must still fit the three bits Canonical clears.
  glm::vec3 pointPos[4], pointColor[4];
  float pointRange[4] = {};
};

// Returns the program bound and carrying this frame's uniforms, or null if it cannot be built. A
// failed build stays in the map with id 0, so the error is printed once and the variant is skipped
// from then on, not compiled again for each part.
const GlRenderer::Program* GlRenderer::Use(uint32_t variant, const FrameLights& f) {
  variant = Canonical(variant);
  auto it = programs_.find(variant);
  if (it == programs_.end()) {
    it = programs_.emplace(variant, Program{}).first;
    std::string error;
    if (!Build(it->second, variant, &error)) {
      std::cerr << "pickup-garage: " << error << "\n";
      if (it->second.id) gl::DeleteProgram(it->second.id);
      it->second.id = 0;
    }
  }
  Program& p = it->second;
  if (!p.id) return nullptr;
  // Build may have unbound everything, but a program just built cannot be current_, so it is bound
  // here regardless.
  if (current_ != &p) {
    gl::UseProgram(p.id);
    current_ = &p;
  }
  // Uniforms belong to the program and survive switching, so one upload per frame is enough.
  if (p.frame == frame_) return &p;
  p.frame = frame_;
  gl::UniformMatrix4fv(p.viewProj, 1, GL_FALSE, glm::value_ptr(f.viewProj));
  if (p.ambient < 0 && p.eye < 0) return &p;  // unlit
  gl::Uniform3fv(p.ambient, 1, glm::value_ptr(f.ambient));
  gl::Uniform3fv(p.sunDir, 1, glm::value_ptr(f.sunDir));
  gl::Uniform3fv(p.sunColor, 1, glm::value_ptr(f.sunColor));
  gl::Uniform3fv(p.eye, 1, glm::value_ptr(f.eye));
  gl::Uniform3fv(p.fogColor, 1, glm::value_ptr(f.fogColor));
  gl::Uniform1f(p.fogDensity, f.fogDensity);
  // Programs built without point lights have no such uniform. In the others POINTS equals
  // f.points, because Draw puts that same count into the variant, so the upload fills the arrays
  // exactly.
  if (p.pointPos >= 0) {
    // Whole arrays in one call each: a location past an array's first is not its next element.
    gl::Uniform3fv(p.pointPos, f.points, glm::value_ptr(f.pointPos[0]));
    gl::Uniform3fv(p.pointColor, f.points, glm::value_ptr(f.pointColor[0]));
    gl::Uniform1fv(p.pointRange, f.points, f.pointRange);
  }
  return &p;
}

// Draws into the bound framebuffer and replaces the statistics of the last frame. The blend and
// depth states are changed pass by pass, so moving a pass means checking which state it inherits.
void GlRenderer::Draw(Runtime& rt, int width, int height) {
  stats_ = {};
  ++frame_;
  // The last Draw ended with no program bound, and other code may have bound its own since, so the
  // remembered one cannot be relied on.
  current_ = nullptr;
  Poses poses(rt.objects().size());

  // ---- camera and lights ------------------------------------------------------------------
  const Camera* camera = nullptr;
  FrameLights f;
  f.ambient = glm::vec3(0);
  f.sunDir = {0, -1, 0};
  f.sunColor = glm::vec3(0);
  for (const auto& o : rt.objects()) {
    if (!o->activeInHierarchy()) continue;
    if (!camera)
      if (auto* c = o->GetComponent<Camera>()) camera = c;
    if (auto* l = o->GetComponent<Light>()) {
      if (l->kind == Light::Kind::Ambient) f.ambient += Rgb(l->color, l->intensity);
      if (l->kind == Light::Kind::Directional) {
        f.sunDir = glm::normalize(V(o->transform().rotation() * Vec3{0, 0, 1}));
        f.sunColor += Rgb(l->color, l->intensity);
      }
      if (l->kind == Light::Kind::Point && f.points < 4) {
        f.pointPos[f.points] = V(o->transform().position());
        f.pointColor[f.points] = Rgb(l->color, l->intensity);
        // The shader divides by the range, so zero must not reach it.
        f.pointRange[f.points] = std::max(0.01f, l->range);
        ++f.points;
      }
    }
  }
  const Color clear = camera ? camera->clearColor : Color{0.1f, 0.1f, 0.12f, 1};
  // Stays false when there is no camera, which makes a projection from this view fail instead of
  // using an old matrix.
  view_.valid = false;
  gl::Viewport(0, 0, width, height);
  gl::ClearColor(clear.r, clear.g, clear.b, 1);
  gl::Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  if (!camera) return;

  // The world is right-handed with y up and a camera looking along its +z, so the screen's right
  // is the camera's -x: a left-handed projection after a mirror of x. Solids wound
  // counter-clockwise seen from outside stay counter-clockwise on screen.
  const Transform& ct = camera->transform();
  f.eye = V(ct.position());
  const Quat cr = ct.rotation();
  const glm::mat4 cameraWorld = glm::translate(glm::mat4(1), f.eye) * glm::mat4_cast(glm::quat(cr.w, cr.x, cr.y, cr.z));
  const float aspect = height > 0 ? static_cast<float>(width) / static_cast<float>(height) : 1;
  // Clip w comes out as the depth in front of the camera, positive ahead; PixelFog and
  // WorldView::Project both depend on that. The _NO form gives depth from -1 to 1, as GL and the
  // Frustum planes expect.
  f.viewProj = glm::perspectiveLH_NO(glm::radians(camera->fieldOfView), aspect, camera->nearPlane, camera->farPlane) *
               glm::scale(glm::mat4(1), {-1, 1, 1}) * glm::inverse(cameraWorld);
  // Fog fades to the clear colour, so distant things melt into the background. At density 0.0025 a
  // surface 100 units away keeps exp(-0.25), about 78 percent of its own colour.
  f.fogColor = Rgb(clear);
  f.fogDensity = 0.0025f;
  const Frustum frustum(f.viewProj);

  view_.valid = true;
  std::copy_n(glm::value_ptr(f.viewProj), 16, view_.viewProj);
  view_.eye[0] = f.eye.x, view_.eye[1] = f.eye.y, view_.eye[2] = f.eye.z;

  gl::Enable(GL_DEPTH_TEST);
  gl::DepthFunc(GL_LEQUAL);
  gl::Enable(GL_CULL_FACE);
  gl::CullFace(GL_BACK);
  gl::FrontFace(GL_CCW);
  gl::Disable(GL_BLEND);
  gl::DepthMask(GL_TRUE);

  // ---- what is in view, sorted: opaque nearest first, transparent farthest first ------------
  struct Part {
    float order;
    glm::mat4 model;
    const GpuMesh* mesh;
    uint32_t sub;
    const Material* material;
    GLuint texture;
    uint32_t variant;
  };
  std::vector<Part> opaque, transparent;
  std::vector<std::pair<glm::mat4, const Mesh*>> shadows;

  // Draws one submesh with whatever blend and depth state the current pass has set. Empty ranges
  // and programs that failed to build are skipped before anything is counted in the statistics.
  auto draw = [&](const Part& p, const FrameLights& lights) {
    const SubMesh& s = p.mesh->subMeshes[p.sub];
    if (s.count == 0) return;
    const Program* used = Use(p.variant, lights);
    if (!used) return;
    const Program& prog = *used;
    const Color c = p.material ? p.material->color : Color{0.5f, 0.5f, 0.5f, 1};
    // Passes four floats starting at r, so Color has to keep r, g, b and a side by side in that
    // order.
    gl::Uniform4fv(prog.color, 1, &c.r);
    gl::UniformMatrix4fv(prog.model, 1, GL_FALSE, glm::value_ptr(p.model));
    if (prog.normalMat >= 0) {
      gl::Uniform1f(prog.gloss, p.material ? std::clamp(p.material->gloss, 0.0f, 1.0f) : 0.2f);
      // The inverse transpose keeps normals perpendicular to the surface under uneven scaling,
      // where the model matrix itself would tilt them.
      const glm::mat3 normal = glm::transpose(glm::inverse(glm::mat3(p.model)));
      gl::UniformMatrix3fv(prog.normalMat, 1, GL_FALSE, glm::value_ptr(normal));
    }
    if (p.texture) {
      gl::ActiveTexture(GL_TEXTURE0);
      gl::BindTexture(GL_TEXTURE_2D, p.texture);
    }
    gl::BindVertexArray(p.mesh->vao);
    // With an index buffer bound, the last argument is a byte offset: a submesh starting at index
    // 6 begins at byte 24.
    gl::DrawElements(GL_TRIANGLES, static_cast<GLsizei>(s.count), GL_UNSIGNED_INT,
                     reinterpret_cast<void*>(static_cast<uintptr_t>(s.first) * sizeof(uint32_t)));
    ++stats_.drawCalls;
    stats_.triangles += static_cast<int>(s.count / 3);
  };

  for (const auto& o : rt.objects()) {
    if (!o->activeInHierarchy()) continue;
    const Renderer* r = o->GetComponent<Renderer>();
    if (!r || !r->enabled || r->mesh.empty()) continue;
    const GpuMesh& g = MeshFor(rt.resources(), r->mesh);
    const glm::mat4& model = poses.Of(o->transform());
    // Recorded before the view test, because the shadow patch is wider than the body and can be in
    // view when the body is not; it gets its own test later.
    if (g.mesh->contactShadow) shadows.emplace_back(model, g.mesh);
    const Sphere bounds = Bounds(model, g.mesh->boundsMin, g.mesh->boundsMax);
    if (!frustum.Sees(bounds.centre, bounds.radius)) continue;
    const float distance = glm::length(bounds.centre - f.eye);
    // Things wider than this have faces too big for light and fog worked out at their corners.
    const bool wide = bounds.radius > kWide;
    const bool known = g.mesh != &FallbackMesh();
    for (uint32_t i = 0; i < g.subMeshes.size(); ++i) {
      const Material* mat = nullptr;
      // The last material covers any submeshes beyond the list: three submeshes with two materials
      // use 0, 1, 1. The fallback box takes none, so it stays grey.
      if (known && !r->materials.empty()) mat = r->materials[std::min<size_t>(i, r->materials.size() - 1)];
      GLuint texture = 0;
      if (mat && !mat->texture.empty()) {
        const Texture* tex = rt.resources().FindTexture(mat->texture);
        if (!tex) {
          // A decal whose design has no image yet: there is nothing to show.
          if (warned_.insert(mat->texture).second)
            std::cerr << "pickup-garage: no texture named '" << mat->texture << "'; its surfaces are not drawn\n";
          continue;
        }
        texture = TextureFor(mat->texture, *tex);
      }
      const bool glossy = mat && mat->gloss >= kGlossyFrom;
      // A point light's pool is far smaller than such faces: lit at their corners, it would be
      // smeared across them, so low quality leaves it off them (high lights their pixels).
      const uint32_t points = wide && quality_ == RenderQuality::Low ? 0u : static_cast<uint32_t>(f.points);
      // Canonical later strips the flags that make no difference, so they can be set here without
      // regard to quality.
      const uint32_t variant = kLit | (glossy ? kGlossy : 0u) | (texture ? kTextured : 0u) | (wide ? kPixelFog : 0u) |
                               points << kPointShift;
      if (mat && (mat->transparent || mat->color.a < 0.999f)) {
        transparent.push_back({distance, model, &g, i, mat, texture, variant});
      } else {
        // Small near things first, the big surroundings (floor, walls, ground) after them: by
        // the far side of each bounding sphere.
        opaque.push_back({distance + bounds.radius, model, &g, i, mat, texture, variant});
      }
    }
  }
  // Near parts fill the depth buffer first, so hidden pixels of later ones are rejected before
  // shading. A truck at distance 10 with radius 3 sorts at 13, ahead of ground at distance 5 with
  // radius 100, which sorts at 105.
  std::sort(opaque.begin(), opaque.end(), [](const Part& a, const Part& b) { return a.order < b.order; });
  for (const Part& p : opaque) draw(p, f);

  // ---- contact shadows: a soft dark patch on the ground under each truck --------------------
  gl::Enable(GL_BLEND);
  gl::BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  // Blended surfaces still test depth against the solids but do not write it, so they cannot hide
  // one another. This holds until the end of the flames.
  gl::DepthMask(GL_FALSE);
  gl::Enable(GL_POLYGON_OFFSET_FILL);
  // Negative values pull the patch towards the viewer in depth, so it does not flicker against the
  // ground it nearly touches.
  gl::PolygonOffset(-1, -4);
  Material shadowMaterial("contact shadow");
  shadowMaterial.color = {0, 0, 0, 0.55f};
  for (const auto& [model, mesh] : shadows) {
    const Vec3 c = (mesh->boundsMin + mesh->boundsMax) * 0.5f;
    const Vec3 half = (mesh->boundsMax - mesh->boundsMin) * 0.5f;
    // Built in the body's own space, so the patch follows its position and heading. With a half
    // width of 1 it reaches 1.3 to each side, leaving room for the soft rim.
    const glm::mat4 m = glm::scale(glm::translate(model, {c.x, mesh->groundY + 0.02f, c.z}),
                                   {half.x * 1.3f, 1, half.z * 1.12f});
    const Sphere s = Bounds(m, {-1, 0, -1}, {1, 0, 1});
    if (frustum.Sees(s.centre, s.radius)) draw({0, m, &quad_, 0, &shadowMaterial, 0, kShadow}, f);
  }
  gl::Disable(GL_POLYGON_OFFSET_FILL);

  // ---- transparent parts, far to near ------------------------------------------------------
  std::sort(transparent.begin(), transparent.end(), [](const Part& a, const Part& b) { return a.order > b.order; });
  // Blending depends on order: a nearer pane must be mixed over what lies behind it.
  for (const Part& p : transparent) draw(p, f);

  // ---- exhaust flames: at the tailpipe of every truck whose drive shows one, glowing, flickering
  gl::BlendFunc(GL_SRC_ALPHA, GL_ONE);
  // Additive blending only brightens, so flames need no sorting among themselves. This reference
  // is held across further MeshFor calls, so meshes_ must not move its elements when it grows.
  const GpuMesh& flame = MeshFor(rt.resources(), "fx.flame");
  Material outer("flame"), inner("flame core");
  outer.color = {1.0f, 0.45f, 0.08f, 0.75f};
  inner.color = {0.55f, 0.7f, 1.0f, 0.9f};
  for (const DriveController* v : VehiclePackage::Of(rt).vehicles()) {
    if (!v || !v->flameVisible || !v->gameObject().activeInHierarchy()) continue;
    // The tailpipe sits under the rear bumper, on the right (-x), of the truck's body.
    for (const Renderer* body : v->gameObject().GetComponentsInChildren<Renderer>()) {
      if (!body->gameObject().activeInHierarchy()) continue;
      const Mesh* m = MeshFor(rt.resources(), body->mesh).mesh;
      // The contact shadow flag picks out the body among the vehicle's renderers; the break below
      // stops at the first one, giving one flame per vehicle.
      if (!m->contactShadow) continue;
      // The product of the sines stays within -1 to 1, so the flame's length varies between 0.6
      // and 1.0 of full size.
      const float flicker = 0.8f + 0.2f * std::sin(rt.time() * 53.0f) * std::sin(rt.time() * 31.0f + 1.0f);
      const glm::mat4 at = glm::scale(glm::translate(poses.Of(body->transform()),
                                                     {m->boundsMin.x * 0.55f, m->groundY + 0.3f, m->boundsMin.z + 0.02f}),
                                      {1, 1, flicker});
      draw({0, at, &flame, 0, &outer, 0, kGlow}, f);
      draw({0, at, &flame, 1, &inner, 0, kGlow}, f);
      break;
    }
  }
  gl::BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  // Must be on again before the next frame, because glClear leaves the depth buffer alone while
  // depth writes are off.
  gl::DepthMask(GL_TRUE);
  gl::Disable(GL_BLEND);
  gl::BindVertexArray(0);
  gl::UseProgram(0);
}

// Turns a world point into pixels with y running down, plus its straight-line distance from the
// eye. The matrix is stored by columns, hence the steps of four. With cx = 2, cw = 4 and a width
// of 800, sx is (0.25 + 0.5) * 800 = 600. Points outside the screen still return true, with
// coordinates beyond its edges, and the outputs are untouched on false.
bool WorldView::Project(float x, float y, float z, int width, int height, float* sx, float* sy, float* distance) const {
  if (!valid) return false;
  const float* m = viewProj;
  const float cx = m[0] * x + m[4] * y + m[8] * z + m[12];
  const float cy = m[1] * x + m[5] * y + m[9] * z + m[13];
  const float cw = m[3] * x + m[7] * y + m[11] * z + m[15];
  // Points behind the camera have a negative w and would come out mirrored on the screen; those at
  // its very plane would divide by almost zero.
  if (cw <= 0.01f) return false;
  *sx = (cx / cw * 0.5f + 0.5f) * static_cast<float>(width);
  *sy = (0.5f - cy / cw * 0.5f) * static_cast<float>(height);
  const float dx = x - eye[0], dy = y - eye[1], dz = z - eye[2];
  *distance = std::sqrt(dx * dx + dy * dy + dz * dz);
  return true;
}

// Returns tightly packed RGBA with the top row first, read from the framebuffer bound at the time,
// so it belongs after Draw.
std::vector<uint8_t> GlRenderer::ReadPixels(int width, int height) {
  std::vector<uint8_t> rows(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
  gl::PixelStorei(GL_PACK_ALIGNMENT, 1);
  gl::ReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
  // GL's rows start at the bottom.
  std::vector<uint8_t> out(rows.size());
  const size_t stride = static_cast<size_t>(width) * 4;
  for (int y = 0; y < height; ++y)
    std::copy_n(rows.data() + static_cast<size_t>(height - 1 - y) * stride, stride, out.data() + static_cast<size_t>(y) * stride);
  // Blending also wrote to the alpha channel, so it is forced opaque to keep the image from
  // showing see-through patches.
  for (size_t i = 3; i < out.size(); i += 4) out[i] = 255;
  return out;
}

}  // namespace pg

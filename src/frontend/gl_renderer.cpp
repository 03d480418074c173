#include "frontend/gl_renderer.h"

#include <algorithm>
#include <cmath>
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
const char* kVertex = R"(#version 330 core
in vec3 aPos;
in vec3 aNormal;
in vec2 aUv;
uniform mat4 uModel;
uniform mat4 uViewProj;
uniform mat3 uNormalMat;
out vec3 vWorld;
out vec3 vNormal;
out vec2 vUv;
void main() {
  vec4 w = uModel * vec4(aPos, 1.0);
  vWorld = w.xyz;
  vNormal = uNormalMat * aNormal;
  vUv = aUv;
  gl_Position = uViewProj * w;
}
)";

const char* kFragment = R"(#version 330 core
in vec3 vWorld;
in vec3 vNormal;
in vec2 vUv;
uniform vec4 uColor;
uniform int uMode;          // 0 lit, 1 contact shadow, 2 glowing (unlit)
uniform sampler2D uTex;
uniform int uHasTex;
uniform vec3 uAmbient;
uniform vec3 uSunDir;       // the direction the sunlight travels
uniform vec3 uSunColor;
uniform vec3 uEye;
uniform float uGloss;
uniform int uPointCount;
uniform vec3 uPointPos[4];
uniform vec3 uPointColor[4];
uniform float uPointRange[4];
uniform vec3 uFogColor;
uniform float uFogDensity;
out vec4 fragColor;
void main() {
  if (uMode == 1) {
    float d = length(vUv * 2.0 - 1.0);
    fragColor = vec4(0.0, 0.0, 0.0, uColor.a * (1.0 - smoothstep(0.35, 1.0, d)));
    return;
  }
  if (uMode == 2) {
    fragColor = uColor;
    return;
  }
  vec4 base = uColor;
  if (uHasTex == 1) base *= texture(uTex, vUv);
  vec3 n = normalize(vNormal);
  vec3 toEye = normalize(uEye - vWorld);
  vec3 l = -uSunDir;
  float shininess = mix(8.0, 96.0, uGloss);
  vec3 light = uAmbient * (0.75 + 0.25 * n.y) + uSunColor * max(dot(n, l), 0.0);
  vec3 spec = uSunColor * pow(max(dot(n, normalize(l + toEye)), 0.0), shininess);
  for (int i = 0; i < 4; ++i) {
    if (i >= uPointCount) break;
    vec3 d = uPointPos[i] - vWorld;
    float dist = length(d);
    float att = clamp(1.0 - dist / uPointRange[i], 0.0, 1.0);
    att *= att;
    vec3 pl = d / max(dist, 1e-4);
    light += uPointColor[i] * att * max(dot(n, pl), 0.0);
    spec += uPointColor[i] * att * pow(max(dot(n, normalize(pl + toEye)), 0.0), shininess);
  }
  vec3 c = base.rgb * light + spec * uGloss * 0.5;
  float fog = exp(-uFogDensity * length(uEye - vWorld));
  fragColor = vec4(mix(uFogColor, c, fog), base.a);
}
)";

GLuint Compile(GLenum kind, const char* source, std::string* error) {
  GLuint s = gl::CreateShader(kind);
  gl::ShaderSource(s, 1, &source, nullptr);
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

glm::mat4 Local(const Transform& t) {
  const glm::quat q(t.localRotation.w, t.localRotation.x, t.localRotation.y, t.localRotation.z);
  glm::mat4 m = glm::translate(glm::mat4(1), {t.localPosition.x, t.localPosition.y, t.localPosition.z});
  m *= glm::mat4_cast(q);
  return glm::scale(m, {t.localScale.x, t.localScale.y, t.localScale.z});
}

// World matrices of the frame, each computed once from its parent's.
class Poses {
 public:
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

Mesh ShadowQuad() {
  Mesh m;
  m.vertices = {{{-1, 0, -1}, {0, 1, 0}, 0, 0}, {{1, 0, -1}, {0, 1, 0}, 1, 0},
                {{1, 0, 1}, {0, 1, 0}, 1, 1},   {{-1, 0, 1}, {0, 1, 0}, 0, 1}};
  m.indices = {0, 2, 1, 0, 3, 2};
  m.subMeshes = {{0, 6}};
  return m;
}

}  // namespace

GlRenderer::~GlRenderer() {
  if (!program_) return;
  auto drop = [](GpuMesh& g) {
    gl::DeleteVertexArrays(1, &g.vao);
    gl::DeleteBuffers(1, &g.vbo);
    gl::DeleteBuffers(1, &g.ibo);
  };
  for (auto& [name, g] : meshes_) drop(g);
  drop(quad_);
  for (auto& [name, t] : textures_) gl::DeleteTextures(1, &t);
  gl::DeleteProgram(program_);
}

bool GlRenderer::Init(std::string* error) {
  GLuint vs = Compile(GL_VERTEX_SHADER, kVertex, error);
  GLuint fs = vs ? Compile(GL_FRAGMENT_SHADER, kFragment, error) : 0;
  if (!vs || !fs) return false;
  program_ = gl::CreateProgram();
  gl::AttachShader(program_, vs);
  gl::AttachShader(program_, fs);
  gl::BindAttribLocation(program_, 0, "aPos");
  gl::BindAttribLocation(program_, 1, "aNormal");
  gl::BindAttribLocation(program_, 2, "aUv");
  gl::LinkProgram(program_);
  gl::DeleteShader(vs);
  gl::DeleteShader(fs);
  GLint ok = 0;
  gl::GetProgramiv(program_, GL_LINK_STATUS, &ok);
  if (!ok) {
    char log[2048] = {};
    gl::GetProgramInfoLog(program_, sizeof log, nullptr, log);
    if (error) *error = std::string("program: ") + log;
    return false;
  }
  auto loc = [&](const char* n) { return gl::GetUniformLocation(program_, n); };
  u_ = {loc("uModel"),      loc("uViewProj"),  loc("uNormalMat"),  loc("uColor"),      loc("uMode"),
        loc("uTex"),        loc("uHasTex"),    loc("uAmbient"),    loc("uSunDir"),     loc("uSunColor"),
        loc("uEye"),        loc("uGloss"),     loc("uPointCount"), loc("uPointPos"),   loc("uPointColor"),
        loc("uPointRange[0]"), loc("uFogColor"),  loc("uFogDensity")};
  static const Mesh quad = ShadowQuad();
  quad_.mesh = &quad;
  Upload(quad_.vao, quad_.vbo, quad_.ibo, quad);
  return true;
}

const GlRenderer::GpuMesh& GlRenderer::MeshFor(const Resources& resources, const std::string& name) {
  if (auto it = meshes_.find(name); it != meshes_.end()) return it->second;
  const Mesh* m = resources.FindMesh(name);
  if (!m) {
    std::cerr << "pickup-garage: no mesh named '" << name << "'; drawing a grey box\n";
    m = &FallbackMesh();
  }
  GpuMesh g;
  g.mesh = m;
  Upload(g.vao, g.vbo, g.ibo, *m);
  return meshes_.emplace(name, g).first->second;
}

GLuint GlRenderer::TextureFor(const std::string& name, const Texture& t) {
  if (auto it = textures_.find(name); it != textures_.end()) return it->second;
  GLuint id = 0;
  gl::GenTextures(1, &id);
  gl::BindTexture(GL_TEXTURE_2D, id);
  gl::PixelStorei(GL_UNPACK_ALIGNMENT, 1);
  gl::TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, t.width, t.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, t.rgba.data());
  gl::GenerateMipmap(GL_TEXTURE_2D);
  gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
  gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  textures_.emplace(name, id);
  return id;
}

void GlRenderer::Draw(Runtime& rt, int width, int height) {
  stats_ = {};
  Poses poses;

  // ---- camera and lights ------------------------------------------------------------------
  const Camera* camera = nullptr;
  glm::vec3 ambient(0);
  glm::vec3 sunDir(0, -1, 0), sunColor(0);
  std::vector<std::pair<glm::vec3, const Light*>> points;
  for (const auto& o : rt.objects()) {
    if (!o->activeInHierarchy()) continue;
    if (!camera)
      if (auto* c = o->GetComponent<Camera>()) camera = c;
    if (auto* l = o->GetComponent<Light>()) {
      if (l->kind == Light::Kind::Ambient) ambient += Rgb(l->color, l->intensity);
      if (l->kind == Light::Kind::Directional) {
        sunDir = glm::normalize(V(o->transform().rotation() * Vec3{0, 0, 1}));
        sunColor += Rgb(l->color, l->intensity);
      }
      if (l->kind == Light::Kind::Point && points.size() < 4) points.emplace_back(V(o->transform().position()), l);
    }
  }
  const Color clear = camera ? camera->clearColor : Color{0.1f, 0.1f, 0.12f, 1};
  view_.valid = false;
  gl::Viewport(0, 0, width, height);
  gl::ClearColor(clear.r, clear.g, clear.b, 1);
  gl::Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  if (!camera) return;

  // The world is right-handed with y up and a camera looking along its +z, so the screen's right
  // is the camera's -x: a left-handed projection after a mirror of x. Solids wound
  // counter-clockwise seen from outside stay counter-clockwise on screen.
  const Transform& ct = camera->transform();
  const glm::vec3 eye = V(ct.position());
  const Quat cr = ct.rotation();
  const glm::mat4 cameraWorld = glm::translate(glm::mat4(1), eye) * glm::mat4_cast(glm::quat(cr.w, cr.x, cr.y, cr.z));
  const float aspect = height > 0 ? static_cast<float>(width) / static_cast<float>(height) : 1;
  const glm::mat4 viewProj = glm::perspectiveLH_NO(glm::radians(camera->fieldOfView), aspect, camera->nearPlane,
                                                   camera->farPlane) *
                             glm::scale(glm::mat4(1), {-1, 1, 1}) * glm::inverse(cameraWorld);

  view_.valid = true;
  std::copy_n(glm::value_ptr(viewProj), 16, view_.viewProj);
  view_.eye[0] = eye.x, view_.eye[1] = eye.y, view_.eye[2] = eye.z;

  gl::UseProgram(program_);
  gl::UniformMatrix4fv(u_.viewProj, 1, GL_FALSE, glm::value_ptr(viewProj));
  gl::Uniform3fv(u_.ambient, 1, glm::value_ptr(ambient));
  gl::Uniform3fv(u_.sunDir, 1, glm::value_ptr(sunDir));
  gl::Uniform3fv(u_.sunColor, 1, glm::value_ptr(sunColor));
  gl::Uniform3fv(u_.eye, 1, glm::value_ptr(eye));
  const glm::vec3 fog = Rgb(clear);
  gl::Uniform3fv(u_.fogColor, 1, glm::value_ptr(fog));
  gl::Uniform1f(u_.fogDensity, 0.0025f);
  {
    glm::vec3 pos[4], col[4];
    float range[4] = {};
    for (size_t i = 0; i < points.size(); ++i) {
      pos[i] = points[i].first;
      col[i] = Rgb(points[i].second->color, points[i].second->intensity);
      range[i] = std::max(0.01f, points[i].second->range);
    }
    gl::Uniform1i(u_.pointCount, static_cast<GLint>(points.size()));
    gl::Uniform3fv(u_.pointPos, 4, glm::value_ptr(pos[0]));
    gl::Uniform3fv(u_.pointColor, 4, glm::value_ptr(col[0]));
    for (int i = 0; i < 4; ++i) gl::Uniform1f(u_.pointRange + i, range[i]);
  }
  gl::Uniform1i(u_.tex, 0);
  gl::Uniform1i(u_.mode, 0);

  gl::Enable(GL_DEPTH_TEST);
  gl::DepthFunc(GL_LEQUAL);
  gl::Enable(GL_CULL_FACE);
  gl::CullFace(GL_BACK);
  gl::FrontFace(GL_CCW);
  gl::Disable(GL_BLEND);
  gl::DepthMask(GL_TRUE);

  // ---- opaque pass; transparent parts and shadows wait ------------------------------------
  struct Deferred {
    float distance;
    glm::mat4 model;
    const GpuMesh* mesh;
    uint32_t sub;
    const Material* material;
  };
  std::vector<Deferred> transparent;
  std::vector<std::pair<glm::mat4, const Mesh*>> shadows;

  auto drawSub = [&](const glm::mat4& model, const GpuMesh& g, uint32_t sub, const Material* mat) {
    const SubMesh& s = g.mesh->subMeshes[sub];
    if (s.count == 0) return;
    const Color c = mat ? mat->color : Color{0.5f, 0.5f, 0.5f, 1};
    gl::Uniform4fv(u_.color, 1, &c.r);
    gl::Uniform1f(u_.gloss, mat ? std::clamp(mat->gloss, 0.0f, 1.0f) : 0.2f);
    const Texture* tex = mat && !mat->texture.empty() ? rt.resources().FindTexture(mat->texture) : nullptr;
    if (tex) {
      gl::ActiveTexture(GL_TEXTURE0);
      gl::BindTexture(GL_TEXTURE_2D, TextureFor(mat->texture, *tex));
    }
    gl::Uniform1i(u_.hasTex, tex ? 1 : 0);
    gl::UniformMatrix4fv(u_.model, 1, GL_FALSE, glm::value_ptr(model));
    const glm::mat3 normal = glm::transpose(glm::inverse(glm::mat3(model)));
    gl::UniformMatrix3fv(u_.normalMat, 1, GL_FALSE, glm::value_ptr(normal));
    gl::BindVertexArray(g.vao);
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
    if (g.mesh->contactShadow) shadows.emplace_back(model, g.mesh);
    const bool known = g.mesh != &FallbackMesh();
    for (uint32_t i = 0; i < g.mesh->subMeshes.size(); ++i) {
      const Material* mat = nullptr;
      if (known && !r->materials.empty()) mat = r->materials[std::min<size_t>(i, r->materials.size() - 1)];
      if (mat && !mat->texture.empty() && !rt.resources().FindTexture(mat->texture)) {
        // A decal whose design has no image yet: there is nothing to show.
        if (warned_.insert(mat->texture).second)
          std::cerr << "pickup-garage: no texture named '" << mat->texture << "'; its surfaces are not drawn\n";
        continue;
      }
      if (mat && (mat->transparent || mat->color.a < 0.999f)) {
        const glm::vec3 centre = glm::vec3(model * glm::vec4(V((g.mesh->boundsMin + g.mesh->boundsMax) * 0.5f), 1));
        transparent.push_back({glm::length(centre - eye), model, &g, i, mat});
        continue;
      }
      drawSub(model, g, i, mat);
    }
  }

  // ---- contact shadows: a soft dark patch on the ground under each truck --------------------
  gl::Enable(GL_BLEND);
  gl::BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  gl::DepthMask(GL_FALSE);
  gl::Enable(GL_POLYGON_OFFSET_FILL);
  gl::PolygonOffset(-1, -4);
  gl::Uniform1i(u_.mode, 1);
  Material shadowMaterial("contact shadow");
  shadowMaterial.color = {0, 0, 0, 0.55f};
  for (const auto& [model, mesh] : shadows) {
    const Vec3 c = (mesh->boundsMin + mesh->boundsMax) * 0.5f;
    const Vec3 half = (mesh->boundsMax - mesh->boundsMin) * 0.5f;
    const glm::mat4 m = glm::scale(glm::translate(model, {c.x, mesh->groundY + 0.02f, c.z}),
                                   {half.x * 1.3f, 1, half.z * 1.12f});
    drawSub(m, quad_, 0, &shadowMaterial);
  }
  gl::Disable(GL_POLYGON_OFFSET_FILL);
  gl::Uniform1i(u_.mode, 0);

  // ---- transparent parts, far to near ------------------------------------------------------
  std::sort(transparent.begin(), transparent.end(),
            [](const Deferred& a, const Deferred& b) { return a.distance > b.distance; });
  for (const Deferred& d : transparent) drawSub(d.model, *d.mesh, d.sub, d.material);

  // ---- exhaust flames: at the tailpipe of every truck whose drive shows one, glowing, flickering
  gl::BlendFunc(GL_SRC_ALPHA, GL_ONE);
  gl::Uniform1i(u_.mode, 2);
  const GpuMesh& flame = MeshFor(rt.resources(), "fx.flame");
  Material outer("flame"), inner("flame core");
  for (const DriveController* v : VehiclePackage::Of(rt).vehicles()) {
    if (!v || !v->flameVisible || !v->gameObject().activeInHierarchy()) continue;
    // The tailpipe sits under the rear bumper, on the right (-x), of the truck's body.
    for (const Renderer* body : v->gameObject().GetComponentsInChildren<Renderer>()) {
      if (!body->gameObject().activeInHierarchy()) continue;
      const Mesh* m = MeshFor(rt.resources(), body->mesh).mesh;
      if (!m->contactShadow) continue;
      const float flicker = 0.8f + 0.2f * std::sin(rt.time() * 53.0f) * std::sin(rt.time() * 31.0f + 1.0f);
      const glm::mat4 at = glm::scale(glm::translate(poses.Of(body->transform()),
                                                     {m->boundsMin.x * 0.55f, m->groundY + 0.3f, m->boundsMin.z + 0.02f}),
                                      {1, 1, flicker});
      outer.color = {1.0f, 0.45f, 0.08f, 0.75f};
      inner.color = {0.55f, 0.7f, 1.0f, 0.9f};
      drawSub(at, flame, 0, &outer);
      drawSub(at, flame, 1, &inner);
      break;
    }
  }
  gl::Uniform1i(u_.mode, 0);
  gl::BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  gl::DepthMask(GL_TRUE);
  gl::Disable(GL_BLEND);
  gl::BindVertexArray(0);
  gl::UseProgram(0);
}

bool WorldView::Project(float x, float y, float z, int width, int height, float* sx, float* sy, float* distance) const {
  if (!valid) return false;
  const float* m = viewProj;
  const float cx = m[0] * x + m[4] * y + m[8] * z + m[12];
  const float cy = m[1] * x + m[5] * y + m[9] * z + m[13];
  const float cw = m[3] * x + m[7] * y + m[11] * z + m[15];
  if (cw <= 0.01f) return false;
  *sx = (cx / cw * 0.5f + 0.5f) * static_cast<float>(width);
  *sy = (0.5f - cy / cw * 0.5f) * static_cast<float>(height);
  const float dx = x - eye[0], dy = y - eye[1], dz = z - eye[2];
  *distance = std::sqrt(dx * dx + dy * dy + dz * dz);
  return true;
}

std::vector<uint8_t> GlRenderer::ReadPixels(int width, int height) {
  std::vector<uint8_t> rows(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
  gl::PixelStorei(GL_PACK_ALIGNMENT, 1);
  gl::ReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
  // GL's rows start at the bottom.
  std::vector<uint8_t> out(rows.size());
  const size_t stride = static_cast<size_t>(width) * 4;
  for (int y = 0; y < height; ++y)
    std::copy_n(rows.data() + static_cast<size_t>(height - 1 - y) * stride, stride, out.data() + static_cast<size_t>(y) * stride);
  for (size_t i = 3; i < out.size(); i += 4) out[i] = 255;
  return out;
}

}  // namespace pg

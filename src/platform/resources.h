#pragma once
// The resource store: packaged assets loaded by name. It lives as long as the process: a scene
// reload builds the scene again but keeps the assets (and so the colours painted on materials).
//
// Material(name) always yields the one shared material of that name; a colour set on it shows on
// every renderer that uses it. Templates are scene-building functions, instantiated by name.
// Meshes are registered as builders and made on first use, so a run that draws nothing (headless)
// makes none.
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/math.h"
#include "platform/mesh.h"

namespace pg {

class GameObject;
class Runtime;

class Material {
 public:
  explicit Material(std::string name) : name_(std::move(name)) {}
  const std::string& name() const { return name_; }
  Color color = {1, 1, 1, 1};
  // Name of a generated image in the store's texture table; empty for a plain colour.
  std::string texture;
  // Drawn with blending (windows).
  bool transparent = false;
  // How much it shines, 0..1 (paint shines, tyres do not).
  float gloss = 0.3f;

 private:
  std::string name_;
};

// An RGBA8 image made by the game's own code (decal designs, ad art).
struct Texture {
  int width = 0, height = 0;
  std::vector<unsigned char> rgba;
};

// A sound made by the game's own code: mono float samples at `rate` Hz.
struct AudioClip {
  std::string name;
  int rate = 22050;
  std::vector<float> samples;
  float length() const { return rate > 0 ? static_cast<float>(samples.size()) / static_cast<float>(rate) : 0.0f; }
};

class Resources {
 public:
  using TemplateBuilder = std::function<GameObject&(Runtime&)>;

  // The one shared material of that name; made on first use if the store has no such entry.
  Material& GetMaterial(std::string_view name);
  Material* FindMaterial(std::string_view name) const;
  Material& DefineMaterial(std::string_view name, Color color);
  const std::map<std::string, std::unique_ptr<Material>, std::less<>>& materials() const { return materials_; }

  void DefineTemplate(std::string_view name, TemplateBuilder builder);
  const TemplateBuilder* FindTemplate(std::string_view name) const;
  // A network template may be built by the multiplayer service, on every client of a room; any
  // other template (an offline truck, say) is built only by this game's own code.
  void DefineNetworkTemplate(std::string_view name, TemplateBuilder builder);
  bool IsNetworkTemplate(std::string_view name) const;

  void DefineTexture(std::string_view name, Texture texture);
  const Texture* FindTexture(std::string_view name) const;

  AudioClip& DefineClip(AudioClip clip);
  const AudioClip* FindClip(std::string_view name) const;

  using MeshBuilder = std::function<Mesh()>;
  void DefineMesh(std::string_view name, MeshBuilder builder);
  // The mesh of that name, made on first use; null for a name the store does not know.
  const Mesh* FindMesh(std::string_view name) const;
  // Every registered mesh name, in order.
  std::vector<std::string> MeshNames() const;

  bool empty() const { return materials_.empty() && templates_.empty(); }

 private:
  std::map<std::string, std::unique_ptr<Material>, std::less<>> materials_;
  std::map<std::string, TemplateBuilder, std::less<>> templates_;
  std::set<std::string, std::less<>> networkTemplates_;
  std::map<std::string, Texture, std::less<>> textures_;
  std::map<std::string, std::unique_ptr<AudioClip>, std::less<>> clips_;
  struct MeshEntry {
    MeshBuilder builder;
    std::unique_ptr<Mesh> mesh;  // made on first use
  };
  mutable std::map<std::string, MeshEntry, std::less<>> meshes_;
};

}  // namespace pg

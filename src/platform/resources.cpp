/*
 * Keeps each kind of asset in its own map keyed by name: Define calls fill the maps, and Find
 * calls return a pointer into them, or null for an unknown name. Defining a name again replaces a
 * template, texture, clip or mesh, but leaves an existing material as it was. Map entries do not
 * move, so pointers survive the definition of other names.
 */
#include "platform/resources.h"

namespace pg {

Material& Resources::GetMaterial(std::string_view name) {
  auto it = materials_.find(name);
  if (it != materials_.end()) return *it->second;
  return DefineMaterial(name, {1, 1, 1, 1});
}

Material* Resources::FindMaterial(std::string_view name) const {
  auto it = materials_.find(name);
  return it == materials_.end() ? nullptr : it->second.get();
}

Material& Resources::DefineMaterial(std::string_view name, Color color) {
  auto [it, added] = materials_.try_emplace(std::string(name), nullptr);
  // Only a new name takes the colour; for a known one the argument is ignored, so a painted
  // material keeps its paint.
  if (added) {
    it->second = std::make_unique<Material>(std::string(name));
    it->second->color = color;
  }
  return *it->second;
}

void Resources::DefineTemplate(std::string_view name, TemplateBuilder builder) {
  templates_.insert_or_assign(std::string(name), std::move(builder));
  // Redefining a name as a plain template withdraws its network mark.
  networkTemplates_.erase(std::string(name));
}

void Resources::DefineNetworkTemplate(std::string_view name, TemplateBuilder builder) {
  DefineTemplate(name, std::move(builder));
  // Must follow DefineTemplate, which erases the mark.
  networkTemplates_.insert(std::string(name));
}

bool Resources::IsNetworkTemplate(std::string_view name) const {
  return networkTemplates_.find(name) != networkTemplates_.end();
}

const Resources::TemplateBuilder* Resources::FindTemplate(std::string_view name) const {
  auto it = templates_.find(name);
  return it == templates_.end() ? nullptr : &it->second;
}

void Resources::DefineTexture(std::string_view name, Texture texture) {
  textures_.insert_or_assign(std::string(name), std::move(texture));
}

const Texture* Resources::FindTexture(std::string_view name) const {
  auto it = textures_.find(name);
  return it == textures_.end() ? nullptr : &it->second;
}

AudioClip& Resources::DefineClip(AudioClip clip) {
  std::string name = clip.name;
  auto& slot = clips_[name];
  // Frees any earlier clip of this name, so pointers to that one end here.
  slot = std::make_unique<AudioClip>(std::move(clip));
  return *slot;
}

const AudioClip* Resources::FindClip(std::string_view name) const {
  auto it = clips_.find(name);
  return it == clips_.end() ? nullptr : it->second.get();
}

void Resources::DefineMesh(std::string_view name, MeshBuilder builder) {
  // The null mesh makes the next FindMesh build from the new builder.
  meshes_.insert_or_assign(std::string(name), MeshEntry{std::move(builder), nullptr});
}

const Mesh* Resources::FindMesh(std::string_view name) const {
  auto it = meshes_.find(name);
  if (it == meshes_.end()) return nullptr;
  MeshEntry& e = it->second;
  if (!e.mesh) e.mesh = std::make_unique<Mesh>(e.builder());
  return e.mesh.get();
}

std::vector<std::string> Resources::MeshNames() const {
  std::vector<std::string> out;
  out.reserve(meshes_.size());
  for (const auto& [name, entry] : meshes_) out.push_back(name);
  return out;
}

}  // namespace pg

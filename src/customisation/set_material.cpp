/*
 * Puts a truck's paint materials on one renderer and colours them. Start finds and enables the
 * renderer; each enable schedules ApplyCustomColor, which reads the material id and the colours
 * from components on the root object. The id picks a row of names, which are kept in the matName
 * fields, and the three part flags decide which of those materials go into the listed positions.
 * ApplyCustomColor does not look for the renderer itself, so rend must be set before it runs.
 */
#include "customisation/set_material.h"

#include <array>

#include "online/network_materials.h"
#include "online/player_properties.h"
#include "platform/log.h"
#include "platform/render.h"
#include "platform/runtime.h"

namespace pg {

namespace {
struct MaterialSet {
  const char* body;
  const char* wheels;
  const char* windows;
};
// One row per network material id.
constexpr std::array<MaterialSet, 4> kSets = {{{"BASE-local", "Rodao-local", "VIDROS-local"},
                                               {"BASE-net01", "Rodao-net01", "VIDROS-net01"},
                                               {"BASE-net02", "Rodao-net02", "VIDROS-net02"},
                                               {"BASE-net03", "Rodao-net03", "VIDROS-net03"}}};
}  // namespace

void SetMaterial::Start() {
  rend = gameObject().GetComponent<Renderer>();
  if (rend) rend->enabled = true;
}

void SetMaterial::OnEnable() { Invoke("ApplyCustomColor", 2.0f); }

void SetMaterial::ApplyCustomColor() {
  GameObject& root = transform().root().gameObject();
  auto* ids = root.GetComponent<NetworkMaterials>();
  auto* props = root.GetComponent<PlayerProperties>();
  if (!ids || !props || !rend) return;
  const int id = ids->idMaterial;
  // The id is the row index: 2 selects "BASE-net02", "Rodao-net02" and "VIDROS-net02".
  if (id >= 0 && id < static_cast<int>(kSets.size())) {
    const MaterialSet& set = kSets[static_cast<size_t>(id)];
    matNameChassi = set.body;
    matNameRodas = set.wheels;
    matNameVidros = set.windows;
  }
  // An id outside the table keeps the previous application's names; on the first there are none.
  if (matNameChassi.empty()) return;
  Resources& res = runtime().resources();
  for (int p : optMaterialIndex) {
    // A position past the renderer's list is a fault of the truck's set-up: nothing is put there.
    if (p < 0 || p >= static_cast<int>(rend->materials.size())) {
      Log("SetMaterial " + gameObject().Path() + ": posicao " + Str(p) + " fora da lista de materiais");
      continue;
    }
    const size_t at = static_cast<size_t>(p);
    // Replaces one entry through a copy of the whole list, so the renderer's other positions keep
    // their materials. The colour is set on the material itself, not on this renderer.
    auto put = [&](const std::string& name, std::string_view part) {
      std::vector<Material*> list = rend->materials;
      Material& m = res.GetMaterial(name);
      list[at] = &m;
      m.color = props->GetColor(part);
      rend->materials = list;
    };
    // The flags are not exclusive. With two set, both materials are coloured but the later one
    // stays at the position: lataria with vidros leaves the window material there.
    if (lataria) put(matNameChassi, "Chassi");
    if (rodas) put(matNameRodas, "Rodas");
    if (vidros) put(matNameVidros, "Vidros");
  }
}

std::span<const Operation> SetMaterial::operations() const {
  static const Operations table = {Op("ApplyCustomColor", &SetMaterial::ApplyCustomColor)};
  return table;
}

void SetMaterial::Fields(FieldVisitor& v) const {
  v.Field("rend", rend);
  v.Field("optMaterialIndex", optMaterialIndex);
  v.Field("matNameChassi", matNameChassi);
  v.Field("matNameRodas", matNameRodas);
  v.Field("matNameVidros", matNameVidros);
  v.Field("lataria", lataria);
  v.Field("rodas", rodas);
  v.Field("vidros", vidros);
}

}  // namespace pg

// The online truck templates "saveiro", "amarok" and "hilux": the driving truck of the same car
// model, with its network identity, its pose stream and a name tag (over the cab; on the own truck, on
// the tailgate).
#include "content/builders.h"
#include "content/trucks.h"
#include "online/name_tag_place.h"
#include "online/player_properties.h"
#include "online/rotate_player_name.h"
#include "online/talking_markers.h"
#include "platform/network_view.h"

namespace pg::content {

void DefineOnlineTruckTemplates(Resources& resources) {
  for (const TruckSpec& spec : Specs()) {
    const Resources::TemplateBuilder* offline = resources.FindTemplate(std::string(spec.key) + "OFF");
    if (!offline) continue;
    resources.DefineNetworkTemplate(spec.key, [offline = *offline, &spec](Runtime& rt) -> GameObject& {
      GameObject& root = offline(rt);
      root.name = spec.key;
      auto& view = root.AddComponent<NetworkView>();
      auto& pose = root.AddComponent<NetworkTransform>();
      GameObject& tag = Make(rt, "playerName", &root, {0, spec.height + 0.9f, 0});
      auto& text = tag.AddComponent<Text>();
      text.fontSize = 40;
      tag.AddComponent<RotatePlayerName>();
      auto& place = tag.AddComponent<NameTagPlace>();
      place.overCab = tag.transform().localPosition;
      place.onTailgate = {0, 0.55f * spec.height, -spec.length / 2 - 0.15f};
      // Over the name while the owner talks.
      GameObject& talking = Make(rt, "falando", &tag, {0, 0.45f, 0});
      auto& mark = talking.AddComponent<Text>();
      mark.text = kTalkingMarker;
      mark.fontSize = 40;
      mark.color = kTalkingColor;
      talking.SetActive(false);
      tag.AddComponent<NameTagTalking>().marker = &talking;
      // The customisation as the owner chose it, painted with the truck's own material set.
      if (auto* props = root.GetComponent<PlayerProperties>()) {
        props->isMultiplayer = true;
        props->carModel = spec.key;
        props->playerNameTXT = &text;
        view.observed.push_back(props);  // one message: the 16 properties first, then the pose
      }
      view.observed.push_back(&pose);
      AddPaintAppliers(root);
      return root;
    });
  }
}

}  // namespace pg::content

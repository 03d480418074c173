#pragma once
// Who is talking, on screen: a marker beside each name of the player list and one on each truck's
// name tag, shown while that player's voice is heard (or, for the own player, while the talk
// button is held with a working microphone). The names keep their identity colours; the markers
// are objects of their own, shown and hidden.
#include <vector>

#include "platform/behaviour.h"

namespace pg {

// On the driving screen: the markers of the list's rows, which follow the room's player list as
// the rows do (the own player beside ZarvelPlayerName, the others beside otherPlayers in order).
class PlayerListTalking final : public Behaviour {
 public:
  GameObject* ownMarker = nullptr;
  std::vector<GameObject*> otherMarkers;

  void Update() override;
  const char* ClassName() const override { return "PlayerListTalking"; }
  void Fields(FieldVisitor& v) const override;
};

// On a truck's name tag: the marker (a child of the tag, so it turns with it) of the truck's owner.
class NameTagTalking final : public Behaviour {
 public:
  GameObject* marker = nullptr;

  void Update() override;
  const char* ClassName() const override { return "NameTagTalking"; }
  void Fields(FieldVisitor& v) const override;
};

}  // namespace pg

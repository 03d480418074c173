/*
 * Polls the voice chat every update and switches markers to match, for the player list and for a
 * single truck's tag.
 */
#include "online/talking_markers.h"

#include "platform/multiplayer.h"
#include "platform/network_view.h"
#include "platform/runtime.h"
#include "platform/voice.h"

namespace pg {

namespace {
void Show(GameObject* marker, bool on) {
  if (marker && marker->activeSelf() != on) marker->SetActive(on);
}
}  // namespace

void PlayerListTalking::Update() {
  const VoiceChat& voice = runtime().Service<VoiceChat>();
  std::vector<NetPlayer> players;
  players = runtime().Service<Multiplayer>().Players();
  bool own = false;
  // Starts all false, so markers without a player are hidden.
  std::vector<bool> others(otherMarkers.size(), false);
  std::size_t k = 0;
  for (const NetPlayer& p : players) {
    if (p.isLocal) {
      own = voice.IsTalking(p.actorNumber);
    } else {
      // Remote players count in list order, as in RefreshPlayerLabels, so marker k belongs to
      // label k; with three markers, a fourth remote player gets none.
      if (k < others.size()) others[k] = voice.IsTalking(p.actorNumber);
      ++k;
    }
  }
  Show(ownMarker, own);
  for (std::size_t i = 0; i < otherMarkers.size(); ++i) Show(otherMarkers[i], others[i]);
}

void PlayerListTalking::Fields(FieldVisitor& v) const {
  v.Field("ownMarker", ownMarker);
  v.Field("otherMarkers", otherMarkers);
}

void NameTagTalking::Update() {
  // Stays false, hiding the marker, when the root has no view or the service returns no identity
  // for its id.
  bool on = false;
  const auto* view = transform().root().gameObject().GetComponent<NetworkView>();
  if (view)
    if (auto identity = runtime().Service<Multiplayer>().Identity(view->id)) on = runtime().Service<VoiceChat>().IsTalking(identity->ownerActor);
  Show(marker, on);
}

void NameTagTalking::Fields(FieldVisitor& v) const { v.Field("marker", marker); }

}  // namespace pg

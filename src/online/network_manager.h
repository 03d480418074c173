#pragma once
// NetworkManager: builds the objects that the multiplayer service creates on this client (this
// client's own truck at once, other players' trucks as they arrive, also for a late joiner) and
// takes them away when the service removes them. A scene reload leaves the room.
#include <map>

#include "platform/behaviour.h"
#include "platform/multiplayer.h"

namespace pg {

class NetworkManager final : public Behaviour, public NetworkObjectHost {
 public:
  static NetworkManager* Instance;

  void Awake() override;
  void OnDestroy() override;
  void OnNetworkInstantiate(const NetworkSpawn& spawn) override;
  void OnNetworkDestroy(NetworkId id) override;
  // The scene object of a network object on this client; null when there is none.
  GameObject* ObjectOf(NetworkId id) const;

  const char* ClassName() const override { return "NetworkManager"; }
  void Fields(FieldVisitor& v) const override;

 private:
  Multiplayer* service_ = nullptr;
  std::map<NetworkId, GameObject*> objects_;
};

}  // namespace pg

#include "online/network_manager.h"

#include "platform/log.h"
#include "platform/network_view.h"
#include "platform/resources.h"
#include "platform/runtime.h"
#include "platform/vehicle.h"

namespace pg {

NetworkManager* NetworkManager::Instance = nullptr;

void NetworkManager::Awake() {
  Instance = this;
  service_ = &runtime().Service<Multiplayer>();
  service_->SetObjectHost(this);
}

void NetworkManager::OnDestroy() {
  service_->SetObjectHost(nullptr);
  // Leaving the scene leaves the room: the others see this player's truck go.
  if (service_->State() != ConnectionState::kDisconnected) service_->Disconnect();
  objects_.clear();
}

namespace {
// A name from the network, fit for one log line.
std::string Printable(std::string_view name) {
  std::string out(name.substr(0, 64));
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return out;
}
}  // namespace

void NetworkManager::OnNetworkInstantiate(const NetworkSpawn& spawn) {
  // Only the online trucks come over the network: a room-mate who asks for an offline truck
  // would otherwise put one in this game that takes the driving controls from the player.
  if (!runtime().resources().IsNetworkTemplate(spawn.resource)) {
    Log("instanciação de rede ignorada: " + Printable(spawn.resource) + " não é um modelo de rede (objeto " +
        Str(static_cast<int>(spawn.identity.id)) + " de " + Printable(spawn.identity.ownerNickname) + ")");
    return;
  }
  const Vec3 pos{spawn.position.x, spawn.position.y, spawn.position.z};
  const Quat rot{spawn.rotation.x, spawn.rotation.y, spawn.rotation.z, spawn.rotation.w};
  GameObject* object = runtime().Instantiate(spawn.resource, pos, rot);
  if (!object) return;  // the runtime logged the unknown template
  auto* view = object->GetComponent<NetworkView>();
  if (!view) view = &object->AddComponent<NetworkView>();
  view->id = spawn.identity.id;
  view->isMine = spawn.identity.isMine;
  view->owner = spawn.identity.ownerNickname;
  // Another player's truck is driven by its owner: here it only follows the stream.
  if (!view->isMine)
    if (auto* drive = object->GetComponent<DriveController>()) drive->simulate = false;
  service_->SetObserver(view->id, view);
  objects_[view->id] = object;
}

void NetworkManager::OnNetworkDestroy(NetworkId id) {
  auto it = objects_.find(id);
  if (it == objects_.end()) return;
  service_->SetObserver(id, nullptr);
  runtime().Destroy(*it->second);
  objects_.erase(it);
}

GameObject* NetworkManager::ObjectOf(NetworkId id) const {
  auto it = objects_.find(id);
  return it == objects_.end() ? nullptr : it->second;
}

void NetworkManager::Fields(FieldVisitor& v) const {
  std::vector<GameObject*> objects;
  for (const auto& [id, o] : objects_) objects.push_back(o);
  v.Field("objects", objects);
}

}  // namespace pg

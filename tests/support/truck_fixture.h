#pragma once
// Helpers for the customisation tests: a garage with the panels unlocked, and spawned trucks.
#include <gtest/gtest.h>

#include <string>

#include "content/trucks.h"
#include "online/player_properties.h"
#include "platform/network_view.h"
#include "platform/render.h"
#include "platform/ui.h"
#include "platform/vehicle.h"
#include "support/game_fixture.h"

namespace pg::testing {

class GarageTest : public GameTest {
 protected:
  // Stores the nine unlock flags (and whatever the test put in the store), starts the game and runs
  // the start-up re-apply.
  void StartUnlocked() {
    for (int i = 0; i < 9; ++i) settings.SetInt("unlock0" + std::to_string(i), 1);
    StartGame();
    rt.Advance(0.25);
  }
  // Reloads the scene from the store (as RestarGame does) and runs the start-up re-apply.
  void Restart() {
    rt.LoadScene(0);
    rt.Advance(1.0 / 60);
    rt.Advance(0.25);
  }
  // Drives the current truck offline; the spawned truck.
  GameObject& DriveOffline() {
    gc().IniciarJogo();
    return *gc().myCar;
  }
  // A truck on the road as the online templates will build it (with paint appliers), spawned now.
  GameObject& SpawnNetworkedTruck(const std::string& key, bool mine = true, const std::string& owner = "") {
    const std::string name = key + "NET";
    rt.resources().DefineTemplate(name, [key, name](Runtime& r) -> GameObject& {
      content::TruckParts parts = content::BuildTruck(r, content::Spec(key), name, nullptr, "local", false);
      content::AddDrivingBehaviours(parts, true);
      return *parts.root;
    });
    GameObject& truck = *rt.Instantiate(name, {}, {});
    // As the multiplayer service sets up the identity of a truck it creates.
    auto& identity = truck.AddComponent<NetworkView>();
    identity.isMine = mine;
    identity.owner = owner;
    return truck;
  }
  static PlayerProperties& Props(GameObject& truck) { return *truck.GetComponent<PlayerProperties>(); }
  Transform& Part(GameObject& truck, const std::string& path) {
    Transform* t = truck.transform().Find(path);
    if (!t) throw std::runtime_error("no part " + path);
    return *t;
  }
  Material& Mat(const std::string& name) { return rt.resources().GetMaterial(name); }
  bool Stored(const std::string& key) const {
    for (const auto& e : settings.All())
      if (e.key == key) return true;
    return false;
  }
  static std::vector<std::string> MaterialNames(const Renderer& r) {
    std::vector<std::string> names;
    for (const Material* m : r.materials) names.push_back(m->name());
    return names;
  }
};

}  // namespace pg::testing

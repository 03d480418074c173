// Network material ids: handed out by GameController::addPlayerToList as trucks become active.
#include "online/network_materials.h"

#include <gtest/gtest.h>

#include "support/truck_fixture.h"

namespace pg {
namespace {

using testing::GarageTest;

class NetworkIds : public GarageTest {
 protected:
  static int Id(GameObject& truck) { return truck.GetComponent<NetworkMaterials>()->GetID(); }
};

TEST_F(NetworkIds, TheFirstFourTrucksTakeIdsInTheOrderTheyBecomeActive) {
  StartUnlocked();
  log.TakeNew();
  std::vector<GameObject*> trucks;
  for (const char* key : {"saveiro", "amarok", "hilux", "saveiro"}) trucks.push_back(&SpawnNetworkedTruck(key));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Id(*trucks[static_cast<size_t>(i)]), i);
  EXPECT_EQ(log.TakeNew(), (std::vector<std::string>{"My ID:0", "My ID:1", "My ID:2", "My ID:3"}));
  EXPECT_EQ(gc().indexListRoom, 4);
  EXPECT_EQ(gc().playeronRoom, trucks);

  // A fifth while all four are there gets nothing and keeps its own value.
  GameObject& fifth = SpawnNetworkedTruck("amarok");
  EXPECT_EQ(Id(fifth), 0);
  EXPECT_TRUE(log.TakeNew().empty());

  // Once a truck is gone, the next one takes its entry.
  rt.Destroy(*trucks[2]);
  rt.Advance(1.0 / 60);
  GameObject& sixth = SpawnNetworkedTruck("hilux");
  EXPECT_EQ(Id(sixth), 2);
  EXPECT_EQ(gc().playeronRoom[2], &sixth);
  EXPECT_EQ(log.TakeNew(), std::vector<std::string>{"My ID:2"});
}

TEST_F(NetworkIds, AReactivatedTruckTakesAFurtherEntry) {
  StartUnlocked();
  GameObject& truck = SpawnNetworkedTruck("saveiro");
  truck.SetActive(false);
  truck.SetActive(true);
  EXPECT_EQ(Id(truck), 1);
  EXPECT_EQ(gc().playeronRoom[0], &truck);
  EXPECT_EQ(gc().playeronRoom[1], &truck);
}

TEST_F(NetworkIds, TheOfflineTruckTakesTheLocalSet) {
  StartUnlocked();
  GameObject& truck = DriveOffline();
  EXPECT_EQ(Id(truck), 0);
  EXPECT_EQ(log.Count("My ID:0"), 1);
}

}  // namespace
}  // namespace pg

// Decals: one design per truck on both of its surfaces in the garage, and on the road.
#include <gtest/gtest.h>

#include <set>

#include "platform/animation.h"
#include "support/truck_fixture.h"

namespace pg {
namespace {

using testing::GarageTest;

// Follows a decal number from the stored key or OptAdesivos to the material on both sides of a
// truck. In the garage the design is visible as soon as it is chosen, while a spawned truck takes
// it 2 s after it starts. Numbers with no matching material fall back to design 0 in both places.
// The tests compare material names, which Surfaces collects.
class Decals : public GarageTest {
 protected:
  // Returns the P1 name first, then P2. Reading both sides catches a change that reaches only one
  // of them.
  std::vector<std::string> Surfaces(GameObject& truckRoot) {
    std::vector<std::string> out;
    for (const char* side : {"chassi/carroceria/adesivoP1", "chassi/carroceria/adesivoP2"})
      out.push_back(Part(truckRoot, side).gameObject().GetComponent<Renderer>()->sharedMaterial()->name());
    return out;
  }
};

TEST_F(Decals, AChoiceShowsOnBothSurfacesAndIsKeptForThatTruck) {
  StartUnlocked();
  for (GameObject* truck : gc().carrosDisponiveis) {
    EXPECT_EQ(Surfaces(*truck), (std::vector<std::string>{"Adesivo00", "Adesivo00"})) << truck->name;
  }
  gc().OptAdesivos(3);
  EXPECT_EQ(Surfaces(Obj("Garagem/saveiro")), (std::vector<std::string>{"Adesivo03", "Adesivo03"}));
  EXPECT_EQ(gc().indexAdesivoSaveiro, 3);
  EXPECT_EQ(settings.GetInt("ADESIVOSAVEIRO"), 3);
  gc().SelectCar(1);
  gc().OptAdesivos(5);
  // Going to the amarok and back shows that each truck keeps its own design and that the return
  // re-applies 3, not the 5 chosen last.
  gc().SelectCar(-1);
  EXPECT_EQ(gc().carModel, "saveiro");
  EXPECT_EQ(Surfaces(Obj("Garagem/saveiro")), (std::vector<std::string>{"Adesivo03", "Adesivo03"}));
  EXPECT_EQ(Surfaces(Obj("Garagem/amarok")), (std::vector<std::string>{"Adesivo05", "Adesivo05"}));
  EXPECT_EQ(gc().GetAdesivo(), 3);
}

TEST_F(Decals, TheReapplyCommandNeverWritesTheStore) {
  settings.SetInt("ADESIVOHILUX", 4);
  settings.SetInt("CURRENTCAR", 2);
  StartUnlocked();
  EXPECT_EQ(Surfaces(Obj("Garagem/hilux")), (std::vector<std::string>{"Adesivo04", "Adesivo04"}));
  const int writes = settings.writes();
  // 10 is not a design here but the command to apply the current one again, so the stored 4 must
  // stay.
  gc().OptAdesivos(10);
  gc().SetAdesivos();
  EXPECT_EQ(settings.writes(), writes);
  EXPECT_EQ(settings.GetInt("ADESIVOHILUX"), 4);
  gc().carModel = "fusca";
  gc().OptAdesivos(2);
  EXPECT_EQ(settings.writes(), writes) << "an unknown truck does nothing";
}

TEST_F(Decals, AStoredDesignWithoutAMaterialShowsDesignZero) {
  settings.SetInt("ADESIVOSAVEIRO", 99);
  StartUnlocked();
  EXPECT_EQ(Surfaces(Obj("Garagem/saveiro")), (std::vector<std::string>{"Adesivo00", "Adesivo00"}));
  EXPECT_EQ(gc().GetAdesivo(), 0);
  EXPECT_EQ(log.Count("ADESIVOSAVEIRO 99 sem material de adesivo; mostrando o adesivo 0"), 1);
  // The name is the prefix "Adesivo0" plus the number, so 99 would look for "Adesivo099". The
  // lookup must not create it.
  EXPECT_EQ(rt.resources().FindMaterial("Adesivo099"), nullptr) << "no material is made up";
}

TEST_F(Decals, ThePanelIsBehindSlotEight) {
  StartGame();
  rt.Advance(0.25);
  gc().PainelAdesivo();
  EXPECT_FALSE(Shown("painelAdesivos"));
  EXPECT_EQ(gc().infoAds->text, "Para liberar os Adesivos, assista um breve vídeo");
  // The gate reads the controller's own list, so changing it in memory is enough to open the
  // panel.
  gc().unlock[8] = 1;
  gc().PainelAdesivo();
  EXPECT_TRUE(Shown("painelAdesivos"));
  EXPECT_EQ(Obj("cameraMenu").GetComponent<Animation>()->lastPlayed(), "mainToDoor");
}

TEST_F(Decals, EveryDesignHasItsOwnGeneratedImage) {
  StartGame();
  std::set<std::vector<unsigned char>> images;
  for (int i = 0; i < 6; ++i) {
    const std::string name = "Adesivo0" + std::to_string(i);
    SCOPED_TRACE(name);
    const Material* m = rt.resources().FindMaterial(name);
    ASSERT_NE(m, nullptr);
    const Texture* t = rt.resources().FindTexture(m->texture);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->rgba.size(), static_cast<size_t>(t->width * t->height * 4));
    size_t opaque = 0;
    // Pixels are four bytes with alpha last, so starting at 3 and stepping by 4 visits only the
    // alpha values. The count must be above a twentieth of the pixels and below all of them.
    for (size_t p = 3; p < t->rgba.size(); p += 4) opaque += t->rgba[p] == 255;
    const size_t pixels = t->rgba.size() / 4;
    EXPECT_GT(opaque, pixels / 20) << "something is drawn";
    EXPECT_LT(opaque, pixels) << "on a see-through ground";
    images.insert(t->rgba);
  }
  // Identical images would merge in the set, so six entries prove that all six differ.
  EXPECT_EQ(images.size(), 6u);
}

// ---- on the road --------------------------------------------------------------------------------

TEST_F(Decals, TheSpawnedTruckShowsTheDesign2SecondsAfterItStarts) {
  settings.SetInt("ADESIVOAMAROK", 2);
  settings.SetInt("CURRENTCAR", 1);
  StartUnlocked();
  GameObject& truck = DriveOffline();
  rt.Advance(1.9);
  EXPECT_EQ(Surfaces(truck), (std::vector<std::string>{"Adesivo00", "Adesivo00"}));
  // The two waits, 1.9 s and then 2.1 s in total, bracket the 2 s delay.
  rt.Advance(0.2);
  EXPECT_EQ(Surfaces(truck), (std::vector<std::string>{"Adesivo02", "Adesivo02"}));
  EXPECT_TRUE(Part(truck, "chassi/carroceria/adesivoP1").gameObject().GetComponent<Renderer>()->enabled);
}

TEST_F(Decals, ADesignFromTheRoadWithoutAMaterialShowsDesignZero) {
  StartUnlocked();
  GameObject& truck = DriveOffline();
  rt.Advance(1);
  // The number is changed after 1 s, before the truck applies it, and 10 has no material of its
  // own.
  Props(truck).adesiveID = 10;
  rt.Advance(1.1);
  EXPECT_EQ(Surfaces(truck), (std::vector<std::string>{"Adesivo00", "Adesivo00"}));
}

}  // namespace
}  // namespace pg

// The garage's interface shows what the selected truck has: locks on the locked panels' buttons,
// the chosen speaker box, decal, wheel model and rim size, installed upgrades, the truck's name.
#include "customisation/garage_marks.h"

#include <gtest/gtest.h>

#include "platform/ui.h"
#include "support/truck_fixture.h"

namespace pg {
namespace {

using testing::GarageTest;
using Mark = Button::Mark;

// Changes the garage through the controller and then reads the locks, button marks, pips and texts
// that show the selected truck's state. The interface catches up on a frame, so each test calls
// Frame between a change and its checks. Locks depend on the unlock slots, which all trucks share,
// while marks, pips and texts follow the choices of the selected truck.
class GarageMarksTest : public GarageTest {
 protected:
  Mark MarkOf(const std::string& button) { return Obj(button).GetComponent<Button>()->mark; }
  bool Interactable(const std::string& button) { return Obj(button).GetComponent<Button>()->interactable; }
  Color PipColour(const std::string& pip) { return Obj(pip).GetComponent<Image>()->color; }
  std::string TextOf(const std::string& name) { return Obj(name).GetComponent<Text>()->text; }
  const GarageMarks& marks() { return *Obj("Canvas").GetComponent<GarageMarks>(); }
  void Frame() { rt.Advance(1.0 / 60); }
};

TEST_F(GarageMarksTest, ALockedPanelsButtonWearsALockUntilItsSlotIsUnlocked) {
  StartGame();
  Frame();
  const char* locked[] = {"BTNPinturaCadeado", "BTNRodasCadeado", "BTNSuspensaoCadeado", "BTNSomCadeado",
                          "BTNAdesivosCadeado", "BTNConcessionariaCadeado"};
  for (const char* lock : locked) EXPECT_TRUE(Shown(lock)) << lock;
  EXPECT_EQ(rt.FindAny("BTNMotorCadeado"), nullptr) << "the engine panel has no gate";
  // A reward for the wheels takes the wheel button's lock away, and only that one.
  gc().PainelRodas();
  // The reward goes to the panel that was last asked for, so PainelRodas must be called first,
  // while it is still locked.
  gc().AdsWatched();
  gc().BackMainMenu("rodas");
  Frame();
  EXPECT_FALSE(Shown("BTNRodasCadeado"));
  EXPECT_TRUE(Shown("BTNPinturaCadeado"));
  // After a restart the unlocked slot still shows no lock.
  rt.LoadScene(0);
  // The reload happens at the end of this frame; the next one is the new scene's first and sets
  // its locks.
  Frame();
  Frame();
  EXPECT_FALSE(Shown("BTNRodasCadeado"));
  EXPECT_TRUE(Shown("BTNSomCadeado"));
}

TEST_F(GarageMarksTest, AnUpgradeShowsALockWhileLockedAndReadsAsInstalledOnceInstalled) {
  settings.SetInt("unlock05", 1);
  settings.SetInt("TURBOAMAROK", 1);  // installed on the Amarok before its slot was ever unlocked
  settings.SetInt("unlock00", 1);
  StartGame();
  rt.Advance(0.25);
  gc().PainelMotor();
  Frame();
  EXPECT_FALSE(Shown("BTNMotorUpgradeCadeado"));
  // The turbo stored for the amarok does not count here, because the selected truck is the saveiro
  // and the turbo slot is locked.
  EXPECT_TRUE(Shown("BTNTurboUpgradeCadeado"));
  EXPECT_TRUE(Shown("BTNNOSUpgradeCadeado"));
  EXPECT_EQ(MarkOf("BTNMotorUpgrade"), Mark::None);

  gc().OptMotor("motor");
  Frame();
  EXPECT_EQ(MarkOf("BTNMotorUpgrade"), Mark::Installed);
  EXPECT_FALSE(Interactable("BTNMotorUpgrade")) << "the flag is the engine panel's, as before";
  // On the Amarok: its own turbo reads as installed, without a lock, and the motor does not.
  gc().SelectCar(1);
  Frame();
  EXPECT_EQ(MarkOf("BTNMotorUpgrade"), Mark::None);
  EXPECT_EQ(MarkOf("BTNTurboUpgrade"), Mark::Installed);
  // Being installed takes precedence over the locked slot, so the button shows the mark and no
  // lock. The nitro, neither installed nor unlocked, keeps its lock.
  EXPECT_FALSE(Shown("BTNTurboUpgradeCadeado"));
  EXPECT_TRUE(Shown("BTNNOSUpgradeCadeado"));
}

TEST_F(GarageMarksTest, TheChosenBoxDecalWheelAndRimAreMarkedForTheSelectedTruck) {
  settings.SetInt("SOMAMAROK", 3);
  settings.SetInt("ADESIVOAMAROK", 4);
  settings.SetInt("RODAMODELAMAROK", 2);
  settings.SetFloat("AROAMAROK", 1.15f);
  StartUnlocked();
  // Returns the position of the marked button, or -1 if none is marked, and fails the test when a
  // second one is found.
  auto chosen = [&](const std::string& prefix, int count) {
    int at = -1;
    for (int i = 0; i < count; ++i)
      if (MarkOf(prefix + std::to_string(i)) == Mark::Chosen) {
        EXPECT_EQ(at, -1) << "one chosen " << prefix;
        at = i;
      }
    return at;
  };
  // Returns every lit position, because the rim row can have several lit pips while the model row
  // has one. The colour is compared with the component's own lit colour, so a new colour scheme
  // does not break the test.
  auto litPips = [&](const std::string& prefix, int count) {
    std::vector<int> lit;
    for (int i = 0; i < count; ++i)
      if (PipColour(prefix + std::to_string(i)) == marks().lit) lit.push_back(i);
    return lit;
  };
  Frame();
  EXPECT_EQ(chosen("BTNSom", 5), 0);
  EXPECT_EQ(chosen("BTNAdesivo", 6), 0);
  EXPECT_EQ(litPips("modeloRoda", 6), std::vector<int>{0});
  // The text counts from one, so model 0 reads as "1 de 6".
  EXPECT_EQ(TextOf("modeloEscolhido"), "1 de 6");
  EXPECT_EQ(litPips("aroTamanho", 5), std::vector<int>{0});
  EXPECT_EQ(TextOf("aroEscolhido"), "1,00");
  EXPECT_EQ(TextOf("nomeCarro"), "Saveiro");

  // Choices on the Saveiro show at once.
  gc().OptSom(2);
  gc().OptAdesivos(5);
  gc().SelectWheel(1);
  // The argument is added to the current scale: 1.00 becomes 1.05, one step up, which lights pips
  // 0 and 1.
  gc().SelectWheelSize(0.05f);
  Frame();
  EXPECT_EQ(chosen("BTNSom", 5), 2);
  EXPECT_EQ(chosen("BTNAdesivo", 6), 5);
  EXPECT_EQ(litPips("modeloRoda", 6), std::vector<int>{1});
  EXPECT_EQ(TextOf("modeloEscolhido"), "2 de 6");
  EXPECT_EQ(litPips("aroTamanho", 5), (std::vector<int>{0, 1}));
  EXPECT_EQ(TextOf("aroEscolhido"), "1,05");

  // The Amarok's own choices, as stored.
  gc().SelectCar(1);
  Frame();
  EXPECT_EQ(TextOf("nomeCarro"), "Amarok");
  EXPECT_EQ(chosen("BTNSom", 5), 3);
  EXPECT_EQ(chosen("BTNAdesivo", 6), 4);
  EXPECT_EQ(litPips("modeloRoda", 6), std::vector<int>{2});
  // The rim row fills up to the current size in steps of 0.05: 1.15 is three steps above 1.00, so
  // pips 0 to 3 are lit. The model row lights only its own pip.
  EXPECT_EQ(litPips("aroTamanho", 5), (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(TextOf("aroEscolhido"), "1,15");
  gc().SelectCar(1);
  Frame();
  EXPECT_EQ(TextOf("nomeCarro"), "Hilux");
}

TEST_F(GarageMarksTest, TheDecalButtonsShowTheirDesigns) {
  StartGame();
  for (int i = 0; i < 6; ++i) {
    const auto* b = Obj("BTNAdesivo" + std::to_string(i)).GetComponent<Button>();
    // The button uses the same name as the decal material, so the picture on it and the design on
    // the truck are matched by number.
    EXPECT_EQ(b->image, "Adesivo0" + std::to_string(i));
    EXPECT_NE(rt.resources().FindTexture(b->image), nullptr);
  }
  EXPECT_NE(rt.resources().FindTexture("cadeado"), nullptr);
}

// Needs no scene, because the text depends on the number alone.
TEST(RimSizeText, TwoDecimalsWithAComma) {
  EXPECT_EQ(GarageMarks::RimSizeText(1.0f), "1,00");
  EXPECT_EQ(GarageMarks::RimSizeText(1.05f), "1,05");
  // The sum of two floats may not be exactly 1.25, yet it must still read as the rim step it
  // stands for.
  EXPECT_EQ(GarageMarks::RimSizeText(1.2f + 0.05f), "1,25");
  // The value is rounded, not cut off, which would give "0,99".
  EXPECT_EQ(GarageMarks::RimSizeText(0.999f), "1,00");
}

}  // namespace
}  // namespace pg

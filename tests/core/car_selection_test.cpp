// The dealership: stepping through the trucks, its buttons one press late, the double re-apply.
#include <gtest/gtest.h>

#include "platform/ui.h"
#include "support/game_fixture.h"

namespace pg {
namespace {

// Steps the dealership through saveiro, amarok and hilux with SelectCar and checks the index, the
// shown truck, the two buttons and how often the options are applied again. Slot 0 is unlocked
// before the start so that PainelCarros can open the panel. A button greys only when a press runs
// into the end of the list, not on arrival there.
class CarSelection : public testing::GameTest {
 protected:
  void SetUp() override {
    settings.SetInt("unlock00", 1);
    StartGame();
    rt.Advance(0.5);
    gc().PainelCarros();
  }
  bool Minus() { return gc().BTNMenosCarros->interactable; }
  bool Plus() { return gc().BTNMaisCarros->interactable; }
  int Reapplies() { return log.Count("aplicando cores ao : " + gc().carModel); }
};

TEST_F(CarSelection, TheTableOfSteps) {
  struct Step {
    int from;
    int arg;
    bool minus, plus;
    int to;
    const char* shown;
    int reapplies;
  };
  const Step steps[] = {
      {0, -1, false, true, 0, "saveiro", 0}, {0, +1, true, true, 1, "amarok", 2},
      {1, -1, true, true, 0, "saveiro", 1},  {1, +1, true, true, 2, "hilux", 1},
      {2, -1, true, true, 1, "amarok", 2},   {2, +1, true, false, 2, "hilux", 0},
  };
  for (const Step& s : steps) {
    // Setting the index by hand makes each row independent of the one before, and clearing the log
    // lets the count cover this step alone.
    gc().carIndex = s.from;
    log.Clear();
    gc().SelectCar(s.arg);
    EXPECT_EQ(gc().carIndex, s.to) << s.from << " " << s.arg;
    EXPECT_EQ(Minus(), s.minus) << s.from << " " << s.arg;
    EXPECT_EQ(Plus(), s.plus) << s.from << " " << s.arg;
    if (s.reapplies > 0) {
      EXPECT_EQ(gc().carModel, s.shown);
      EXPECT_EQ(gc().myCar, &Obj(std::string("Garagem/") + s.shown));
      EXPECT_TRUE(Shown(std::string("Garagem/") + s.shown));
    }
    EXPECT_EQ(Reapplies(), s.reapplies) << s.from << " " << s.arg;
  }
}

TEST_F(CarSelection, PressesFromAFreshStartGreyTheButtonsOnePressLate) {
  ASSERT_TRUE(Shown("painelCarros"));
  Button& minus = *gc().BTNMenosCarros;
  Button& plus = *gc().BTNMaisCarros;
  minus.interactable = true;
  minus.Press();
  EXPECT_FALSE(minus.interactable);
  EXPECT_EQ(gc().carModel, "saveiro");
  plus.Press();
  plus.Press();
  EXPECT_EQ(gc().carModel, "hilux");
  EXPECT_TRUE(minus.interactable && plus.interactable);
  // Two presses already reached index 2 with both buttons still enabled; this third one cannot
  // move and greys the plus button.
  plus.Press();
  EXPECT_FALSE(plus.interactable);
  EXPECT_EQ(gc().carIndex, 2);
  EXPECT_FALSE(Shown("Garagem/saveiro"));
  EXPECT_FALSE(Shown("Garagem/amarok"));
}

TEST_F(CarSelection, LeavingAnEndReappliesTwiceAndWritesBackTwice) {
  settings.SetInt("SOMAMAROK", 2);
  // Start-up has already read the store, so the controller's own copy must be set too.
  gc().indexAmarokSom = 2;
  const int before = settings.writes();
  gc().SelectCar(1);
  // OptSuspensao and OptSom write their key back each time they run.
  EXPECT_EQ(settings.writes() - before, 4);
  EXPECT_EQ(log.Count("Amarok Som2"), 2);
  EXPECT_EQ(log.Count("Entrou Loop Amarok"), 2);
  EXPECT_TRUE(Shown("installedMSG"));
  rt.Advance(0.8);
  EXPECT_FALSE(Shown("installedMSG"));
}

TEST_F(CarSelection, TheSelectionMakesTheNewTruckTheOneThatDrivesAndIsNotStored) {
  gc().SelectCar(1);
  gc().SelectCar(1);
  gc().IniciarJogo();
  EXPECT_EQ(gc().myCar->name, "hiluxOFF(Clone)");
  EXPECT_EQ(settings.GetInt("CURRENTCAR"), 0);
  gc().RestarGame();
  // The reload runs at the end of a frame, and CURRENTCAR still holds 0, so the saveiro returns.
  rt.Advance(0.1);
  EXPECT_EQ(gc().carModel, "saveiro");
  EXPECT_EQ(gc().carIndex, 0);
}

TEST_F(CarSelection, AStepOutsideTheListChangesNothing) {
  gc().carIndex = 1;
  gc().SelectCar(5);
  EXPECT_EQ(gc().carIndex, 1);
  // Setting carIndex alone left carModel at "saveiro", so "amarok" proves the truck was shown
  // again.
  EXPECT_EQ(gc().carModel, "amarok") << "a zero step re-shows the truck at the index";
}

}  // namespace
}  // namespace pg

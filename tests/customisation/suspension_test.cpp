// Suspension height: the garage's raise and lower buttons, the restore, and the road's applier.
#include <gtest/gtest.h>

#include "platform/ui.h"
#include "support/truck_fixture.h"

namespace pg {
namespace {

using testing::GarageTest;

// Checks the chassis height, which runs from 0 down to -0.5. OptSuspensao adds a step, moves the
// selected truck's chassis, saves the height under that truck's key and sets the two buttons;
// SetSuspension applies the stored height again, and a spawned truck takes it from its properties
// 2 s after it starts. The tests share the fixture's settings and scene, so stored values go in
// before StartUnlocked.
class Suspension : public GarageTest {};

TEST_F(Suspension, AFreshInstallStandsAtZeroWithOnlyLowerAvailable) {
  StartUnlocked();
  EXPECT_EQ(gc().chassiSaveiro->localPosition, (Vec3{0, 0, 0}));
  EXPECT_FALSE(gc().BTNSubirSusp->interactable);
  EXPECT_TRUE(gc().BTNBaixarSusp->interactable);
}

TEST_F(Suspension, LoweringStepByStepGreysTheButtonsOnePressLate) {
  StartUnlocked();
  gc().chassiSaveiro->localPosition = {0.3f, 0, 0.7f};  // x and z are forced back to 0
  struct Press {
    float opt;
    bool raise, lower;  // interactable after the press
  };
  // From 0 by -0.1: the first press leaves raise greyed, then both until -0.5 is passed.
  float expected = 0;
  // The buttons follow the height before the press. The fifth press reaches -0.5 from -0.4 and
  // leaves lower enabled; the sixth starts at -0.5, moves nothing and greys it; the seventh rises
  // to -0.4 but still leaves it grey.
  for (const Press& p : std::vector<Press>{{-0.1f, false, true},
                                           {-0.1f, true, true},
                                           {-0.1f, true, true},
                                           {-0.1f, true, true},
                                           {-0.1f, true, true},
                                           {-0.1f, true, false},
                                           {+0.1f, true, false},
                                           {+0.1f, true, true}}) {
    SCOPED_TRACE(expected);
    // The limits are tested on the old height. Adding the same floats in the same order as the
    // garage is what lets the saved height be compared exactly.
    const bool moves = !(expected <= -0.5f && p.opt < 0) && !(expected >= 0 && p.opt > 0);
    if (moves) expected += p.opt;
    log.TakeNew();
    gc().OptSuspensao(p.opt);
    EXPECT_EQ(gc().suspAltSaveiro, expected);
    EXPECT_EQ(settings.GetFloat("SUSPSAVEIRO"), expected);
    EXPECT_FLOAT_EQ(gc().chassiSaveiro->localPosition.y, expected);
    EXPECT_EQ(gc().chassiSaveiro->localPosition.x, 0.0f);
    EXPECT_EQ(gc().chassiSaveiro->localPosition.z, 0.0f);
    EXPECT_EQ(gc().BTNSubirSusp->interactable, p.raise);
    EXPECT_EQ(gc().BTNBaixarSusp->interactable, p.lower);
    EXPECT_EQ(log.TakeNew(), std::vector<std::string>{"saveiro"});
  }
}

TEST_F(Suspension, ARestoreBetweenTheEndsFreesBothButtonsAndSavesTheSameHeight) {
  settings.SetFloat("SUSPAMAROK", -0.3f);
  settings.SetInt("CURRENTCAR", 1);
  StartUnlocked();
  EXPECT_EQ(gc().chassiAmarok->localPosition, (Vec3{0, -0.3f, 0}));
  EXPECT_TRUE(gc().BTNSubirSusp->interactable && gc().BTNBaixarSusp->interactable);
  const int writes = settings.writes();
  gc().SetSuspension();
  // The restore saves the height it has just read: one write, with the value unchanged.
  EXPECT_EQ(settings.writes(), writes + 1);
  EXPECT_EQ(settings.GetFloat("SUSPAMAROK"), -0.3f);
  EXPECT_EQ(gc().posChassi, gc().chassiAmarok);
}

TEST_F(Suspension, AnUnknownTruckMovesTheLastChassisButSavesNothing) {
  StartUnlocked();
  gc().OptSuspensao(-0.1f);
  gc().myCar->name = "fusca";
  const int writes = settings.writes();
  gc().OptSuspensao(-0.1f);
  // The chassis found by the first press is still the one moved, from -0.1 to -0.2, while the
  // saveiro's remembered and saved heights stay at -0.1.
  EXPECT_FLOAT_EQ(gc().chassiSaveiro->localPosition.y, -0.2f);
  EXPECT_EQ(settings.writes(), writes);
  EXPECT_EQ(gc().suspAltSaveiro, -0.1f);
}

TEST_F(Suspension, ThePanelIsBehindSlotOne) {
  StartGame();
  rt.Advance(0.25);
  gc().PainelSuspensao();
  EXPECT_FALSE(Shown("painelSuspensao"));
  EXPECT_EQ(gc().infoAds->text, "Para liberar as Suspensoes, assista um breve vídeo");
  gc().unlock[1] = 1;
  gc().PainelSuspensao();
  EXPECT_TRUE(Shown("painelSuspensao"));
}

TEST_F(Suspension, TheSpawnedTruckTakesItsHeight2SecondsAfterItStarts) {
  settings.SetFloat("SUSPHILUX", -0.4f);
  settings.SetInt("CURRENTCAR", 2);
  StartUnlocked();
  GameObject& truck = DriveOffline();
  Transform& chassis = Part(truck, "chassi");
  // Moved aside so that the application shows in x and z too: both must return to 0 as y goes to
  // -0.4.
  chassis.localPosition = {0.5f, 0, 0.5f};
  rt.Advance(1.9);
  EXPECT_EQ(chassis.localPosition, (Vec3{0.5f, 0, 0.5f}));
  EXPECT_EQ(Props(truck).alturaSusp, -0.4f) << "the properties were filled at 0.2 s";
  rt.Advance(0.2);
  EXPECT_EQ(chassis.localPosition, (Vec3{0, -0.4f, 0}));
}

}  // namespace
}  // namespace pg

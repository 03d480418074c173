// Engine upgrades: installing per truck behind the unlock slots, the re-application that follows
// the selected truck, and the installed message.
#include <gtest/gtest.h>

#include "platform/ui.h"
#include "support/truck_fixture.h"

namespace pg {
namespace {

using testing::GarageTest;

// Installs upgrades through OptMotor and compares the controller's whole engine state, including
// its three buttons, with an expected set. An install sets common values at once; 0.2 s later a
// re-application replaces them with those of the selected truck. Switching trucks or restarting
// goes through the same re-application, and the drive copies what the garage holds at that moment.
class Engine : public GarageTest {
 protected:
  // Filled by position, so the order of the fields must match both Now and every expected row.
  struct Values {
    int maxSpeed, torque;
    bool turbo, nos, flame;
    bool motorButton, turboButton, nosButton;
    friend bool operator==(const Values&, const Values&) = default;
  };
  Values Now() {
    GameController& g = gc();
    return {g.maxSpeed, g.torque, g.hasTurbo, g.hasNOS, g.hasFlame, g.BTNMotorUpgrade->interactable,
            g.BTNTurboUpgrade->interactable, g.BTNNOSUpgrade->interactable};
  }
  static constexpr Values kStock{180, 230, false, false, false, true, true, true};
};


TEST_F(Engine, AFreshInstallDrivesEveryTruckStock) {
  StartUnlocked();
  // The zero step shows the saveiro again, and the two steps after it reach the amarok and the
  // hilux.
  for (int step : {0, 1, 1}) {
    gc().SelectCar(step);
    SCOPED_TRACE(gc().carModel);
    EXPECT_TRUE(Now() == kStock);
  }
}

TEST_F(Engine, EachUpgradeInstallsAtOnceAndTheReapplicationSettlesIt) {
  struct Case {
    const char* part;
    const char* key;
    Values atOnce, settled;
  };
  settings.SetInt("CURRENTCAR", 1);
  StartUnlocked();
  rt.Advance(1);  // the start-up's message is over
  // The rows build on each other and must stay in this order. The motor first gives 280 and 500,
  // then settles at the amarok's 270 and 550, which the turbo and nitro rows keep. The turbo also
  // switches on the flame.
  const std::vector<Case> cases = {
      {"motor", "MOTORAMAROK", {280, 500, false, false, false, false, true, true},
       {270, 550, false, false, false, false, true, true}},
      {"turbo", "TURBOAMAROK", {270, 550, true, false, true, false, false, true},
       {270, 550, true, false, true, false, false, true}},
      {"nitro", "NOSAMAROK", {270, 550, true, true, true, false, false, false},
       {270, 550, true, true, true, false, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.part);
    gc().OptMotor(c.part);
    EXPECT_TRUE(Now() == c.atOnce);
    EXPECT_EQ(settings.GetInt(c.key), 1);
    EXPECT_TRUE(Shown("installedMSG"));
    rt.Advance(0.19);
    EXPECT_TRUE(Now() == c.atOnce) << "the re-application runs 0.2 s after the install";
    rt.Advance(0.02);
    EXPECT_TRUE(Now() == c.settled);
    // The waits now add up to 0.79 s and the next brings 0.81 s, on either side of the 0.8 s the
    // message stays up.
    rt.Advance(0.58);
    EXPECT_TRUE(Shown("installedMSG"));
    rt.Advance(0.02);
    EXPECT_FALSE(Shown("installedMSG"));
  }
}

TEST_F(Engine, TheValuesFollowTheSelectedTruck) {
  settings.SetInt("MOTORSAVEIRO", 1);
  settings.SetInt("TURBOHILUX", 1);
  StartUnlocked();
  EXPECT_TRUE(Now() == (Values{280, 500, false, false, false, false, true, true}));
  gc().SelectCar(1);
  EXPECT_TRUE(Now() == kStock);
  gc().SelectCar(1);
  // A turbo alone leaves speed and torque at stock and greys only its own button.
  EXPECT_TRUE(Now() == (Values{180, 230, true, false, true, true, false, true}));
  EXPECT_EQ(log.Count("Entrou Loop HILUX"), 1);
}

TEST_F(Engine, TwoInstallsWithinTheMessageTimeHideIt0Point8SecondsAfterTheFirst) {
  StartUnlocked();
  rt.Advance(1);
  gc().OptMotor("motor");
  rt.Advance(0.5);
  gc().OptMotor("nitro");
  // This is 0.81 s after the first install but only 0.31 s after the second, so the second did not
  // extend the message.
  rt.Advance(0.31);
  EXPECT_FALSE(Shown("installedMSG"));
}

TEST_F(Engine, ALockedKindShowsThePromptAndInstallsNothing) {
  StartGame();
  rt.Advance(0.25);
  gc().PainelMotor();
  EXPECT_TRUE(Shown("painelMotor")) << "the panel itself has no gate";
  for (const char* part : {"motor", "turbo", "nitro"}) {
    gc().OptMotor(part);
    EXPECT_TRUE(Now() == kStock) << part;
  }
  EXPECT_EQ(gc().infoAds->text, "Para liberar o Nitro, assista um breve vídeo");
  EXPECT_EQ(settings.GetInt("MOTORSAVEIRO") + settings.GetInt("TURBOSAVEIRO") + settings.GetInt("NOSSAVEIRO"), 0);
  // An unknown part name must leave the engine as it was.
  gc().OptMotor("bogus");
  EXPECT_TRUE(Now() == kStock);
}

TEST_F(Engine, AfterARestartTheSavedUpgradesComeBack0Point2SecondsAfterStart) {
  StartUnlocked();
  gc().OptMotor("motor");
  gc().OptMotor("turbo");
  gc().RestarGame();
  rt.Advance(1.0 / 60);  // the reload, at the end of this frame
  rt.Advance(1.0 / 60);  // the new scene's first frame
  rt.Advance(0.19);
  EXPECT_TRUE(Now() == kStock);
  rt.Advance(0.02);
  EXPECT_TRUE(Now() == (Values{280, 500, true, false, true, false, false, true}));
}

TEST_F(Engine, TheDriveTakesTheValuesOfTheGarage) {
  settings.SetInt("CURRENTCAR", 2);
  StartUnlocked();
  gc().OptMotor("motor");
  // Waiting past 0.2 s matters: a drive started at once would still take 280 and 500 instead of
  // the hilux's 270 and 550.
  rt.Advance(0.25);
  GameObject& truck = DriveOffline();
  auto* drive = truck.GetComponent<DriveController>();
  ASSERT_NE(drive, nullptr);
  EXPECT_EQ(drive->topSpeed, 270.0f);
  EXPECT_EQ(drive->engineTorque, 550.0f);
}

}  // namespace
}  // namespace pg

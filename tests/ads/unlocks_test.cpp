// The unlock gate of every gated operation, the prompt's buttons and the reward handler.
#include <gtest/gtest.h>

#include "platform/animation.h"
#include "platform/ui.h"
#include "support/game_fixture.h"

namespace pg {
namespace {

// Each test begins with a started game that has run for half a second, so its body can call gc()
// and press buttons directly.
class Unlocks : public testing::GameTest {
 protected:
  void SetUp() override {
    StartGame();
    rt.Advance(0.5);
  }
  std::string Prompt() { return gc().infoAds->text; }
};

// One gated panel: slot indexes gc().unlock and ends the settings key, so slot 8 is saved as
// "unlock08"; part is the string left in carPartName while the unlock is pending.
struct Gated {
  const char* button;
  int slot;
  const char* part;
  const char* panel;
  const char* prompt;
};
// Slot 7 is missing here because it belongs to the nitro upgrade, whose reward installs something
// and returns to the engine panel instead of opening a panel of its own.
const Gated kGated[] = {
    {"BTNConcessionaria", 0, "concessionaria", "painelCarros", "Para liberar a Concessionária, assista um breve vídeo"},
    {"BTNSuspensao", 1, "suspensao", "painelSuspensao", "Para liberar as Suspensoes, assista um breve vídeo"},
    {"BTNSom", 2, "som", "painelDeSom", "Para desbloquear as Caixas de Sons, assista um breve vídeo"},
    {"BTNPintura", 3, "pintura", "painelPintura", "Para liberar as Pinturas, assista um breve vídeo"},
    {"BTNRodas", 4, "rodas", "painelRodas", "Para liberar as Rodas, assista um breve vídeo"},
    {"BTNAdesivos", 8, "adesivos", "painelAdesivos", "Para liberar os Adesivos, assista um breve vídeo"},
};

TEST_F(Unlocks, ALockedPanelShowsThePromptWithItsTextAndARewardOpensIt) {
  // A single game serves the whole loop, so each row has to leave the prompt closed and the main
  // menu open for the next.
  for (const Gated& g : kGated) {
    ASSERT_TRUE(Obj(g.button).GetComponent<Button>()->Press()) << g.button;
    EXPECT_TRUE(Shown("panelWatchAds")) << g.button;
    EXPECT_FALSE(Shown(g.panel)) << g.button;
    EXPECT_TRUE(Shown("mainMenu")) << "the menus stay as they are";
    EXPECT_EQ(Prompt(), g.prompt);
    EXPECT_EQ(gc().carPartName, g.part);
    EXPECT_EQ(gc().lastPanelClosed, &Obj(g.panel));

    // The reward handler goes by carPartName to pick the slot, saves the unlock, runs the opener
    // again and clears the name.
    gc().AdsWatched();
    EXPECT_EQ(gc().unlock[static_cast<size_t>(g.slot)], 1) << g.part;
    EXPECT_EQ(settings.GetInt(std::string("unlock0") + std::to_string(g.slot)), 1);
    EXPECT_FALSE(Shown("panelWatchAds"));
    EXPECT_TRUE(Shown(g.panel)) << g.part;
    EXPECT_FALSE(Shown("mainMenu")) << "the opener ran again and passed";
    EXPECT_EQ(gc().carPartName, "");
    // Without this the next row would find the main menu hidden and fail its first checks.
    gc().BackMainMenu("");
  }
}

TEST_F(Unlocks, TheWheelPanelOpensWithItsCameraMoveAfterTheRewardAndAtOnceAfterARestart) {
  gc().PainelRodas();
  gc().AdsWatched();
  auto* cam = Obj("cameraMenu").GetComponent<Animation>();
  EXPECT_EQ(cam->lastPlayed(), "mainToWheel");
  gc().RestarGame();
  rt.Advance(0.1);
  // No reward is given after the restart: the unlock earned before it must still hold.
  gc().PainelRodas();
  EXPECT_TRUE(Shown("painelRodas"));
  EXPECT_FALSE(Shown("panelWatchAds"));
}

TEST_F(Unlocks, EngineUpgradesHaveTheirOwnSlotsAndTheRewardInstallsOnTheSelectedTruck) {
  gc().PainelMotor();
  gc().OptMotor("turbo");
  EXPECT_EQ(Prompt(), "Para debloquear o Turbo, assista um breve vídeo");
  EXPECT_FALSE(Shown("painelMotor"));
  gc().DesistirAds();
  EXPECT_TRUE(Shown("painelMotor")) << "giving up on an upgrade goes back to the engine panel";
  EXPECT_FALSE(gc().hasTurbo);
  EXPECT_EQ(gc().carPartName, "turbo") << "the unlock stays pending";

  // Turbo is still pending here. The new request replaces it, so the reward goes to nitro, slot 7.
  gc().OptMotor("nitro");
  EXPECT_EQ(Prompt(), "Para liberar o Nitro, assista um breve vídeo");
  gc().AdsWatched();
  EXPECT_EQ(gc().unlock[7], 1);
  EXPECT_EQ(gc().nosSaveiro, 1);
  EXPECT_EQ(settings.GetInt("NOSSAVEIRO"), 1);
  EXPECT_TRUE(gc().hasNOS);
  EXPECT_TRUE(Shown("painelMotor"));

  gc().OptMotor("motor");
  EXPECT_EQ(Prompt(), "Para desbloquear o Motor, assista um breve vídeo");
  gc().WatchVideo();  // no ad controller video: the prompt closes, the engine panel comes back
  EXPECT_FALSE(Shown("panelWatchAds"));
  EXPECT_TRUE(Shown("painelMotor"));
}

TEST_F(Unlocks, GivingUpOnAPanelOnlyHidesThePrompt) {
  gc().PainelPintura();
  gc().DesistirAds();
  EXPECT_FALSE(Shown("panelWatchAds"));
  EXPECT_FALSE(Shown("painelPintura"));
  EXPECT_FALSE(Shown("painelMotor"));
  EXPECT_TRUE(Shown("mainMenu"));
}

TEST_F(Unlocks, ARewardWithNothingPendingUnlocksNothing) {
  gc().PainelSom();
  gc().AdsWatched();
  EXPECT_EQ(gc().unlock[2], 1);
  // unlock[2] is already 1, so its value could not reveal a repeated unlock; the number of
  // settings writes can.
  const int writes = settings.writes();
  gc().AdsWatched();  // a second reward without a new gate
  EXPECT_EQ(settings.writes(), writes);
  gc().carPartName = "Som";  // not a part name: exact match only
  gc().AdsWatched();
  EXPECT_EQ(settings.writes(), writes);
  EXPECT_EQ(gc().carPartName, "");
}

TEST_F(Unlocks, OnlyTheValueOneUnlocks) {
  // Slot 1 is the suspension. The 2 is stored before the restart and the gate still asks for a
  // video; the reward then replaces it with 1.
  settings.SetInt("unlock01", 2);
  gc().RestarGame();
  rt.Advance(0.1);
  gc().PainelSuspensao();
  EXPECT_TRUE(Shown("panelWatchAds"));
  gc().AdsWatched();
  EXPECT_EQ(settings.GetInt("unlock01"), 1);
}

}  // namespace
}  // namespace pg

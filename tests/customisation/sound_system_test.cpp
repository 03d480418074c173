// Sound system: speaker-box options and the garage truck's bed, the music flag and the music
// picker panel, and the road's speaker box and bed.
#include <gtest/gtest.h>

#include <functional>

#include "core/set_open_cacamba.h"
#include "platform/animation.h"
#include "support/truck_fixture.h"

namespace pg {
namespace {

using testing::GarageTest;

// Follows a speaker-box option from the garage to the road. In the garage OptSom shows one box,
// flashes a message, saves the number under the truck's key and moves the bed 0.2 s later; on the
// road the spawned truck shows its box at 2 s and moves its bed at 2.1 s. Option 0 closes the bed
// and the other options tried here open it, with clips named in small letters in the garage and
// with a capital on the road. The keys are read at start-up, so tests write them before
// StartUnlocked or Restart.
class SoundSystem : public GarageTest {
 protected:
  Animation& GarageBed(const std::string& truck) { return *Obj("Garagem/" + truck).GetComponent<Animation>(); }
  // A failed ASSERT leaves only this helper; the calling test runs on.
  void Press(const std::string& button) { ASSERT_TRUE(Obj(button).GetComponent<Button>()->Press()) << button; }
  // Gives the index of the single active option, -1 when none is active and -2 when two or more
  // are, so a box left showing beside the right one fails the comparison. It reads each object's
  // own flag, so a hidden parent makes no difference.
  static int ShownOption(const std::vector<GameObject*>& options) {
    int shown = -1;
    for (size_t i = 0; i < options.size(); ++i)
      if (options[i]->activeSelf()) shown = shown == -1 ? static_cast<int>(i) : -2;
    return shown;
  }
};

TEST_F(SoundSystem, AnOptionShowsItsBoxFlashesTheMessageSavesAndMovesTheBed) {
  struct Case {
    int car;
    const char* truck;
    int option;
    const char* line;
    const char* key;
    const char* bed;
  };
  StartUnlocked();
  for (const Case& c : std::vector<Case>{{0, "saveiro", 2, "Saveiro Som2", "SOMSAVEIRO", "open"},
                                         {1, "amarok", 0, "Amarok Som0", "SOMAMAROK", "close"},
                                         {2, "hilux", 4, "Hilux Som4", "SOMHILUX", "open"}}) {
    SCOPED_TRACE(c.truck);
    settings.SetInt("CURRENTCAR", c.car);
    settings.SetInt(c.key, c.option == 0 ? 1 : 0);  // start from the other state of the bed
    Restart();
    rt.Advance(1);  // the start-up's message and bed move are over
    const std::vector<GameObject*>& options = c.car == 0 ? gc().saveiroSons : c.car == 1 ? gc().amarokSons : gc().hiluxSons;
    ASSERT_GE(options.size(), 4u);
    // The start-up has already played a clip on this bed, so the delay is checked by the number of
    // clips and not by an empty list.
    const size_t played = GarageBed(c.truck).played().size();
    log.TakeNew();
    gc().OptSom(c.option);
    EXPECT_EQ(log.TakeNew(), std::vector<std::string>{c.line});
    EXPECT_EQ(ShownOption(options), c.option);
    EXPECT_TRUE(Shown("installedMSG"));
    EXPECT_EQ(settings.GetInt(c.key), c.option);
    EXPECT_EQ(gc().GetSom(c.truck), c.option);
    rt.Advance(0.19);
    EXPECT_EQ(GarageBed(c.truck).played().size(), played) << "the bed moves 0.2 s later";
    // 0.19 + 0.02 = 0.21 s, just past the bed's delay.
    rt.Advance(0.02);
    EXPECT_EQ(GarageBed(c.truck).lastPlayed(), c.bed);
    rt.Advance(0.6);
    EXPECT_FALSE(Shown("installedMSG"));
  }
}

TEST_F(SoundSystem, TheStoredOptionIsShownAgainAtStartAndOnEveryTruckChange) {
  settings.SetInt("SOMAMAROK", 3);
  StartUnlocked();
  EXPECT_EQ(log.Count("Saveiro Som0"), 1);
  // No option was stored for the saveiro, so it starts with option 0.
  EXPECT_EQ(ShownOption(gc().saveiroSons), 0);
  rt.Advance(1);
  log.TakeNew();
  gc().SelectCar(1);
  // The step from the first truck re-applies twice (the nested SelectCar(0)).
  EXPECT_EQ(log.Count("Amarok Som3"), 2);
  EXPECT_EQ(ShownOption(gc().amarokSons), 3);
  EXPECT_TRUE(Shown("installedMSG"));
  rt.Advance(0.25);
  EXPECT_EQ(GarageBed("amarok").lastPlayed(), "open");
}

TEST_F(SoundSystem, TwoBedMovesWithinTheDelayBothPlayTheLaterOne) {
  StartUnlocked();
  rt.Advance(1);
  Animation& bed = GarageBed("saveiro");
  const size_t before = bed.played().size();
  gc().OptSom(2);
  rt.Advance(0.1);
  gc().OptSom(0);
  rt.Advance(0.3);
  // Option 2's move falls due at 0.2 s, but option 0 was chosen at 0.1 s. The move reads the
  // option when it plays, not when it was asked for, so both the move at 0.2 s and the one at 0.3
  // s play "close".
  EXPECT_EQ(std::vector<std::string>(bed.played().begin() + static_cast<long>(before), bed.played().end()),
            (std::vector<std::string>{"close", "close"}));
}

TEST_F(SoundSystem, AStoredOptionTheTruckDoesNotHaveFallsBackToTheEmptyBed) {
  settings.SetInt("SOMSAVEIRO", 9);
  StartUnlocked();
  EXPECT_EQ(ShownOption(gc().saveiroSons), 0);
  EXPECT_EQ(log.Count("SOMSAVEIRO 9 fora das opções de som; mostrando a opção 0"), 1);
  EXPECT_EQ(log.Count("Saveiro Som0"), 1);
  // The fallback is also saved, so the 9 is gone from the settings and the bed closes as for a
  // real option 0. On the road an option out of range is treated differently: the bed there
  // follows the raw value.
  EXPECT_EQ(settings.GetInt("SOMSAVEIRO"), 0);
  rt.Advance(0.25);
  EXPECT_EQ(GarageBed("saveiro").lastPlayed(), "close");
}

TEST_F(SoundSystem, TheMusicFlagAndThePickerPanel) {
  StartUnlocked();
  EXPECT_FALSE(gc().GetIsPlayingMusic());
  gc().SetPlayingSound();
  EXPECT_TRUE(gc().GetIsPlayingMusic());
  gc().SetPlayingSound();
  EXPECT_FALSE(gc().isPlayingSong);
}

// Closing the picker shows again what opening it hid, wherever it was opened: over the sound
// panel, over the main menu, or over the driving controls.
TEST_F(SoundSystem, ClosingTheMusicPickerGivesBackWhatOpeningItHid) {
  struct Case {
    const char* from;
    std::function<void()> open;
    std::vector<std::string> shownAfter, hiddenAfter;
  };
  // The lambdas run later, after the loop's Restart, so each one acts on the freshly started
  // scene.
  const std::vector<Case> cases = {
      {"the sound panel",
       [this] {
         Press("BTNSom");
         Press("BTNMusica");
       },
       {"painelDeSom"},
       {"canvasControles", "Canvas/mainMenu"}},
      {"the main menu", [this] { gc().OpenMusicPicker(true); }, {"Canvas/mainMenu"}, {"canvasControles"}},
      {"the driving screen",
       [this] {
         gc().IniciarJogo();
         gc().OpenMusicPicker(true);
         gc().OpenMusicPicker(true);  // twice: what the first hid still comes back
       },
       {"canvasControles"},
       {"Canvas/mainMenu"}},
  };
  StartUnlocked();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from);
    // Back to the start screen, so that the screen the case before ended on does not decide what
    // this one hides and gives back.
    Restart();
    c.open();
    EXPECT_TRUE(Shown("songChooserPanel"));
    EXPECT_FALSE(Shown("canvasControles") || Shown("Canvas/mainMenu"));
    Press("BTNFecharMusica");
    EXPECT_FALSE(Shown("songChooserPanel"));
    for (const std::string& n : c.shownAfter) EXPECT_TRUE(Shown(n)) << n;
    for (const std::string& n : c.hiddenAfter) EXPECT_FALSE(Shown(n)) << n;
  }
}

TEST_F(SoundSystem, ThePanelIsBehindSlotTwo) {
  StartGame();
  rt.Advance(0.25);
  gc().PainelSom();
  EXPECT_FALSE(Shown("painelDeSom"));
  EXPECT_EQ(gc().infoAds->text, "Para desbloquear as Caixas de Sons, assista um breve vídeo");
  // The slot is read at each call, so the same running game opens the panel on the next try.
  gc().unlock[2] = 1;
  gc().PainelSom();
  EXPECT_TRUE(Shown("painelDeSom"));
  EXPECT_EQ(Obj("cameraMenu").GetComponent<Animation>()->lastPlayed(), "mainToSound");
}

// ---- on the road --------------------------------------------------------------------------------

TEST_F(SoundSystem, TheSpawnedTruckShowsItsBoxAt2SecondsAndMovesItsBedAt2Point1) {
  struct Case {
    int option;
    const char* bed;
  };
  StartUnlocked();
  for (const Case& c : std::vector<Case>{{0, "Close"}, {3, "Open"}, {1, "Open"}}) {
    SCOPED_TRACE(c.option);
    settings.SetInt("SOMSAVEIRO", c.option);
    Restart();
    GameObject& truck = DriveOffline();
    std::vector<GameObject*> options;
    for (int i = 0; i < 5; ++i)
      options.push_back(&Part(truck, "chassi/carroceria/cacamba/sons/som" + std::to_string(i)).gameObject());
    Animation& bed = *Part(truck, "chassi/carroceria/cacamba").gameObject().GetComponent<Animation>();
    // 1.99 s is just before the box, 2.01 s lies between box and bed, and 2.11 s is past both.
    // Until the first of these moments the truck shows som0 whatever is stored.
    rt.Advance(1.99);
    EXPECT_EQ(ShownOption(options), 0);
    rt.Advance(0.02);
    EXPECT_EQ(ShownOption(options), c.option);
    EXPECT_TRUE(bed.played().empty());
    rt.Advance(0.1);
    // The whole list is compared, so the bed must have moved exactly once.
    EXPECT_EQ(bed.played(), std::vector<std::string>{c.bed});
  }
}

TEST_F(SoundSystem, AnOptionFromTheRoadOutsideTheTrucksOptionsShowsTheEmptyBed) {
  StartUnlocked();
  GameObject& truck = DriveOffline();
  rt.Advance(1);
  // Set at 1 s, after the properties have been filled from the settings and before the box is
  // chosen at 2 s. Any earlier and the stored option could replace it.
  Props(truck).optSom = 12;
  rt.Advance(1.2);
  EXPECT_TRUE(Part(truck, "chassi/carroceria/cacamba/sons/som0").gameObject().activeSelf());
  EXPECT_EQ(Part(truck, "chassi/carroceria/cacamba").gameObject().GetComponent<Animation>()->lastPlayed(), "Open")
      << "the bed follows the value itself";
}

}  // namespace
}  // namespace pg

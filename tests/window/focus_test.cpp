// The keyboard's and the pad's focus: moves by direction and in order, what it skips, where it
// goes when its widget leaves the screen, and prompts that keep it inside.
#include "frontend/ui_focus.h"

#include <gtest/gtest.h>

#include "platform/ui.h"
#include "support/game_fixture.h"

namespace pg {
namespace {

// The sound panel's shape: three buttons, two under them, two wide ones, and Voltar.
//   [0] [1] [2]
//   [3] [4]
//   [ 5  ] [ 6  ]
//   [7]
struct Grid {
  // Only the addresses of these ints matter: each one is the identity of a target, and no test
  // reads their values.
  int keys[8] = {};
  int panel = 0;
  // The targets point at this object's own keys and panel, so a copied Grid would still refer to
  // the one it was copied from.
  std::vector<FocusTarget> targets;
  Grid() {
    const float rects[8][4] = {{20, 40, 140, 90},  {170, 40, 140, 90},  {320, 40, 140, 90}, {20, 140, 140, 90},
                               {170, 140, 140, 90}, {20, 250, 210, 80}, {250, 250, 210, 80}, {20, 470, 200, 70}};
    // The targets have no object, which the moves don't need. Only number 7 is flagged as a way
    // back.
    for (int i = 0; i < 8; ++i)
      targets.push_back({&keys[i], nullptr, &panel, rects[i][0], rects[i][1], rects[i][2], rects[i][3], true, i == 7});
  }
  const void* operator[](int i) const { return &keys[i]; }
};

TEST(UiFocus, MovesToTheNearestTargetThatWay) {
  Grid g;
  struct Case {
    int from;
    FocusMove move;
    int to;  // -1: stays
  };
  // Being in line counts for more than being close: from 2 (x 320 to 460), Down passes over 4,
  // which ends at x 310, and lands on 6. From 4, centred at x 240, the centres of 5 and 6 (125 and
  // 355) are both 115 away, and the earlier one is expected.
  const Case cases[] = {
      {0, FocusMove::Right, 1}, {1, FocusMove::Right, 2}, {2, FocusMove::Right, -1}, {0, FocusMove::Down, 3},
      {1, FocusMove::Down, 4},  {3, FocusMove::Down, 5},  {4, FocusMove::Down, 5},   {2, FocusMove::Down, 6},
      {5, FocusMove::Right, 6}, {6, FocusMove::Down, 7},  {7, FocusMove::Up, 5},     {5, FocusMove::Up, 3},
      {0, FocusMove::Up, -1},   {0, FocusMove::Left, -1}, {6, FocusMove::Up, 4},
  };
  for (const Case& c : cases) {
    // A fresh UiFocus for each case, so no remembered place carries over into the next.
    UiFocus f;
    f.Set(g[c.from], g.targets);
    // Move returns whether the focus moved; when nothing lies that way it returns false and the
    // focus stays put.
    EXPECT_EQ(f.Move(c.move, g.targets), c.to >= 0) << c.from << " " << static_cast<int>(c.move);
    EXPECT_EQ(f.focused(), g[c.to >= 0 ? c.to : c.from]) << c.from << " " << static_cast<int>(c.move);
  }
}

TEST(UiFocus, GoesRoundInOrderAndSkipsWhatCannotBePressed) {
  Grid g;
  g.targets[1].enabled = false;
  UiFocus f;
  f.Refresh(g.targets);
  EXPECT_EQ(f.focused(), g[0]) << "the first target";
  f.Move(FocusMove::Next, g.targets);
  EXPECT_EQ(f.focused(), g[2]) << "1 is greyed";
  f.Move(FocusMove::Right, g.targets);
  EXPECT_EQ(f.focused(), g[2]);
  f.Set(g[7], g.targets);
  f.Move(FocusMove::Next, g.targets);
  EXPECT_EQ(f.focused(), g[0]) << "round the end";
  f.Move(FocusMove::Previous, g.targets);
  EXPECT_EQ(f.focused(), g[7]);
  // The focus stays on a target that greys out under it; a move leaves it.
  f.Set(g[3], g.targets);
  g.targets[3].enabled = false;
  f.Refresh(g.targets);
  EXPECT_EQ(f.focused(), g[3]);
  // The greyed target still serves as the starting point, so Right goes from 3 to its neighbour 4
  // and not back to the first target.
  f.Move(FocusMove::Right, g.targets);
  EXPECT_EQ(f.focused(), g[4]);
  // Nothing that can be pressed: no focus.
  for (auto& t : g.targets) t.enabled = false;
  UiFocus none;
  none.Refresh(g.targets);
  EXPECT_EQ(none.focused(), nullptr);
}

TEST(UiFocus, ComesBackToTheButtonThatOpenedAPanelAndNotToAWayBack) {
  // Each panel has its own address, which lets the focus remember a separate place for each.
  int menuKeys[3], menu = 0, panelKeys[3], panel = 0;
  std::vector<FocusTarget> mainMenu, subPanel;
  for (int i = 0; i < 3; ++i) {
    mainMenu.push_back({&menuKeys[i], nullptr, &menu, 0, 100.0f * static_cast<float>(i), 100, 80, true, false});
    subPanel.push_back({&panelKeys[i], nullptr, &panel, 500, 100.0f * static_cast<float>(i), 100, 80, true, i == 2});
  }
  UiFocus f;
  f.Refresh(mainMenu);
  f.Move(FocusMove::Down, mainMenu);  // the second menu button opens the panel
  // The focused menu button is not in this list, so the focus has to go elsewhere: to the first
  // target, as this panel has no remembered place yet.
  f.Refresh(subPanel);
  EXPECT_EQ(f.focused(), &panelKeys[0]);
  f.Move(FocusMove::Down, subPanel);
  f.Move(FocusMove::Down, subPanel);  // onto Voltar, which closes the panel
  EXPECT_EQ(f.focused(), &panelKeys[2]);
  f.Refresh(mainMenu);
  EXPECT_EQ(f.focused(), &menuKeys[1]);
  // The focus went through 0, 1 and 2 here, but 2 is the way back and is not remembered, which
  // leaves 1.
  f.Refresh(subPanel);
  EXPECT_EQ(f.focused(), &panelKeys[1]) << "where the player was in it, not its Voltar";
  // Clear also forgets the remembered places; otherwise the menu would give back its second
  // button.
  f.Clear();
  f.Refresh(mainMenu);
  EXPECT_EQ(f.focused(), &menuKeys[0]);
}

class PromptFocus : public testing::GameTest {
 protected:
  // Reads each target's object, so it suits targets made from a real layout, not the Grid's, whose
  // objects are null.
  std::vector<std::string> Names(const std::vector<FocusTarget>& targets) {
    std::vector<std::string> names;
    for (const FocusTarget& t : targets) names.push_back(t.object->name);
    return names;
  }
};

TEST_F(PromptFocus, APromptKeepsTheFocusAndTheWayBackInside) {
  StartGame();
  rt.Advance(0.5);
  auto items = LayoutUi(rt, 1280, 720);
  EXPECT_EQ(TopModal(items), nullptr);
  EXPECT_EQ(Names(FocusTargets(items)).size(), 11u)
      << "the seven menu buttons, the two to play, and the room number with its button";
  gc().PainelPintura();  // locked: the prompt over the main menu
  rt.Advance(0.1);
  // The items are a snapshot of the screen, so they are laid out again after each change before
  // being queried.
  items = LayoutUi(rt, 1280, 720);
  ASSERT_NE(TopModal(items), nullptr);
  EXPECT_EQ(TopModal(items)->object->name, "panelWatchAds");
  EXPECT_EQ(Names(FocusTargets(items)), (std::vector<std::string>{"BTNAssistir", "BTNDesistir"}));
  EXPECT_EQ(VisibleBackButton(items)->name, "BTNDesistir");
  gc().DesistirAds();

  // Set before the scene loads again, so that the sound panel opens without the ad prompt, whose
  // buttons would otherwise hold the focus.
  settings.SetInt("unlock02", 1);
  rt.LoadScene(0);
  rt.Advance(0.5);
  gc().PainelSom();
  gc().OpenMusicPicker(true);
  rt.Advance(0.1);
  items = LayoutUi(rt, 1280, 720);
  EXPECT_EQ(Names(FocusTargets(items)), (std::vector<std::string>{"BTNPlayPause", "BTNFecharMusica"}));
  EXPECT_EQ(VisibleBackButton(items)->name, "BTNFecharMusica") << "not the sound panel's Voltar under it";
}

}  // namespace
}  // namespace pg

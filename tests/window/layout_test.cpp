// The interface's layout: the reference canvas scaled to the window, children placed relative to
// their parents, hidden panels left out, and the back button Esc presses.
#include <gtest/gtest.h>

#include "frontend/imgui_layout.h"
#include "platform/ui.h"
#include "support/game_fixture.h"

namespace pg {
namespace {

TEST(FitCanvas, KeepsTheCanvasShapeAndCentresIt) {
  struct Case {
    int w, h;
    float scale, offsetX, offsetY;
  };
  for (const Case& c : {Case{1280, 720, 1, 0, 0}, Case{2560, 1440, 2, 0, 0}, Case{640, 360, 0.5f, 0, 0},
                        Case{1920, 720, 1, 320, 0}, Case{1280, 1024, 1, 0, 152}, Case{0, 0, 1.0f / 1280, 0, 0.5f - 720.0f / 1280 / 2}}) {
    const CanvasFit f = FitCanvas(c.w, c.h);
    EXPECT_FLOAT_EQ(f.scale, c.scale) << c.w << "x" << c.h;
    EXPECT_FLOAT_EQ(f.offsetX, c.offsetX) << c.w << "x" << c.h;
    EXPECT_NEAR(f.offsetY, c.offsetY, 1e-4) << c.w << "x" << c.h;
  }
}

class LayoutTest : public testing::GameTest {
 protected:
  const UiItem* Item(const std::vector<UiItem>& items, const std::string& name) {
    for (const UiItem& i : items)
      if (i.object->name == name) return &i;
    return nullptr;
  }
};

TEST_F(LayoutTest, PlacesChildrenInsideTheirParentsScaledToTheWindow) {
  StartGame();
  const auto items = LayoutUi(rt, 2560, 1440);
  // mainMenu sits at (20, 90) on the canvas; its first button at (0, 0) inside it, 260 × 72.
  const UiItem* b = Item(items, "BTNPintura");
  ASSERT_NE(b, nullptr);
  EXPECT_FLOAT_EQ(b->x, 40);
  EXPECT_FLOAT_EQ(b->y, 180);
  EXPECT_FLOAT_EQ(b->w, 520);
  EXPECT_FLOAT_EQ(b->h, 144);
  EXPECT_EQ(b->depth, 2);
  // A gauge's unit label is placed inside the gauge, in a wide window with side margins.
  gc().IniciarJogo();
  rt.Advance(0.1);
  const auto wide = LayoutUi(rt, 1920, 720);
  const UiItem* unit = Item(wide, "velocimentroUnidade");
  ASSERT_NE(unit, nullptr);
  EXPECT_FLOAT_EQ(unit->x, 320 + 1100);
  EXPECT_FLOAT_EQ(unit->y, 70 + 50);
}

TEST_F(LayoutTest, ShowsOnlyWhatIsActiveAndDrawsLaterObjectsOnTop) {
  settings.SetInt("unlock03", 1);
  StartGame();
  auto items = LayoutUi(rt, 1280, 720);
  EXPECT_EQ(Item(items, "painelPintura"), nullptr);
  EXPECT_EQ(Item(items, "BTNVoltarPintura"), nullptr);
  EXPECT_NE(Item(items, "BTNPintura"), nullptr);
  EXPECT_EQ(VisibleBackButton(items), nullptr);

  gc().PainelPintura();
  rt.Advance(0.1);
  items = LayoutUi(rt, 1280, 720);
  ASSERT_NE(Item(items, "BTNVoltarPintura"), nullptr);
  // Parents come before their children, so children are drawn over them.
  EXPECT_LT(Item(items, "painelPintura"), Item(items, "BTNVoltarPintura"));
  GameObject* back = VisibleBackButton(items);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->name, "BTNVoltarPintura");
  ASSERT_TRUE(back->GetComponent<Button>()->Press());
  rt.Advance(0.1);
  EXPECT_FALSE(Shown("painelPintura"));
  EXPECT_EQ(VisibleBackButton(LayoutUi(rt, 1280, 720)), nullptr);
}

TEST_F(LayoutTest, NameTagsAreWorldTextsNotCanvasItems) {
  StartGame();
  GameObject* truck = rt.Instantiate("amarok", {5, 0, 40}, {});
  ASSERT_NE(truck, nullptr);
  Transform* tag = truck->transform().Find("playerName");
  ASSERT_NE(tag, nullptr);
  tag->gameObject().GetComponent<Text>()->text = "Ana";
  rt.Advance(0.1);
  const auto world = WorldTexts(rt);
  ASSERT_EQ(world.size(), 1u);
  EXPECT_EQ(world[0], &tag->gameObject());
  const auto items = LayoutUi(rt, 1280, 720);
  EXPECT_EQ(Item(items, "playerName"), nullptr);
  EXPECT_NE(Item(items, "statusInfo"), nullptr);
}

}  // namespace
}  // namespace pg

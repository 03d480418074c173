// Refuelling at the gas station and the driving gauges.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/collider.h"
#include "platform/follow_camera.h"
#include "platform/network_view.h"
#include "platform/ui.h"
#include "platform/vehicle.h"
#include "support/game_fixture.h"

namespace pg {
namespace {

// Each test starts with a drive under way. The truck exists only after IniciarJogo, so the drive
// pointer is fetched last, and the tests then set fuel and speed on it directly.
class Refuelling : public testing::GameTest {
 protected:
  DriveController* drive = nullptr;
  void SetUp() override {
    StartGame();
    rt.Advance(0.3);
    gc().IniciarJogo();
    rt.Advance(0.1);
    drive = gc().myCar->GetComponent<DriveController>();
  }
  // Reads the first Text found on the named object or below it; the name must have one, as the
  // result is used unchecked.
  std::string Gauge(const char* name) { return Obj(name).GetComponentInChildren<Text>()->text; }
};

TEST_F(Refuelling, ThePanelSwapsWithTheDrivingControls) {
  gc().AbastecerCarro();
  EXPECT_TRUE(Shown("panelAbastecimento"));
  EXPECT_FALSE(Shown("canvasControles"));
  gc().DesistirAbastecimento();
  EXPECT_FALSE(Shown("panelAbastecimento"));
  EXPECT_TRUE(Shown("canvasControles"));
  // Opened again because giving up has already closed it: confirming must bring the controls back
  // too.
  gc().AbastecerCarro();
  gc().PrepararAbastecimento();
  EXPECT_FALSE(Shown("panelAbastecimento"));
  EXPECT_TRUE(Shown("canvasControles"));
}

TEST_F(Refuelling, TheCountdownRunsOneStepPerMissingLitreAndFillsTheTank) {
  drive->fuelCapacity = 62.0f;
  // 62 - 24.9 leaves 37.1 litres missing, rounded up to 38 steps. 38 whole litres would end at
  // 62.9, so the exact 62 checked at the end proves the cap.
  drive->fuel = 24.9f;
  gc().PrepararAbastecimento();
  EXPECT_EQ(log.Count("38"), 1);
  EXPECT_EQ(gc().gasToComplete, 37) << "the first step runs at once";
  EXPECT_TRUE(Shown("gasImputIndicator"));
  // Starts at 1 for the 37 already on show. The loop adds 36 down to 1, and the change to 0 hides
  // the indicator and is not counted: 37 in all.
  int shownSteps = 1;
  int last = gc().gasToComplete;
  // Single frames, so that no change of the count is skipped. At 0.2 s a step the remaining 37
  // take about 7.4 s, within the 10 s.
  for (int frame = 0; frame < 60 * 10; ++frame) {
    rt.Advance(1.0 / 60);
    if (gc().gasToComplete != last) {
      last = gc().gasToComplete;
      if (Shown("gasImputIndicator")) ++shownSteps;
    }
  }
  EXPECT_EQ(gc().gasToComplete, 0);
  EXPECT_EQ(shownSteps, 37);
  EXPECT_FALSE(Shown("gasImputIndicator"));
  EXPECT_EQ(drive->fuel, 62.0f) << "one litre a step, never above the tank";
  EXPECT_FALSE(gc().IsInvoking("Abastecendo"));
}

TEST_F(Refuelling, AFullTankStillRunsOneStep) {
  drive->fuelCapacity = 62.0f;
  // Slightly overfull: -0.4 missing rounds up to 0, yet the first step still runs before the
  // countdown ends.
  drive->fuel = 62.4f;
  gc().PrepararAbastecimento();
  EXPECT_EQ(log.Count("0"), 1);
  EXPECT_EQ(drive->fuelInput, 1.0f);
  EXPECT_FALSE(Shown("gasImputIndicator"));
  EXPECT_FALSE(gc().IsInvoking("Abastecendo"));
}

TEST_F(Refuelling, ASecondConfirmRunsASecondChainOnTheSameCount) {
  drive->fuel = 42;  // 20 missing
  gc().PrepararAbastecimento();
  rt.Advance(1.0);
  // Five steps have run by now, at 0 to 0.8 s, so 20 - 5 = 15 are missing; this call's own first
  // step leaves 14.
  gc().PrepararAbastecimento();  // the fuel now missing: 15
  EXPECT_EQ(gc().gasToComplete, 14);
  rt.Advance(0.2);
  EXPECT_EQ(gc().gasToComplete, 12) << "both chains count down the same number";
  rt.Advance(3);
  // Not exactly 0: with two chains on one count, one may still take a step after the other reaches
  // zero.
  EXPECT_LT(gc().gasToComplete, 1);
  EXPECT_FALSE(Shown("gasImputIndicator"));
  EXPECT_FALSE(gc().IsInvoking("Abastecendo"));
}

TEST_F(Refuelling, OnlyATruckTaggedCarOpensThePanel) {
  GameObject& crate = rt.CreateObject("caixa");
  crate.AddComponent<BoxCollider>(Vec3{}, Vec3{1, 1, 1}, false);
  crate.transform().localPosition = Obj("PostoDeGasolina").transform().position() + Vec3{0, 1, 0};
  rt.Advance(0.1);
  EXPECT_FALSE(Shown("panelAbastecimento"));
  // The counterpart to the crate: the same spot does react to the truck, so the closed panel above
  // means something.
  gc().myCar->transform().SetPosition(Obj("PostoDeGasolina").transform().position());
  rt.Advance(0.05);
  EXPECT_TRUE(Shown("panelAbastecimento"));
  EXPECT_FALSE(Shown("canvasControles"));
}

// Online, other players' trucks drive through the same station: only the player's own truck
// opens her refuelling panel.
TEST_F(Refuelling, AnotherPlayersTruckPassesThroughTheStation) {
  GameObject* theirs = rt.Instantiate("amarok", {0, 0, -200}, {});
  // Marked as another player's while still far from the station, before the move there could set
  // anything off.
  theirs->GetComponent<NetworkView>()->isMine = false;
  theirs->GetComponent<DriveController>()->simulate = false;
  rt.Advance(0.1);
  const Vec3 station = Obj("PostoDeGasolina").transform().position();
  theirs->transform().SetPosition(station);
  rt.Advance(0.1);
  EXPECT_FALSE(Shown("panelAbastecimento"));
  EXPECT_TRUE(Shown("canvasControles"));
  // Their truck is still standing there, so the panel must open for the player's own even with
  // both present.
  gc().myCar->transform().SetPosition(station + Vec3{0, 0, 1});
  rt.Advance(0.05);
  EXPECT_TRUE(Shown("panelAbastecimento"));
  EXPECT_FALSE(Shown("canvasControles"));
}

TEST_F(Refuelling, GaugesShowWholeNumbersOfTheDriveController) {
  struct Case {
    float value;
    const char* shown;
  };
  // 0.5 and 2.5 pin halves rounding up; rounding to even would show 0 and 2.
  for (const Case& c : {Case{87.6f, "88"}, Case{87.4f, "87"}, Case{0.5f, "1"}, Case{2.5f, "3"}, Case{0, "0"}}) {
    drive->simulate = false;  // hold the values still: nothing drives this truck
    drive->speed = c.value;
    drive->nitroAmount = c.value;
    rt.Advance(0.02);
    EXPECT_EQ(Gauge("velocimentro"), c.shown) << c.value;
    EXPECT_EQ(Gauge("nitro"), c.shown) << c.value;
  }
  drive->turboBoost = 9;
  rt.Advance(0.02);
  EXPECT_EQ(Gauge("turbo"), "30");
  // NaN fails every ordered comparison, so a plain range check can let it through to the text.
  drive->fuel = std::nanf("");
  rt.Advance(0.02);
  EXPECT_EQ(Gauge("gasolina"), "0") << "a broken value never reaches the screen";
  EXPECT_EQ(VehiclePackage::Of(rt).camera->target, drive);
}

TEST(GaugesBeforeADrive, AreNotTouched) {
  // Declared before the runtime that uses it, so it is destroyed after it.
  MemorySettings settings;
  Runtime rt(settings);
  rt.SetSceneBuilder(BuildScene);
  rt.LoadFirstScene();
  Text* speed = rt.FindAny("velocimentro")->GetComponent<Text>();
  // A marker no gauge would write: even a gauge showing 0 would replace it.
  speed->text = "untouched";
  rt.Advance(1);
  EXPECT_EQ(speed->text, "untouched");
  FollowCamera* cam = VehiclePackage::Of(rt).camera;
  EXPECT_TRUE(cam == nullptr || cam->target == nullptr);
}

}  // namespace
}  // namespace pg

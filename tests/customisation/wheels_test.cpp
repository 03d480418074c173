// Wheels and rim size: the garage's model and rim buttons, the restore, and the road's applier.
#include <gtest/gtest.h>

#include "core/cam_control.h"
#include "platform/animation.h"
#include "platform/ui.h"
#include "support/truck_fixture.h"

namespace pg {
namespace {

using testing::GarageTest;

// Checks that a wheel model or rim size picked in the garage shows on the truck, is stored, comes
// back after a restart and reaches the truck that is spawned for driving. The garage tests put the
// garage in a known state, press a button method, then compare the truck's parts, the buttons, the
// log and the settings. The road tests fill settings or properties first, drive off and step the
// clock past the moment the wheels are applied. One table of scale factors per truck supplies the
// expected rim scales in the tests that loop over the trucks.
struct TruckRims {
  int index;           // in the dealership
  const char* key;
  float restoreWidth;  // x of the rims after a restore
  float k;             // height and depth per unit of rim size, and the width after a size change
  float roadFactor;    // what the properties of a spawned truck carry per unit of rim size
};
const std::vector<TruckRims> kTrucks = {
    {0, "saveiro", 89, 95, 89}, {1, "amarok", 100, 110, 110}, {2, "hilux", 100, 105, 105}};

class Wheels : public GarageTest {
 protected:
  // Points at the garage's own lists, so each call sees the current active flags.
  std::vector<std::vector<GameObject*>*> SaveiroWheels() {
    return {&gc().rodasSaveiroFR, &gc().rodasSaveiroFL, &gc().rodasSaveiroRR, &gc().rodasSaveiroRL};
  }
  // The one model shown at every position, or -1 when the positions disagree or show none/several.
  static int ShownModel(const std::vector<std::vector<GameObject*>*>& positions) {
    // -2 means no position has been read yet. It must differ from -1, or a first position showing
    // nothing would be overwritten by the next one instead of counting as a disagreement.
    int shown = -2;
    for (auto* models : positions) {
      int here = -1;
      for (size_t i = 0; i < models->size(); ++i)
        if ((*models)[i]->activeSelf()) here = here == -1 ? static_cast<int>(i) : -1;
      if (shown == -2) shown = here;
      else if (shown != here) return -1;
    }
    return shown;
  }
  std::vector<Vec3> RimScales(const std::vector<Transform*>& rims) {
    std::vector<Vec3> out;
    for (Transform* t : rims) out.push_back(t->localScale);
    return out;
  }
};

TEST_F(Wheels, AFreshInstallShowsModelZeroAndEachTrucksRestRims) {
  StartUnlocked();
  for (const TruckRims& t : kTrucks) {
    SCOPED_TRACE(t.key);
    // The choice of truck has to be stored before Restart, which is what makes the garage load it.
    settings.SetInt("CURRENTCAR", t.index);
    Restart();
    ASSERT_EQ(gc().carModel, t.key);
    const auto& rims = t.index == 0 ? gc().arosSaveiro : t.index == 1 ? gc().arosAmarok : gc().arosHilux;
    ASSERT_EQ(rims.size(), 4u);
    for (const Vec3& s : RimScales(rims)) EXPECT_EQ(s, (Vec3{t.restoreWidth, t.k, t.k}));
  }
  // The hilux is the current truck by now, so this also shows the saveiro's wheels resting at
  // model 0 while another truck is selected.
  EXPECT_EQ(ShownModel(SaveiroWheels()), 0);
  for (auto* models : SaveiroWheels()) EXPECT_EQ(models->size(), 6u);
}

// A press that reaches an end leaves its button enabled; the next press, which cannot move, greys
// it. From 4, plus gives 5 with plus still enabled, and plus again stays at 5 and disables it.
TEST_F(Wheels, TheModelButtonsGreyOutOnePressLate) {
  struct Case {
    int from, d, to;
    bool minus, plus;  // interactable after the press
  };
  StartUnlocked();
  for (const Case& c : std::vector<Case>{
           {4, +1, 5, true, true},
           {5, +1, 5, true, false},
           {5, -1, 4, true, true},
           {0, -1, 0, false, true},
           {0, +1, 1, true, true},
           {2, -1, 1, true, true},
       }) {
    SCOPED_TRACE(std::to_string(c.from) + (c.d > 0 ? " plus" : " minus"));
    gc().indexRodaSaveiro = c.from;
    gc().SetWheel();
    // Drops what the setup logged, so that the later check sees the press alone.
    log.TakeNew();
    const int writes = settings.writes();
    gc().SelectWheel(c.d);
    EXPECT_EQ(gc().indexRodaSaveiro, c.to);
    EXPECT_EQ(ShownModel(SaveiroWheels()), c.to);
    EXPECT_EQ(gc().BTNMenosRodas->interactable, c.minus);
    EXPECT_EQ(gc().BTNMaisRodas->interactable, c.plus);
    // The press logs the index before and after, even when both are the same, as in 5 and 5.
    EXPECT_EQ(log.TakeNew(), (std::vector<std::string>{std::to_string(c.from), std::to_string(c.to)}));
    EXPECT_EQ(settings.GetInt("RODAMODELSAVEIRO"), c.to);
    EXPECT_EQ(settings.writes(), writes + 1) << "the key is written even when nothing changed";
  }
}

// A size of 1.15 passes the check and steps by 0.1 to 1.25, beyond the 1.2 at which plus is
// refused. A start of 0.9 is refused by minus and set to 1.
TEST_F(Wheels, TheRimButtonsCheckTheRangeBeforeTheStepOnly) {
  struct Case {
    float from, d;
    float to;
    bool rescaled;     // the rims take k·to (and width k); otherwise they keep the restore scale
    bool minus, plus;  // interactable after the press
    bool logged;
  };
  StartUnlocked();
  // The row order matters, because button states carry over: plus at 1.2 greys the button, and the
  // two rows after it expect it still grey. The sizes are written as sums so that they round like
  // the float step and can be compared exactly.
  for (const Case& c : std::vector<Case>{
           {1.0f, +0.05f, 1.0f + 0.05f, true, false, true, false},
           {1.0f, -0.05f, 1.0f, false, false, true, false},
           {0.9f, -0.05f, 1.0f, false, false, true, false},
           {1.1f, +0.05f, 1.1f + 0.05f, true, true, true, true},
           {1.15f, +0.1f, 1.15f + 0.1f, true, true, true, true},
           {1.2f, +0.05f, 1.2f, false, true, false, false},
           {1.2f, -0.05f, 1.2f - 0.05f, true, true, false, false},  // plus stays greyed
           {1.3f, -0.05f, 1.3f - 0.05f, true, true, false, false},
       }) {
    SCOPED_TRACE(std::to_string(c.from) + " by " + std::to_string(c.d));
    gc().sizeWheelSaveiro = c.from;
    gc().SetWheel();
    log.TakeNew();
    gc().SelectWheelSize(c.d);
    EXPECT_EQ(gc().sizeWheelSaveiro, c.to);
    EXPECT_EQ(settings.GetFloat("AROSAVEIRO"), c.to);
    // From 1.1 to 1.15 the rims become 95 by 109.25 by 109.25. After the refused press from 0.9
    // they stay at 89 by 85.5 by 85.5, although the stored size is already 1.
    const Vec3 expected = c.rescaled ? Vec3{95, 95 * c.to, 95 * c.to} : Vec3{89, 95 * c.from, 95 * c.from};
    for (const Vec3& s : RimScales(gc().arosSaveiro)) EXPECT_EQ(s, expected);
    EXPECT_EQ(gc().BTNDiminuirAro->interactable, c.minus);
    EXPECT_EQ(gc().BTNAumentarAro->interactable, c.plus);
    // Only the steps that start strictly between 1 and 1.2 log the new size.
    EXPECT_EQ(log.TakeNew(), c.logged ? std::vector<std::string>{Str(c.to)} : std::vector<std::string>{});
  }
}

TEST_F(Wheels, ASizeChangeWidensTheRimsUntilTheNextRestore) {
  StartUnlocked();
  for (const TruckRims& t : kTrucks) {
    SCOPED_TRACE(t.key);
    settings.SetInt("CURRENTCAR", t.index);
    Restart();
    gc().SelectWheelSize(0.05f);
    const auto& rims = t.index == 0 ? gc().arosSaveiro : t.index == 1 ? gc().arosAmarok : gc().arosHilux;
    const float s = 1.0f + 0.05f;
    for (const Vec3& v : RimScales(rims)) EXPECT_EQ(v, (Vec3{t.k, t.k * s, t.k * s}));
    // The restore changes the width alone: the saveiro goes from 95 back to 89 and keeps its
    // height and depth of 99.75.
    gc().SetWheel();
    for (const Vec3& v : RimScales(rims)) EXPECT_EQ(v, (Vec3{t.restoreWidth, t.k * s, t.k * s}));
  }
}

TEST_F(Wheels, AStoredModelTheTruckDoesNotHaveShowsModelZero) {
  settings.SetInt("RODAMODELSAVEIRO", 9);
  StartUnlocked();
  EXPECT_EQ(ShownModel(SaveiroWheels()), 0);
  EXPECT_EQ(gc().GetWheel("saveiro"), 0);
  EXPECT_EQ(log.Count("RODAMODELSAVEIRO 9 fora dos modelos de roda; mostrando o modelo 0"), 1);
  // Minus starts from the fallback 0 and stays there, so 0 replaces the stored 9; a step from the
  // stored value would have given 8.
  gc().SelectWheel(-1);
  EXPECT_EQ(settings.GetInt("RODAMODELSAVEIRO"), 0) << "an index outside 0..5 is never written";
}

TEST_F(Wheels, ThePanelIsBehindSlotFourAndLeavesTheButtonsAlone) {
  StartGame();
  rt.Advance(0.25);
  gc().PainelRodas();
  EXPECT_FALSE(Shown("painelRodas"));
  EXPECT_EQ(gc().infoAds->text, "Para liberar as Rodas, assista um breve vídeo");
  gc().unlock[4] = 1;
  // Disabled by hand, so that a panel that refreshed its buttons on opening would be noticed.
  gc().BTNMaisRodas->interactable = false;
  gc().PainelRodas();
  EXPECT_TRUE(Shown("painelRodas"));
  EXPECT_FALSE(gc().BTNMaisRodas->interactable);
  EXPECT_EQ(Obj("cameraMenu").GetComponent<Animation>()->lastPlayed(), "mainToWheel");
}

// ---- on the road --------------------------------------------------------------------------------

TEST_F(Wheels, TheSpawnedTruckShowsTheModelAndRimScale2SecondsAfterItStarts) {
  for (const TruckRims& t : kTrucks) {
    // All three trucks get their values before the start, under keys that end in the truck's name
    // in capitals.
    settings.SetInt(std::string("RODAMODEL") + (t.index == 0 ? "SAVEIRO" : t.index == 1 ? "AMAROK" : "HILUX"), 3);
    settings.SetFloat(std::string("ARO") + (t.index == 0 ? "SAVEIRO" : t.index == 1 ? "AMAROK" : "HILUX"), 1.1f);
  }
  StartUnlocked();
  for (const TruckRims& t : kTrucks) {
    SCOPED_TRACE(t.key);
    settings.SetInt("CURRENTCAR", t.index);
    Restart();
    GameObject& truck = DriveOffline();
    auto models = [&](const char* pos) {
      std::vector<GameObject*> out;
      for (int m = 0; m < 6; ++m)
        out.push_back(&Part(truck, std::string("roda") + pos + "/aro" + pos + "/roda" + std::to_string(m)).gameObject());
      return out;
    };
    std::vector<GameObject*> fr = models("FR"), fl = models("FL"), rr = models("RR"), rl = models("RL");
    // The two advances bracket the 2 seconds: model 0 still shows at 1.9, and model 3 shows at
    // 2.1.
    rt.Advance(1.9);
    EXPECT_EQ(ShownModel({&fr, &fl, &rr, &rl}), 0);
    rt.Advance(0.2);
    EXPECT_EQ(ShownModel({&fr, &fl, &rr, &rl}), 3);
    // Gives 97.9 for the saveiro, 121 for the amarok and 115.5 for the hilux; the width is 100 for
    // all three.
    const float w = 1.1f * t.roadFactor;
    for (auto* list : {&fr, &fl, &rr, &rl}) EXPECT_EQ((*list)[3]->transform().localScale, (Vec3{100, w, w}));
  }
}

TEST_F(Wheels, AModelFromTheRoadOutsideTheTrucksModelsShowsModelZero) {
  StartUnlocked();
  GameObject& truck = DriveOffline();
  rt.Advance(1);
  // Set 1 second in, before the wheels are applied at 2 seconds; the next advance ends at 2.1,
  // just after that.
  Props(truck).wheelOption = 42;
  rt.Advance(1.1);
  EXPECT_TRUE(Part(truck, "rodaFR/aroFR/roda0").gameObject().activeSelf());
  EXPECT_EQ(log.Count("SetWheels: modelo 42 fora dos modelos de roda; mostrando o modelo 0"), 1);
}

}  // namespace
}  // namespace pg

// Paint: restoring the saved colours into the garage's materials, the colour pickers that paint and
// save them, the paint panel's screens, and the paint applier of a truck on the road.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "customisation/color_picker_tester.h"
#include "customisation/set_material.h"
#include "online/network_materials.h"
#include "platform/ui.h"
#include "support/truck_fixture.h"

namespace pg {
namespace {

using testing::GarageTest;

// Follows paint between the saved float keys, the garage's shared materials and the trucks that
// wear them. SetColorStart turns the selected truck's keys into material colours, putting stock
// colours where nothing was saved, and a picker goes the other way, painting its material and
// writing the keys. Keys join the truck's name in capitals, the part and the channel, as in
// SAVEIRO_BODY_R; of the parts, the windows alone save an alpha. A networked truck instead takes a
// material set by its id, coloured from its own properties 2 s after it spawns.
constexpr Color kRed{1, 0, 0, 1}, kWhite{1, 1, 1, 1}, kTranslucentWhite{1, 1, 1, 0.2f};

class Paint : public GarageTest {
 protected:
  // Opens a colour sub-panel (1 body, 2 wheels, 3 windows) and lets its binding set up.
  ColorPicker& OpenPicker(int opt) {
    gc().PainelPintura();
    gc().OptPintura(opt);
    rt.Advance(1.0 / 60);
    // Index 0 is a filler so that `opt` indexes the names directly, which limits this helper to 1,
    // 2 and 3. The panel must be unlocked as well, so callers start with StartUnlocked.
    const char* names[] = {"", "pinturaLatariaPicker", "pinturaRodasPicker", "pinturaPCPicker"};
    return *Obj(names[opt]).GetComponent<ColorPicker>();
  }
  // Writes the settings directly, so the materials keep their old colours until the next restore.
  // Pass `alpha` for the windows only, as the other two parts have no _A key.
  void StoreColor(const std::string& prefix, Color c, bool alpha) {
    settings.SetFloat(prefix + "_R", c.r);
    settings.SetFloat(prefix + "_G", c.g);
    settings.SetFloat(prefix + "_B", c.b);
    if (alpha) settings.SetFloat(prefix + "_A", c.a);
  }
};

TEST_F(Paint, TheRestoreGivesStockColoursOnlyToPartsWhoseChannelsAreAllZero) {
  StartGame();
  rt.Advance(0.25);
  EXPECT_EQ(log.Count("aplicando cores ao : saveiro"), 1) << "the start-up restore";
  struct Case {
    const char* what;
    Color body, wheels, windows;                // stored (body and wheels without alpha)
    Color showBody, showWheels, showWindows;    // shown after the restore
  };
  // Body and wheels count as unpainted when R, G and B are all 0; the windows need a zero alpha
  // too. So windows at {0, 0, 0, 0.6} stay black, while {0, 0, 0, 0} becomes white at 0.2. A
  // painted body or wheel is shown with alpha 1, as {0, 0.5, 0} gives {0, 0.5, 0, 1}, but windows
  // keep their stored alpha even when it is 0.
  for (const Case& c : std::vector<Case>{
           {"fresh install", {}, {}, {}, kRed, kWhite, kTranslucentWhite},
           {"black picks", {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, kRed, kWhite, kTranslucentWhite},
           {"black windows with alpha", {}, {}, {0, 0, 0, 0.6f}, kRed, kWhite, {0, 0, 0, 0.6f}},
           {"one zero channel is a colour", {0, 0.5f, 0, 0}, {0.2f, 0, 0, 0}, {0, 0, 0.4f, 0},
            {0, 0.5f, 0, 1}, {0.2f, 0, 0, 1}, {0, 0, 0.4f, 0}},
           {"saved colours", {0.1f, 0.2f, 0.3f, 0}, {0.4f, 0.5f, 0.6f, 0}, {0.7f, 0.8f, 0.9f, 0.5f},
            {0.1f, 0.2f, 0.3f, 1}, {0.4f, 0.5f, 0.6f, 1}, {0.7f, 0.8f, 0.9f, 0.5f}},
       }) {
    SCOPED_TRACE(c.what);
    // Each row writes every channel, zeros included, so no colour of the row before is left in the
    // settings.
    StoreColor("SAVEIRO_BODY", c.body, false);
    StoreColor("SAVEIRO_RODAS", c.wheels, false);
    StoreColor("SAVEIRO_VIDROS", c.windows, true);
    gc().SetColorStart();
    EXPECT_EQ(Mat("BASE-local").color, c.showBody);
    EXPECT_EQ(Mat("Rodao-local").color, c.showWheels);
    EXPECT_EQ(Mat("VIDROS-local").color, c.showWindows);
    EXPECT_EQ(gc().chassiMaterialCars, &Mat("BASE-local"));
  }
}

TEST_F(Paint, EachPickerPaintsItsMaterialAtOnceAndSavesItForTheSelectedTruck) {
  struct Case {
    int opt;
    const char* material;
    const char* prefix;
    bool savesAlpha;
    const char* savedLine;
    Color restored;  // after the next restore
  };
  // Four different values, so that two swapped channels would show. The alpha differs from 1 to
  // tell the painted colour from the restored one.
  const Color pick{0.25f, 0.5f, 0.75f, 0.4f};
  StartUnlocked();
  gc().SelectCar(1);
  ASSERT_EQ(gc().carModel, "amarok");
  for (const Case& c : std::vector<Case>{
           {1, "BASE-local", "AMAROK_BODY", false, "SALVOU BODY AMAROK", {0.25f, 0.5f, 0.75f, 1}},
           {2, "Rodao-local", "AMAROK_RODAS", false, "SALVOU RODAS", {0.25f, 0.5f, 0.75f, 1}},
           {3, "VIDROS-local", "AMAROK_VIDROS", true, "SALVOU VIDROS", pick},
       }) {
    SCOPED_TRACE(c.material);
    ColorPicker& picker = OpenPicker(c.opt);
    // Drops the lines logged while the sub-panel opened, leaving the pick's own for the comparison
    // below.
    log.TakeNew();
    picker.Pick(pick);
    EXPECT_EQ(Mat(c.material).color, pick) << "the alpha shows while painting";
    EXPECT_EQ(log.TakeNew(), (std::vector<std::string>{"Salvando", c.savedLine}));
    EXPECT_EQ(settings.GetFloat(std::string(c.prefix) + "_R"), 0.25f);
    EXPECT_EQ(settings.GetFloat(std::string(c.prefix) + "_G"), 0.5f);
    EXPECT_EQ(settings.GetFloat(std::string(c.prefix) + "_B"), 0.75f);
    // Without an _A key the 0.4 seen while painting is lost, and the restore below shows body and
    // wheels at alpha 1; the windows come back at 0.4.
    EXPECT_EQ(Stored(std::string(c.prefix) + "_A"), c.savesAlpha);
    EXPECT_EQ(settings.GetFloat("SAVEIRO_BODY_R"), 0.0f) << "only the selected truck's keys";
    gc().SetColorStart();
    EXPECT_EQ(Mat(c.material).color, c.restored);
  }
}

TEST_F(Paint, OpeningASubPanelKeepsTheSavedPaintAndSavesNothing) {
  settings.SetFloat("SAVEIRO_BODY_R", 0.3f);
  settings.SetFloat("SAVEIRO_VIDROS_A", 0.7f);
  StartUnlocked();
  // Counted after the start, so writes made by the start-up itself do not matter.
  const int writes = settings.writes();
  for (int opt : {1, 2, 3}) {
    log.TakeNew();
    OpenPicker(opt);
    EXPECT_TRUE(log.TakeNew().empty()) << "the picker reports no change of its own at start";
  }
  // Only R was stored and the unset channels read as 0. One channel above 0 is enough to count as
  // saved, so the body is dark red rather than the stock red; in the same way the alpha alone
  // keeps the windows black.
  EXPECT_EQ(Mat("BASE-local").color, (Color{0.3f, 0, 0, 1}));
  EXPECT_EQ(Mat("Rodao-local").color, kWhite);
  EXPECT_EQ(Mat("VIDROS-local").color, (Color{0, 0, 0, 0.7f}));
  EXPECT_EQ(settings.writes(), writes);
  auto* binding = Obj("pinturaLataria").GetComponent<ColorPickerTester>();
  ASSERT_NE(binding, nullptr);
  EXPECT_EQ(binding->parttype, "BODY");
  EXPECT_EQ(binding->mat, &Mat("BASE-local"));
  EXPECT_EQ(binding->colorR, 0.3f);
  EXPECT_EQ(Obj("pinturaPC").GetComponent<ColorPickerTester>()->parttype, "VIDROS");
  EXPECT_EQ(Obj("pinturaRodas").GetComponent<ColorPickerTester>()->parttype, "RODAS");
}

TEST_F(Paint, EachPickerOpensOnTheColourTheTruckShows) {
  settings.SetFloat("SAVEIRO_BODY_R", 0.1f);
  settings.SetFloat("SAVEIRO_BODY_G", 0.45f);
  settings.SetFloat("SAVEIRO_BODY_B", 0.95f);
  settings.SetFloat("AMAROK_RODAS_G", 0.5f);
  StartUnlocked();
  EXPECT_EQ(OpenPicker(1).color, (Color{0.1f, 0.45f, 0.95f, 1}));
  EXPECT_EQ(OpenPicker(2).color, kWhite) << "never painted: the stock colour the truck shows";
  EXPECT_EQ(OpenPicker(3).color, kTranslucentWhite) << "with the windows' alpha";
  // Another truck, and a colour picked since: each opening starts on what the truck shows then.
  gc().SelectCar(1);
  // The amarok has no body keys, so its picker starts on the stock red, not on the saveiro's
  // colour. Its wheels have only G stored, which gives {0, 0.5, 0, 1}.
  EXPECT_EQ(OpenPicker(1).color, kRed);
  EXPECT_EQ(OpenPicker(2).color, (Color{0, 0.5f, 0, 1}));
  OpenPicker(3).Pick({0.2f, 0.2f, 0.2f, 0.5f});
  // Goes back to the paint panel, which hides the windows' sub-panel, so the next call really
  // opens it again.
  gc().OptPintura(4);
  EXPECT_EQ(OpenPicker(3).color, (Color{0.2f, 0.2f, 0.2f, 0.5f}));
}

TEST_F(Paint, WithAnUnknownTruckOnlyTheLogLinesRemain) {
  StartUnlocked();
  ColorPicker& body = OpenPicker(1);
  ColorPicker& windows = OpenPicker(3);
  ColorPicker& wheels = OpenPicker(2);
  // The pickers are fetched while the truck is still known; only the name that decides the keys
  // changes afterwards.
  gc().carModel = "fusca";
  log.TakeNew();
  const int writes = settings.writes();
  body.Pick({0.5f, 0.5f, 0.5f, 1});
  windows.Pick({0.5f, 0.5f, 0.5f, 1});
  wheels.Pick({0.5f, 0.5f, 0.5f, 1});
  // In the order of the picks: the body's "SALVOU" line names the truck, so an unknown one gets
  // just "Salvando". The windows and wheels lines name no truck and are logged even though no key
  // is written.
  EXPECT_EQ(log.TakeNew(), (std::vector<std::string>{"Salvando", "Salvando", "SALVOU VIDROS", "Salvando", "SALVOU RODAS"}));
  EXPECT_EQ(settings.writes(), writes);
  EXPECT_EQ(Mat("Rodao-local").color, (Color{0.5f, 0.5f, 0.5f, 1})) << "the garage truck still shows the pick";
}

TEST_F(Paint, OptPinturaSwitchesBetweenThePanelAndItsSubPanels) {
  const std::vector<std::string> all = {"Canvas/mainMenu", "Canvas/menuGameStart", "painelPintura", "pinturaLataria",
                                        "pinturaRodas", "pinturaPC", "painelCarros", "painelSuspensao",
                                        "painelRodas", "painelDeSom"};
  StartUnlocked();
  struct Case {
    int opt;
    std::vector<std::string> shown, hidden;
  };
  for (const Case& c : std::vector<Case>{
           {0, {"Canvas/mainMenu", "Canvas/menuGameStart"},
            {"painelPintura", "pinturaLataria", "pinturaRodas", "pinturaPC", "painelCarros", "painelSuspensao",
             "painelRodas", "painelDeSom"}},
           {1, {"pinturaLataria"}, {"painelPintura", "pinturaRodas", "pinturaPC"}},
           {2, {"pinturaRodas"}, {"painelPintura", "pinturaLataria", "pinturaPC"}},
           {3, {"pinturaPC"}, {"painelPintura", "pinturaLataria", "pinturaRodas"}},
           {4, {"painelPintura"}, {"Canvas/mainMenu", "Canvas/menuGameStart", "pinturaLataria", "pinturaRodas", "pinturaPC"}},
           {5, {}, {}},
           {-1, {}, {}},
       }) {
    SCOPED_TRACE(c.opt);
    // Every object in a known state that the call must flip: shown ones hidden, hidden ones shown.
    for (const auto& n : all) Obj(n).SetActive(std::find(c.shown.begin(), c.shown.end(), n) == c.shown.end());
    // Read after every object has been set, as the state that names in neither list must keep. For
    // option 1 painelCarros is such a name, and for 5 and -1 all of them are.
    std::map<std::string, bool> before;
    for (const auto& n : all) before[n] = Shown(n);
    gc().OptPintura(c.opt);
    for (const auto& n : all) {
      bool expected = before[n];
      if (std::find(c.shown.begin(), c.shown.end(), n) != c.shown.end()) expected = true;
      if (std::find(c.hidden.begin(), c.hidden.end(), n) != c.hidden.end()) expected = false;
      EXPECT_EQ(Shown(n), expected) << n;
    }
  }
}

TEST_F(Paint, ThePaintPanelIsBehindSlotThree) {
  // StartGame leaves the slots locked, unlike StartUnlocked. The locked panel answers with the
  // advert panel and its text, and the slot is read again at each call, so setting it to 1 needs
  // no restart.
  StartGame();
  rt.Advance(0.25);
  gc().PainelPintura();
  EXPECT_FALSE(Shown("painelPintura"));
  EXPECT_TRUE(Shown("panelWatchAds"));
  EXPECT_EQ(gc().infoAds->text, "Para liberar as Pinturas, assista um breve vídeo");
  gc().unlock[3] = 1;
  gc().PainelPintura();
  EXPECT_TRUE(Shown("painelPintura"));
  EXPECT_FALSE(Shown("Canvas/mainMenu") || Shown("Canvas/menuGameStart") || Shown("canvasControles"));
}

// ---- on the road --------------------------------------------------------------------------------

TEST_F(Paint, ANetworkedTruckWearsTheMaterialSetOfItsIdColouredFromItsProperties) {
  settings.SetFloat("SAVEIRO_BODY_R", 0.1f);
  settings.SetFloat("SAVEIRO_BODY_G", 0.2f);
  settings.SetFloat("SAVEIRO_BODY_B", 0.3f);
  settings.SetFloat("SAVEIRO_VIDROS_A", 0.5f);
  StartUnlocked();
  GameObject& mine = SpawnNetworkedTruck("saveiro", true);     // id 0: the local set
  // With no owner filling them in, this truck's colour properties stay at zero, which is what the
  // checks on the net01 materials rely on.
  GameObject& theirs = SpawnNetworkedTruck("amarok", false);   // id 1: its properties stay as built
  ASSERT_EQ(theirs.GetComponent<NetworkMaterials>()->idMaterial, 1);
  const Renderer& body = *Part(theirs, "chassi/carroceria").gameObject().GetComponent<Renderer>();
  const Renderer& wheel = *Part(theirs, "rodaFR/aroFR/roda0").gameObject().GetComponent<Renderer>();
  rt.Advance(1.9);
  EXPECT_EQ(MaterialNames(body)[0], "BASE-local") << "nothing is applied before 2 s";
  rt.Advance(0.2);
  // Only the paint slots change: BASE and VIDROS on the body, Rodao on the wheel. Chrome, lamps
  // and tyre keep their materials and their places in the list.
  EXPECT_EQ(MaterialNames(body), (std::vector<std::string>{"BASE-net01", "VIDROS-net01", "Cromado", "Farol", "Lanterna"}));
  EXPECT_EQ(MaterialNames(wheel), (std::vector<std::string>{"Pneu", "Rodao-net01"}));
  // Zero properties are applied as they are: the body turns black with alpha 1, not stock red, and
  // the windows become fully transparent. Stock colours come in on the owner's side, before the
  // properties are filled.
  EXPECT_EQ(Mat("BASE-net01").color, (Color{0, 0, 0, 1}));
  EXPECT_EQ(Mat("VIDROS-net01").color, (Color{0, 0, 0, 0}));
  // The owner's truck wears what the garage shows: the never-painted wheels in their stock white;
  // windows with an alpha above 0 were painted, black as they are.
  EXPECT_EQ(Mat("BASE-local").color, (Color{0.1f, 0.2f, 0.3f, 1}));
  EXPECT_EQ(Mat("Rodao-local").color, (Color{1, 1, 1, 1}));
  EXPECT_EQ(Mat("VIDROS-local").color, (Color{0, 0, 0, 0.5f}));
  EXPECT_EQ(Props(mine).GetColor("Vidros"), (Color{0, 0, 0, 0.5f}));
  EXPECT_EQ(settings.GetFloat("SAVEIRO_RODAS_R"), 0.0f) << "the saved channels stay as they are";
}

TEST_F(Paint, AnIdOutsideTheSetsOnTheFirstApplicationPaintsNothing) {
  StartUnlocked();
  GameObject& truck = SpawnNetworkedTruck("hilux");
  // Set before the application at 2 s, so 7 is the first id the applier sees. It must then leave
  // the renderer's materials, the shared colour and its own material name untouched.
  truck.GetComponent<NetworkMaterials>()->idMaterial = 7;
  const Color before = Mat("BASE-local").color;
  rt.Advance(2.1);
  const Renderer& body = *Part(truck, "chassi/carroceria").gameObject().GetComponent<Renderer>();
  EXPECT_EQ(MaterialNames(body)[0], "BASE-local");
  EXPECT_EQ(Mat("BASE-local").color, before);
  EXPECT_TRUE(body.gameObject().GetComponent<SetMaterial>()->matNameChassi.empty());
}

TEST_F(Paint, TheOfflineTruckShowsTheGaragePaintAndNothingPaintsOverIt) {
  settings.SetFloat("SAVEIRO_BODY_G", 0.6f);
  StartUnlocked();
  GameObject& truck = DriveOffline();
  // Past the 2 s at which a networked truck is painted, so a late change would show here. The
  // offline truck has no SetMaterial at all and wears the garage's own materials.
  rt.Advance(2.5);
  const Renderer& body = *Part(truck, "chassi/carroceria").gameObject().GetComponent<Renderer>();
  EXPECT_EQ(MaterialNames(body)[0], "BASE-local");
  EXPECT_EQ(Mat("BASE-local").color, (Color{0, 0.6f, 0, 1}));
  EXPECT_EQ(Mat("VIDROS-local").color, kTranslucentWhite);
  EXPECT_TRUE(truck.GetComponentsInChildren<SetMaterial>().empty());
}

}  // namespace
}  // namespace pg

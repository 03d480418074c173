// The garage's start-up, its screens, offline play and restart, on the real scene.
#include "core/game_controller.h"

#include <gtest/gtest.h>

#include "platform/animation.h"
#include "platform/audio.h"
#include "platform/render.h"
#include "platform/ui.h"
#include "platform/network_view.h"
#include "platform/vehicle.h"
#include "support/game_fixture.h"
#include "world/audio_controller.h"

namespace pg {
namespace {

using testing::GameTest;

// Runs the garage scene from a chosen set of stored settings and checks the controller's fields,
// the visible objects and the log. Settings must be written before StartGame for start-up to load
// them, and delayed work appears only as the test advances the clock. The groups follow a session:
// loading the profile, moving between screens, spawning a truck and driving it, then reloading the
// scene. The last group reads the profile back through the getters the controller offers.
const std::vector<std::string> kHiddenAtStart = {
    "canvasControles", "cameraGameplay",  "loadingIndicator", "installedMSG",   "songChooserPanel",
    "painelPintura",   "pinturaLataria",  "pinturaRodas",     "pinturaPC",      "painelCarros",
    "painelSuspensao", "painelRodas",     "painelDeSom",      "painelMotor",    "painelAdesivos",
    "panelWatchAds",   "painelProfile"};
// These are the panels BackMainMenu must close. They are also all in the list above, so
// OpenEveryPanel has to switch them on before a test can see them close.
const std::vector<std::string> kCustomisationPanels = {"painelPintura", "pinturaLataria", "pinturaRodas",
                                                       "pinturaPC",     "painelCarros",   "painelSuspensao",
                                                       "painelRodas",   "painelDeSom",    "painelMotor",
                                                       "painelAdesivos"};

class StartUp : public GameTest {};

TEST_F(StartUp, AFreshInstallShowsTheFirstTruckWithStockValues) {
  StartGame();
  GameController& g = gc();
  EXPECT_EQ(g.carModel, "saveiro");
  EXPECT_EQ(g.myCar, &Obj("Garagem/saveiro"));
  EXPECT_TRUE(Shown("Garagem/saveiro"));
  EXPECT_FALSE(Shown("Garagem/amarok"));
  EXPECT_FALSE(Shown("Garagem/hilux"));
  EXPECT_EQ(g.maxSpeed, 180);
  EXPECT_EQ(g.torque, 230);
  EXPECT_FALSE(g.hasTurbo || g.hasNOS || g.hasFlame || g.gameStarted);
  // A missing rim key loads as scale 1, not 0, while a missing suspension key loads as 0.
  EXPECT_EQ(g.sizeWheelSaveiro, 1.0f);
  EXPECT_EQ(g.sizeWheelAmarok, 1.0f);
  EXPECT_EQ(g.sizeWheelHilux, 1.0f);
  EXPECT_EQ(g.unlock, std::vector<int>(9, 0));
  EXPECT_EQ(g.myPlayerName, "");
  EXPECT_EQ(g.GetAlturaSuspensao("saveiro"), 0.0f);
  // The defaults live only in the controller's fields. A start-up that saved them would make a
  // fresh profile look like one with choices in it.
  EXPECT_TRUE(settings.All().empty()) << "start-up writes nothing";
}

TEST_F(StartUp, APreparedProfileIsLoadedIntoTheControllerAndTheStoreKeepsAZeroRim) {
  settings.SetInt("CURRENTCAR", 2);
  settings.SetFloat("SUSPAMAROK", -0.3f);
  settings.SetInt("RODAMODELHILUX", 4);
  settings.SetFloat("AROSAVEIRO", 1.1f);
  settings.SetFloat("AROHILUX", 0.0f);
  settings.SetInt("SOMAMAROK", 3);
  settings.SetInt("ADESIVOHILUX", 5);
  settings.SetInt("MOTORHILUX", 1);
  settings.SetInt("TURBOSAVEIRO", 1);
  settings.SetInt("NOSAMAROK", 1);
  settings.SetString("MYNAME", "Ana");
  settings.SetInt("unlock04", 1);
  settings.SetInt("unlock08", 1);
  StartGame();
  GameController& g = gc();
  EXPECT_EQ(g.currentCar, 2);
  EXPECT_EQ(g.carModel, "hilux");
  EXPECT_TRUE(Shown("Garagem/hilux"));
  EXPECT_FALSE(Shown("Garagem/saveiro"));
  EXPECT_EQ(g.suspAltAmarok, -0.3f);
  EXPECT_EQ(g.indexRodaHilux, 4);
  EXPECT_EQ(g.sizeWheelSaveiro, 1.1f);
  // The stored 0 is replaced by 1 in memory only; the next line checks that the store still holds
  // 0.
  EXPECT_EQ(g.sizeWheelHilux, 1.0f);
  EXPECT_EQ(settings.GetFloat("AROHILUX"), 0.0f);
  EXPECT_EQ(g.indexAmarokSom, 3);
  EXPECT_EQ(g.indexAdesivoHilux, 5);
  EXPECT_EQ(g.motorHilux, 1);
  EXPECT_EQ(g.turboSaveiro, 1);
  EXPECT_EQ(g.nosAmarok, 1);
  EXPECT_EQ(g.myPlayerName, "Ana");
  // The number in the key is the position in the vector: unlock04 sets element 4 and unlock08 sets
  // element 8.
  EXPECT_EQ(g.unlock, (std::vector<int>{0, 0, 0, 0, 1, 0, 0, 0, 1}));
  EXPECT_EQ(g.GetAdesivo(), 5);
}

TEST_F(StartUp, AStoredTruckIndexOutsideTheListShowsTheFirstTruck) {
  settings.SetInt("CURRENTCAR", 7);
  StartGame();
  EXPECT_EQ(gc().carModel, "saveiro");
  // Index 7 is past the three trucks, so the first one is shown and the bad value is logged once
  // rather than used as an index.
  EXPECT_EQ(log.Count("CURRENTCAR 7 fora da lista de carros; mostrando o primeiro"), 1);
}

TEST_F(StartUp, TheScreenIsTheGarageWithEveryPanelClosed) {
  StartGame();
  for (const auto& name : {"mainMenu", "menuGameStart", "cameraMenu"}) EXPECT_TRUE(Shown(name)) << name;
  for (const auto& name : kHiddenAtStart) EXPECT_FALSE(Shown(name)) << name;
  for (const auto& name : {"canvasOptions", "Garagem"}) EXPECT_TRUE(Shown(name)) << name;
  EXPECT_EQ(gc().BTNChatVoice->color, (Color{1, 0, 0, 1}));
  EXPECT_EQ(gc().ZarvelPlayerName->text, "");
  EXPECT_EQ(GameController::Instance, &gc());
}

TEST_F(StartUp, TheReapplyOperationsRunOnce0Point2SecondsAfterTheFirstFrame) {
  StartGame();
  Material& body = rt.resources().GetMaterial("BASE-local");
  body.color = {0.1f, 0.2f, 0.3f, 1};  // the scene's look until the restore
  // At 60 frames a second, 0.2 s is twelve frames. This stops after eleven, so the marker colour
  // set above must still be there, and the next single frame triggers the restore.
  rt.Advance(0.2 - 1.0 / 60);
  EXPECT_EQ(log.Count("aplicando cores ao : saveiro"), 0);
  EXPECT_EQ(body.color, (Color{0.1f, 0.2f, 0.3f, 1}));
  rt.Advance(1.0 / 60);
  EXPECT_EQ(log.Count("aplicando cores ao : saveiro"), 1);
  // With no colours stored, the restore paints the body red, the wheels white and the glass white
  // at alpha 0.2. GetColorChoosed does not apply these defaults and reads zeros from the same
  // empty store.
  EXPECT_EQ(body.color, (Color{1, 0, 0, 1}));
  EXPECT_EQ(rt.resources().GetMaterial("Rodao-local").color, (Color{1, 1, 1, 1}));
  EXPECT_EQ(rt.resources().GetMaterial("VIDROS-local").color, (Color{1, 1, 1, 0.2f}));
  for (const char* op : {"SetColorStart", "SetSuspension", "SetSom", "SetWheel", "SetMotor", "SetAdesivos"})
    EXPECT_FALSE(gc().IsInvoking(op)) << op;
  // One more second with the count still at 1 shows that the restore does not repeat.
  rt.Advance(1);
  EXPECT_EQ(log.Count("aplicando cores ao : saveiro"), 1);
}

class Screens : public GameTest {
 protected:
  void SetUp() override {
    StartGame();
    // Half a second takes the scene past the re-application at 0.2 s, so nothing from start-up is
    // still due when a test begins.
    rt.Advance(0.5);
  }
  Animation& CameraAnim() { return *Obj("cameraMenu").GetComponent<Animation>(); }
  // Sets up the reverse of what BackMainMenu should leave behind, so every visibility check after
  // it tests a real change.
  void OpenEveryPanel() {
    for (const auto& p : kCustomisationPanels) Obj(p).SetActive(true);
    Obj("mainMenu").SetActive(false);
    Obj("menuGameStart").SetActive(false);
  }
};

// The text picks only the camera move and must match exactly: "Som" differs by case and "adesivos"
// by one letter, and neither moves the camera. The panels close and the main menu returns for any
// of the texts tried here.
TEST_F(Screens, BackMainMenuPlaysTheMoveBackOnlyForItsFourExactTexts) {
  struct Case {
    std::string tela;
    std::string state;  // empty: no camera move
  };
  for (const Case& c : std::vector<Case>{{"som", "soundToMain"},
                                         {"rodas", "WheelToMain"},
                                         {"motor", "motorToMain"},
                                         {"adesivo", "doorToMain"},
                                         {"Som", ""},
                                         {"adesivos", ""},
                                         {"", ""},
                                         {"pintura", ""}}) {
    OpenEveryPanel();
    // The length is needed because lastPlayed would still return the state of an earlier case when
    // no move is played.
    const size_t before = CameraAnim().played().size();
    gc().BackMainMenu(c.tela);
    if (c.state.empty()) {
      EXPECT_EQ(CameraAnim().played().size(), before) << c.tela;
    } else {
      ASSERT_EQ(CameraAnim().played().size(), before + 1) << c.tela;
      EXPECT_EQ(CameraAnim().lastPlayed(), c.state);
    }
    EXPECT_TRUE(Shown("mainMenu"));
    EXPECT_TRUE(Shown("menuGameStart"));
    for (const auto& p : kCustomisationPanels) EXPECT_FALSE(Shown(p)) << c.tela << " " << p;
  }
}

// Everything shown here is outside the set that BackMainMenu closes, so a prompt or the driving
// controls must survive the return to the menu.
TEST_F(Screens, BackMainMenuLeavesThePromptsAndTheDrivingControlsAsTheyAre) {
  for (const auto& name : {"panelWatchAds", "painelProfile", "songChooserPanel", "installedMSG", "canvasControles"})
    Obj(name).SetActive(true);
  gc().BackMainMenu("som");
  for (const auto& name : {"panelWatchAds", "painelProfile", "songChooserPanel", "installedMSG", "canvasControles"})
    EXPECT_TRUE(Shown(name)) << name;
  EXPECT_TRUE(Shown("cameraMenu"));
  EXPECT_FALSE(Shown("cameraGameplay"));
}

TEST_F(Screens, TheCameraMoveEndsAtTheCloseUpViewAndComesBack) {
  Transform& cam = Obj("cameraMenu").transform();
  // Read while the camera is at rest, as the position that the move back has to end on.
  const Vec3 main = cam.position();
  gc().BackMainMenu("rodas");  // the move back from the wheel view starts at the wheel view
  // Two seconds leave time for the whole move; the small tolerance allows for rounding in the
  // interpolated position.
  rt.Advance(2);
  EXPECT_NEAR((cam.position() - main).Length(), 0, 1e-4);
}

TEST_F(Screens, ChangeCameraToGamePlaySwitchesBetweenTheTwoCameras) {
  gc().ChangeCameraToGamePlay(true);
  EXPECT_FALSE(Shown("cameraMenu"));
  EXPECT_TRUE(Shown("cameraGameplay"));
  gc().ChangeCameraToGamePlay(false);
  EXPECT_TRUE(Shown("cameraMenu"));
  EXPECT_FALSE(Shown("cameraGameplay"));
}

class OfflinePlay : public GameTest {};

TEST_F(OfflinePlay, IniciarJogoSpawnsTheCurrentTrucksTemplateAtTheSpawnPointAndDrives) {
  settings.SetInt("CURRENTCAR", 1);
  StartGame();
  rt.Advance(0.5);
  gc().IniciarJogo();
  GameObject* car = gc().myCar;
  ASSERT_NE(car, nullptr);
  // The stored index 1 selects the amarok, whose offline template is "amarokOFF". Instantiate adds
  // "(Clone)" to the name, and the vehicle package later relies on that full name.
  EXPECT_EQ(car->name, "amarokOFF(Clone)");
  EXPECT_EQ(gc().returnCarSelect(), car);
  EXPECT_TRUE(car->activeSelf());
  const Transform& spawn = *gc().spawnerCarPosition;
  EXPECT_EQ(car->transform().position(), spawn.position());
  EXPECT_EQ(car->transform().rotation(), spawn.rotation());
  auto* drive = car->GetComponent<DriveController>();
  ASSERT_NE(drive, nullptr);
  EXPECT_EQ(drive->engineTorque, 230.0f);
  EXPECT_EQ(drive->topSpeed, 180.0f);
  EXPECT_FALSE(drive->turbo || drive->nitro || drive->exhaustFlame);
  EXPECT_TRUE(gc().gameStarted);
  for (const auto& name : {"mainMenu", "menuGameStart", "canvasOptions", "cameraMenu"}) EXPECT_FALSE(Shown(name)) << name;
  // The garage and its display truck stay visible; only the menus and the menu camera are switched
  // off.
  for (const auto& name : {"canvasControles", "cameraGameplay", "Garagem", "Garagem/amarok"})
    EXPECT_TRUE(Shown(name)) << name;
  EXPECT_EQ(log.Count("passou aqui"), 1);

  // The vehicle package lists the truck at the end of the frame in which it starts, and takes it
  // as the player's: its name is the current truck's offline instance.
  EXPECT_EQ(VehiclePackage::Of(rt).playerVehicle(), nullptr);
  rt.Advance(1.0 / 60);
  EXPECT_EQ(VehiclePackage::Of(rt).playerVehicle(), drive);
  EXPECT_EQ(log.Count("amarokOFF(Clone)"), 1);
}

// The fields are set directly, without installing anything, so the test shows that IniciarJogo
// copies whatever they hold at that moment. hasNOS is left alone and nitro therefore stays off.
TEST_F(OfflinePlay, TheEngineValuesAsTheyStandArePassedToTheDriveController) {
  StartGame();
  rt.Advance(0.5);
  gc().maxSpeed = 280;
  gc().torque = 500;
  gc().hasTurbo = gc().hasFlame = true;
  gc().IniciarJogo();
  auto* drive = gc().myCar->GetComponent<DriveController>();
  EXPECT_EQ(drive->topSpeed, 280.0f);
  EXPECT_EQ(drive->engineTorque, 500.0f);
  EXPECT_TRUE(drive->turbo && drive->exhaustFlame);
  EXPECT_FALSE(drive->nitro);
}

// Three trucks are listed but only one may become the player's. The hilux has the wrong name, the
// second carries the name in nameCar, and the third has the right offline name but a network view
// that is not ours.
TEST_F(OfflinePlay, OtherTrucksAreListedButNeverThePlayers) {
  StartGame();
  rt.Advance(0.5);
  gc().nameCar = "Anasaveiro";
  GameObject* other = rt.Instantiate("hiluxOFF", {}, {});  // named hiluxOFF(Clone): not the current truck's
  GameObject* mine = rt.Instantiate("saveiroOFF", {5, 0, 0}, {});
  mine->name = "Anasaveiro";  // the online spawn names the local truck before its announcement
  // Another player's object by the offline truck's very name: its network identity is not ours.
  GameObject* theirs = rt.Instantiate("saveiroOFF", {9, 0, 0}, {});
  theirs->AddComponent<NetworkView>().isMine = false;
  rt.Advance(1.0 / 60);
  auto& pkg = VehiclePackage::Of(rt);
  EXPECT_EQ(pkg.vehicles().size(), 3u);
  EXPECT_EQ(pkg.playerVehicle(), mine->GetComponent<DriveController>());
  // The package logs the name of the truck it takes as the player's, so the counts of 0 below show
  // that the other two were never taken, not even briefly.
  EXPECT_EQ(log.Count("Anasaveiro"), 1);
  EXPECT_EQ(log.Count("hiluxOFF(Clone)"), 0);
  EXPECT_EQ(log.Count("saveiroOFF(Clone)"), 0);
  (void)other;
}

TEST_F(OfflinePlay, RestarGameReloadsTheSceneFromTheStoredProfile) {
  StartGame();
  rt.Advance(0.5);
  gc().IniciarJogo();
  // This index exists only in memory and is lost in the reload, whereas the unlock written to the
  // store next is read back by the new scene.
  gc().carIndex = 2;
  settings.SetInt("unlock03", 1);
  gc().RestarGame();
  EXPECT_EQ(rt.sceneLoads(), 1) << "the reload waits for the end of the frame";
  // The old scene is still running until the frame ends, so its state must not be reset by the
  // call itself.
  EXPECT_TRUE(gc().gameStarted);
  rt.Advance(1.0 / 60);
  EXPECT_EQ(rt.sceneLoads(), 2);
  EXPECT_FALSE(gc().gameStarted);
  EXPECT_EQ(gc().carIndex, 0);
  EXPECT_EQ(gc().unlock[3], 1);
  EXPECT_TRUE(Shown("mainMenu"));
  EXPECT_TRUE(Shown("cameraMenu"));
  EXPECT_EQ(rt.FindAny("saveiroOFF(Clone)"), nullptr);
  // The package must forget the trucks of the old scene, or it would hold on to vehicles that no
  // longer exist.
  EXPECT_EQ(VehiclePackage::Of(rt).vehicles().size(), 0u);
  rt.Advance(0.25);
  // One line comes from the first start and one from the reloaded scene, whose own 0.2 s delay has
  // now passed.
  EXPECT_EQ(log.Count("aplicando cores ao : saveiro"), 2);
}

// Stores one value of each kind on different trucks, so a getter that ignored its key and read the
// wrong truck would return a default instead.
class Profile : public GameTest {
 protected:
  void SetUp() override {
    settings.SetFloat("AROSAVEIRO", 1.1f);
    settings.SetFloat("SUSPSAVEIRO", -0.2f);
    settings.SetInt("RODAMODELAMAROK", 3);
    settings.SetInt("SOMHILUX", 2);
    StartGame();
  }
};

TEST_F(Profile, GettersGoByTheExactCarModelKey) {
  GameController& g = gc();
  // The result is the rim scale times a size of the truck's own: 1.1 gives 97.9 for the saveiro,
  // which means a base of 89. The other two have scale 1 and so return their bases, 110 and 105.
  EXPECT_FLOAT_EQ(g.GetSizeWheel("saveiro"), 97.9f);
  EXPECT_EQ(Str(g.GetSizeWheel("saveiro")), "97.9");
  EXPECT_EQ(g.GetSizeWheel("amarok"), 110.0f);
  EXPECT_EQ(g.GetSizeWheel("hilux"), 105.0f);
  // Keys are case-sensitive. An unknown key gives 1 for the wheel size but 0 for suspension, wheel
  // and sound.
  EXPECT_EQ(g.GetSizeWheel("Saveiro"), 1.0f);
  EXPECT_EQ(g.GetAlturaSuspensao("saveiro"), -0.2f);
  EXPECT_EQ(g.GetAlturaSuspensao("Saveiro"), 0.0f);
  EXPECT_EQ(g.GetWheel("amarok"), 3);
  EXPECT_EQ(g.GetWheel("AMAROK"), 0);
  EXPECT_EQ(g.GetSom("hilux"), 2);
  EXPECT_EQ(g.GetSom("fusca"), 0);
  EXPECT_EQ(g.GetCarModel(), "saveiro");
  g.carModel = "fusca";
  EXPECT_EQ(g.GetAdesivo(), 0);
  EXPECT_EQ(g.NetworkNameCar(), "");
}

// Keys that are missing read as 0. Body and wheel colours get a fixed alpha of 1, while glass
// reads its alpha from the store, so an empty profile gives fully transparent glass.
TEST_F(Profile, GetColorChoosedReadsTheCurrentTrucksKeysWithoutDefaults) {
  GameController& g = gc();
  EXPECT_EQ(g.GetColorChoosed("Vidros"), (Color{0, 0, 0, 0}));
  EXPECT_EQ(g.GetColorChoosed("Chassi"), (Color{0, 0, 0, 1}));
  EXPECT_EQ(log.Count("recebendo cores dos vidros do : saveiro"), 1);
  EXPECT_EQ(log.Count("recebendo cores do chassi do : saveiro"), 1);

  settings.SetFloat("AMAROK_BODY_R", 0.5f);
  settings.SetFloat("AMAROK_BODY_G", 0.25f);
  settings.SetFloat("AMAROK_BODY_B", 0.75f);
  settings.SetFloat("AMAROK_RODAS_G", 1);
  settings.SetFloat("AMAROK_VIDROS_A", 0.4f);
  g.carModel = "amarok";
  EXPECT_EQ(g.GetColorChoosed("Chassi"), (Color{0.5f, 0.25f, 0.75f, 1}));
  // Only the green key of the wheels was stored, so red and blue read as 0 and the result is pure
  // green.
  EXPECT_EQ(g.GetColorChoosed("Rodas"), (Color{0, 1, 0, 1}));
  EXPECT_EQ(g.GetColorChoosed("Vidros"), (Color{0, 0, 0, 0.4f}));
  g.carModel = "hilux";
  EXPECT_EQ(g.GetColorChoosed("Chassi"), (Color{0, 0, 0, 1}));

  // Another part type, or an unknown truck, gives back the previous result.
  const size_t lines = log.lines().size();
  // Part names must match too. "BODY" appears in the stored keys but is not an accepted part, so
  // the hilux colour from the call before comes back and nothing is logged.
  EXPECT_EQ(g.GetColorChoosed("BODY"), (Color{0, 0, 0, 1}));
  EXPECT_EQ(log.lines().size(), lines);
  g.carModel = "fusca";
  // The log line is written before the truck is matched, but no colour is read: a real read of
  // missing glass keys would have given alpha 0, not 1.
  EXPECT_EQ(g.GetColorChoosed("Vidros"), (Color{0, 0, 0, 1}));
  EXPECT_EQ(log.Count("recebendo cores dos vidros do : fusca"), 1);
  // The result is kept in fields of the controller between calls, which is why an unmatched
  // request returns the previous colour.
  EXPECT_EQ(g.retA, 1.0f);
}

}  // namespace
}  // namespace pg

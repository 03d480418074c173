// The game without a mouse, in process: keys, the pad and fingers through SDL's event queue, ImGui
// and the interface (SDL's offscreen driver, Mesa's GL), with the house ads on their own clock; and
// what shows over a full-screen video.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "backends/house_ads.h"
#include "content/scene.h"
#include "core/game_controller.h"
#include "frontend/imgui_layout.h"
#include "frontend/imgui_ui.h"
#include "frontend/window_app.h"
#include "platform/log.h"
#include "platform/memory_settings.h"
#include "platform/render.h"
#include "platform/runtime.h"
#include "platform/ui.h"
#include "platform/vehicle.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace pg {
namespace {

class WindowKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    std::string why;
    window = WindowApp::Open({}, &why);
    ASSERT_NE(window, nullptr) << why;
    rt.Provide<ads::AdsSdk>(&ads);
    rt.SetFrameHook([this] { ads.Advance(rt.deltaTime()); });
    window->Attach(rt, &ads);
    rt.SetSceneBuilder(BuildScene);
    rt.LoadFirstScene();
    for (int i = 0; i < 3; ++i) window->Step();
  }
  void TearDown() override {
#if defined(__SANITIZE_ADDRESS__)
    // As in the click test: the leak check runs while Mesa's driver is still loaded, so its
    // memory is still seen as reachable (one check a process).
    __lsan_do_leak_check();
#endif
    window.reset();
  }

  GameController& gc() { return *GameController::Instance; }
  GameObject* Focused() { return ui().focusedObject(); }
  ImGuiUi& ui() { return window->interface(); }
  std::string FocusedName() { return Focused() ? Focused()->name : std::string("(none)"); }

  void Push(Uint32 type, SDL_Keycode key, Uint16 mod = KMOD_NONE) {
    SDL_Event e{};
    e.type = type;
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.sym = key;
    e.key.keysym.scancode = SDL_GetScancodeFromKey(key);
    e.key.keysym.mod = mod;
    e.key.windowID = SDL_GetWindowID(SDL_GL_GetCurrentWindow());
    SDL_PushEvent(&e);
  }
  // A key pressed and let go, a frame for each.
  void Key(SDL_Keycode key, Uint16 mod = KMOD_NONE) {
    Push(SDL_KEYDOWN, key, mod);
    window->Step();
    Push(SDL_KEYUP, key, mod);
    window->Step();
    window->Step();
  }
  // A pad button pressed and let go, a frame for each (no pad needs to be plugged in: the events
  // are what the interface reads).
  void Pad(SDL_GameControllerButton button) {
    for (Uint32 type : {SDL_CONTROLLERBUTTONDOWN, SDL_CONTROLLERBUTTONUP}) {
      SDL_Event e{};
      e.type = type;
      e.cbutton.button = static_cast<Uint8>(button);
      e.cbutton.state = type == SDL_CONTROLLERBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
      SDL_PushEvent(&e);
      window->Step();
    }
    window->Step();
  }
  void Type(const char* text) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    e.text.windowID = SDL_GetWindowID(SDL_GL_GetCurrentWindow());
    std::snprintf(e.text.text, sizeof e.text.text, "%s", text);
    SDL_PushEvent(&e);
    window->Step();
    window->Step();
  }
  // Frames until `done` holds (game time runs in real time, so a loaded machine takes longer).
  bool StepUntil(const std::function<bool()>& done, int frames = 3000) {
    for (int i = 0; i < frames && !done(); ++i) window->Step();
    return done();
  }
  bool Shown(GameObject* o) { return o && o->activeInHierarchy(); }
  void Finger(Uint32 type, SDL_FingerID id, const std::string& object) {
    for (const UiItem& it : LayoutUi(rt, 1280, 720)) {
      if (it.object->name != object) continue;
      SDL_Event e{};
      e.type = type;
      e.tfinger.touchId = 1;
      e.tfinger.fingerId = id;
      e.tfinger.x = (it.x + it.w / 2) / 1280;
      e.tfinger.y = (it.y + it.h / 2) / 720;
      e.tfinger.pressure = 1;
      SDL_PushEvent(&e);
      window->Step();
      return;
    }
    ADD_FAILURE() << object << " is not on screen";
  }

  MemorySettings settings;
  MemoryLog log;
  // Quick ads: a short video (longer than the two frames of at most 0.1 s that an early close
  // takes), loads that fill at once.
  HouseAds ads{HouseAdsConfig{.loadDelay = 0.05, .rewardedLength = 0.5, .fill = true}};
  Runtime rt{settings};
  std::unique_ptr<WindowApp> window;
};

TEST_F(WindowKeys, FromTheGarageToADriveAndBackWithTheKeyboardOnly) {
  // The first key shows the focus, on the first button.
  EXPECT_FALSE(ui().focusShown());
  Key(SDLK_TAB);
  EXPECT_TRUE(ui().focusShown());
  EXPECT_EQ(FocusedName(), "BTNPintura");

  // The paint panel is locked: Enter opens the prompt, which holds the focus.
  Key(SDLK_RETURN);
  ASSERT_TRUE(Shown(gc().panelWatchAds));
  EXPECT_EQ(FocusedName(), "BTNAssistir");
  Key(SDLK_TAB);
  EXPECT_EQ(FocusedName(), "BTNDesistir");
  Key(SDLK_TAB);
  EXPECT_EQ(FocusedName(), "BTNAssistir") << "round inside the prompt, never to the menu behind it";
  Key(SDLK_UP);
  EXPECT_EQ(FocusedName(), "BTNAssistir");

  // Watch the video; Enter closes the ad once it has earned its reward, and the panel opens.
  ASSERT_TRUE(StepUntil([&] {
    for (const auto& a : ads.Snapshot().ads)
      if (a.format == HouseAds::Format::Rewarded && a.status == HouseAds::Status::Loaded) return true;
    return false;
  }));
  Key(SDLK_RETURN);
  ASSERT_TRUE(ads.Snapshot().overlay.showing);
  ASSERT_TRUE(StepUntil([&] { return ads.Snapshot().overlay.rewardEarned; }));
  Key(SDLK_RETURN);
  EXPECT_FALSE(ads.Snapshot().overlay.showing);
  ASSERT_TRUE(StepUntil([&] { return Shown(gc().painelPintura); })) << "the reward unlocked the paint panel";

  // Into the body's colour: the picker opens on the truck's colour, and the arrows change it.
  EXPECT_EQ(FocusedName(), "BTNPinturaLataria");
  Key(SDLK_RETURN);
  ASSERT_TRUE(Shown(gc().pinturaLataria));
  EXPECT_EQ(FocusedName(), "pinturaLatariaPicker");
  Material& body = rt.resources().GetMaterial("BASE-local");
  const Color before = body.color;
  EXPECT_EQ(Focused()->GetComponent<ColorPicker>()->color, before);
  Key(SDLK_RETURN);  // the arrows now change the hue
  Key(SDLK_RIGHT);
  Key(SDLK_RIGHT);
  EXPECT_NE(body.color, before) << "painted from the keyboard";
  EXPECT_EQ(Focused()->GetComponent<ColorPicker>()->color, body.color);
  Key(SDLK_RETURN);

  // Esc goes back, one screen at a time, and the focus returns to where the player was.
  Key(SDLK_ESCAPE);
  EXPECT_TRUE(Shown(gc().painelPintura));
  EXPECT_EQ(FocusedName(), "BTNPinturaLataria");
  Key(SDLK_ESCAPE);
  EXPECT_TRUE(Shown(gc().mainMenu));
  EXPECT_EQ(FocusedName(), "BTNPintura");

  // To the drive button, and off.
  Key(SDLK_RIGHT);
  EXPECT_EQ(FocusedName(), "BTNJogarOffline");
  Key(SDLK_RETURN);
  ASSERT_TRUE(gc().gameStarted);
  EXPECT_TRUE(ui().drivingControlsShown());
  // On the driving screen the arrows drive (no physics world here: the driving input is what counts).
  const DrivingInput& drive = VehiclePackage::Of(rt).input;
  GameObject* focusBefore = Focused();
  Push(SDL_KEYDOWN, SDLK_UP);
  Push(SDL_KEYDOWN, SDLK_LEFT);
  window->Step();
  EXPECT_EQ(drive.throttle, 1);
  EXPECT_EQ(drive.steer, -1);
  EXPECT_EQ(Focused(), focusBefore) << "the arrows did not move the focus";
  Push(SDL_KEYUP, SDLK_UP);
  Push(SDL_KEYUP, SDLK_LEFT);
  window->Step();
  EXPECT_EQ(drive.throttle, 0);
  EXPECT_EQ(drive.steer, 0);

  // Esc leaves the drive for the garage, which starts again.
  const int loads = rt.sceneLoads();
  Key(SDLK_ESCAPE);
  ASSERT_TRUE(StepUntil([&] { return rt.sceneLoads() > loads; }));
  window->Step();
  EXPECT_FALSE(gc().gameStarted);
  EXPECT_TRUE(Shown(gc().mainMenu));
  EXPECT_FALSE(ui().drivingControlsShown());
}

TEST_F(WindowKeys, TheNameFieldIsFilledFromTheKeyboard) {
  Key(SDLK_TAB);
  Key(SDLK_RIGHT);
  Key(SDLK_DOWN);
  ASSERT_EQ(FocusedName(), "BTNJogarOnline");
  // No name yet: the name prompt, which takes the focus on its field.
  Key(SDLK_RETURN);
  ASSERT_TRUE(Shown(gc().painelProfile));
  EXPECT_EQ(FocusedName(), "inputProfileName");
  EXPECT_FALSE(ui().typing());
  Key(SDLK_RETURN);  // typing starts
  EXPECT_TRUE(ui().typing());
  Type("Ana");
  Key(SDLK_RETURN);  // typing ends; the keys work the interface again
  EXPECT_FALSE(ui().typing());
  EXPECT_EQ(gc().inputProfileName->text, "Ana");
  Key(SDLK_TAB);
  ASSERT_EQ(FocusedName(), "BTNConfirmarNome");
  Key(SDLK_RETURN);
  EXPECT_FALSE(Shown(gc().painelProfile));
  EXPECT_EQ(gc().myPlayerName, "Ana");
  EXPECT_EQ(settings.GetString("MYNAME"), "Ana");
}

TEST_F(WindowKeys, ThePadsDpadAAndBWorkTheGarageAndStartLeavesADrive) {
  Pad(SDL_CONTROLLER_BUTTON_DPAD_DOWN);  // the first press shows the focus
  EXPECT_EQ(FocusedName(), "BTNPintura");
  Pad(SDL_CONTROLLER_BUTTON_DPAD_DOWN);
  EXPECT_EQ(FocusedName(), "BTNRodas");
  Pad(SDL_CONTROLLER_BUTTON_A);
  ASSERT_TRUE(Shown(gc().panelWatchAds));
  EXPECT_EQ(gc().carPartName, "rodas");
  EXPECT_EQ(FocusedName(), "BTNAssistir");
  Pad(SDL_CONTROLLER_BUTTON_B);  // gives up
  EXPECT_FALSE(Shown(gc().panelWatchAds));
  EXPECT_EQ(FocusedName(), "BTNRodas");

  // On the driving screen A and B drive; Start still goes back to the garage.
  gc().IniciarJogo();
  window->Step();
  ASSERT_TRUE(ui().drivingControlsShown());
  const int loads = rt.sceneLoads();
  Pad(SDL_CONTROLLER_BUTTON_B);
  Pad(SDL_CONTROLLER_BUTTON_A);
  EXPECT_TRUE(gc().gameStarted);
  Pad(SDL_CONTROLLER_BUTTON_START);
  ASSERT_TRUE(StepUntil([&] { return rt.sceneLoads() > loads; }));
  window->Step();
  EXPECT_FALSE(gc().gameStarted);
}

TEST_F(WindowKeys, AVideoClosedEarlyWithEscSaysThatNothingWasEarned) {
  ASSERT_TRUE(StepUntil([&] {
    for (const auto& a : ads.Snapshot().ads)
      if (a.format == HouseAds::Format::Rewarded && a.status == HouseAds::Status::Loaded) return true;
    return false;
  }));
  gc().PainelRodas();
  gc().WatchVideo();
  window->Step();
  ASSERT_TRUE(ads.Snapshot().overlay.showing);
  Key(SDLK_ESCAPE);
  EXPECT_FALSE(ads.Snapshot().overlay.showing);
  GameObject* notice = rt.FindAny("avisoSemRecompensa");
  ASSERT_NE(notice, nullptr);
  EXPECT_TRUE(StepUntil([&] { return notice->activeSelf(); }));
  EXPECT_EQ(gc().unlock[4], 0);
}

TEST_F(WindowKeys, InstaladoShowsOverTheVideoThatInstalledTheUpgrade) {
  ASSERT_TRUE(StepUntil([&] {
    for (const auto& a : ads.Snapshot().ads)
      if (a.format == HouseAds::Format::Rewarded && a.status == HouseAds::Status::Loaded) return true;
    return false;
  }));
  gc().PainelMotor();
  gc().OptMotor("turbo");  // locked: the prompt
  gc().WatchVideo();
  // The reward installs the turbo while the video is still on screen.
  ASSERT_TRUE(StepUntil([&] { return Shown(gc().installedMSG); }));
  ASSERT_TRUE(ads.Snapshot().overlay.showing);
  // The message is seen: its place on screen changes when it goes.
  int w = 0, h = 0;
  const std::vector<uint8_t> with = window->Capture(&w, &h);
  gc().installedMSG->SetActive(false);
  const std::vector<uint8_t> without = window->Capture(&w, &h);
  UiItem place;
  gc().installedMSG->SetActive(true);
  for (const UiItem& it : LayoutUi(rt, w, h))
    if (it.object == gc().installedMSG) place = it;
  ASSERT_NE(place.object, nullptr);
  int changed = 0;
  for (int y = static_cast<int>(place.y); y < static_cast<int>(place.y + place.h); ++y)
    for (int x = static_cast<int>(place.x); x < static_cast<int>(place.x + place.w); ++x) {
      const size_t i = (static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 4;
      if (std::abs(with[i] - without[i]) + std::abs(with[i + 1] - without[i + 1]) + std::abs(with[i + 2] - without[i + 2]) > 60)
        ++changed;
    }
  EXPECT_GT(changed, static_cast<int>(place.w * place.h / 10)) << "Instalado! is drawn under the video";
}

TEST_F(WindowKeys, SeveralFingersHoldTheAcceleratorAndTheSteeringTogether) {
  gc().IniciarJogo();
  for (int i = 0; i < 3; ++i) window->Step();
  const DrivingInput& in = VehiclePackage::Of(rt).input;
  Finger(SDL_FINGERDOWN, 1, "BTNAcelerar");
  Finger(SDL_FINGERDOWN, 2, "BTNEsquerda");
  window->Step();
  EXPECT_EQ(in.throttle, 1);
  EXPECT_EQ(in.steer, -1);
  // The steering finger slides across to the right; the other keeps accelerating.
  Finger(SDL_FINGERMOTION, 2, "BTNDireita");
  window->Step();
  EXPECT_EQ(in.steer, 1);
  EXPECT_EQ(in.throttle, 1);
  Finger(SDL_FINGERUP, 2, "BTNDireita");
  window->Step();
  EXPECT_EQ(in.steer, 0);
  EXPECT_EQ(in.throttle, 1);
  // A third finger taps the brake while the first still holds the accelerator.
  Finger(SDL_FINGERDOWN, 3, "BTNFreio");
  EXPECT_EQ(in.throttle, -1);
  Finger(SDL_FINGERUP, 3, "BTNFreio");
  Finger(SDL_FINGERUP, 1, "BTNAcelerar");
  window->Step();
  EXPECT_EQ(in.throttle, 0);
}

}  // namespace
}  // namespace pg

// The window's input path, in process: a mouse click where a button is drawn presses it, through
// SDL's event queue, ImGui and the interface (SDL's offscreen driver, Mesa's GL).
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>

#include "frontend/window_app.h"
#include "frontend/imgui_layout.h"
#include "content/scene.h"
#include "core/game_controller.h"
#include "platform/log.h"
#include "platform/memory_settings.h"
#include "platform/runtime.h"
#include "platform/ui.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace pg {
namespace {


class WindowClicks : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    std::string why;
    window = WindowApp::Open({}, &why);
    ASSERT_NE(window, nullptr) << why;
    window->Attach(rt, nullptr);
    rt.SetSceneBuilder(BuildScene);
    rt.LoadFirstScene();
    for (int i = 0; i < 3; ++i) window->Step();
  }
  void TearDown() override {
#if defined(__SANITIZE_ADDRESS__)
    // Mesa's drivers are loaded with dlopen and keep allocations to the end; once the window has
    // closed they are unloaded and LeakSanitizer can no longer see who holds them. So the leak check
    // runs here, while the driver is still loaded and its memory still reachable (one check a process).
    __lsan_do_leak_check();
#endif
    window.reset();
  }

  // Moves the pointer to the middle of the object's rect and clicks.
  void Click(const std::string& name) {
    for (const UiItem& it : LayoutUi(rt, 1280, 720)) {
      if (it.object->name != name) continue;
      SDL_WarpMouseInWindow(SDL_GL_GetCurrentWindow(), static_cast<int>(it.x + it.w / 2), static_cast<int>(it.y + it.h / 2));
      window->Step();
      for (Uint32 type : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) {
        SDL_Event e{};
        e.type = type;
        e.button.button = SDL_BUTTON_LEFT;
        e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.button.clicks = 1;
        e.button.windowID = SDL_GetWindowID(SDL_GL_GetCurrentWindow());
        SDL_PushEvent(&e);
        window->Step();
      }
      window->Step();
      return;
    }
    FAIL() << name << " is not on screen";
  }

  MemorySettings settings;
  MemoryLog log;
  Runtime rt{settings};
  std::unique_ptr<WindowApp> window;
};

TEST_F(WindowClicks, AClickOnAButtonRunsItsBinding) {
  GameController& gc = *GameController::Instance;
  // The paint panel is locked: its button opens the watch-ads prompt.
  ASSERT_FALSE(gc.panelWatchAds->activeSelf());
  Click("BTNPintura");
  EXPECT_TRUE(gc.panelWatchAds->activeSelf());
  // The prompt is modal: the menu behind it cannot be clicked.
  Click("BTNRodas");
  EXPECT_EQ(gc.carPartName, "pintura");
  EXPECT_EQ(gc.infoAds->text, "Para liberar as Pinturas, assista um breve vídeo");
  // The prompt's own button, drawn over the garage, closes it.
  Click("BTNDesistir");
  EXPECT_FALSE(gc.panelWatchAds->activeSelf());
  // Driving.
  Click("BTNJogarOffline");
  EXPECT_TRUE(gc.gameStarted);
  EXPECT_TRUE(gc.canvasControles->activeInHierarchy());
}

}  // namespace
}  // namespace pg

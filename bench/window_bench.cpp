// Frames per second of the game in a window at 1280 × 720 (SDL's offscreen driver unless
// SDL_VIDEODRIVER says otherwise; on Mesa's llvmpipe without a GPU). Each frame is a whole frame
// of the window: events, one runtime frame, the interface, the scene and the swap; no vsync.
//   BM_WindowGarage   the garage with the main menu
//   BM_WindowDrive    the driving screen with four trucks on the road
// items_per_second is frames per second.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <iostream>
#include <memory>

#include "frontend/window_app.h"
#include "backends/house_ads.h"
#include "content/scene.h"
#include "core/game_controller.h"
#include "platform/log.h"
#include "platform/memory_settings.h"
#include "platform/runtime.h"

namespace {

struct Game {
  pg::MemorySettings settings;
  pg::MemoryLog log;
  pg::Runtime rt{settings};
  pg::HouseAds ads;
  std::unique_ptr<pg::WindowApp> window;

  bool Open() {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    std::string why;
    pg::WindowApp::Options o;
    o.vsync = false;
    window = pg::WindowApp::Open(o, &why);
    if (!window) {
      std::cerr << "no window: " << why << "\n";
      return false;
    }
    window->Attach(rt, &ads);
    rt.Provide<pg::ads::AdsSdk>(&ads);
    rt.SetFrameHook([this] { ads.Advance(rt.deltaTime()); });
    rt.SetSceneBuilder(pg::BuildScene);
    rt.LoadFirstScene();
    return true;
  }
};

void Measure(benchmark::State& state, Game& g) {
  for (int i = 0; i < 30; ++i) g.window->Step();  // shaders compiled, meshes uploaded
  for (auto _ : state) g.window->Step();
  state.SetItemsProcessed(state.iterations());
  state.counters["draw_calls"] = g.window->drawCalls();
}

void BM_WindowGarage(benchmark::State& state) {
  Game g;
  if (!g.Open()) {
    state.SkipWithError("no window");
    return;
  }
  Measure(state, g);
}
BENCHMARK(BM_WindowGarage)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WindowDrive(benchmark::State& state) {
  Game g;
  if (!g.Open()) {
    state.SkipWithError("no window");
    return;
  }
  g.rt.Advance(0.5);
  pg::GameController::Instance->IniciarJogo();
  // Three more trucks on the road ahead, as in a room of four players.
  const char* others[] = {"amarokOFF", "hiluxOFF", "saveiroOFF"};
  for (int i = 0; i < 3; ++i) g.rt.Instantiate(others[i], {i % 2 ? 3.0f : -3.0f, 0, 22.0f + 7.0f * static_cast<float>(i)}, {});
  Measure(state, g);
}
BENCHMARK(BM_WindowDrive)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

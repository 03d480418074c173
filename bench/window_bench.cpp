// The game in a window at 1280 × 720, on Mesa's software rasteriser (llvmpipe) with two threads
// unless LIBGL_ALWAYS_SOFTWARE / LP_NUM_THREADS say otherwise. Run it under an X server, pinned to
// two cores:
//   SDL_VIDEODRIVER=x11 xvfb-run -a -s "-screen 0 1280x720x24" taskset -c 2,3 build/bench/bench_window
// Without a display it uses SDL's offscreen driver and waits for each frame to be drawn. Each
// frame of the garage and the drive is a whole frame of the window, without vsync: events, one
// runtime frame, the scene, the interface and the swap.
//   BM_WindowGarage   the garage with the sound panel open, music on and the crowd dancing
//   BM_WindowDrive    a drive with four trucks in view, a name tag over each of the other three
//   BM_WindowPacing   30 s of that drive as the game plays it, with vsync: the window follows the
//                     display's refresh, or keeps to its rate itself where the swap does not wait
//                     (as under Xvfb)
//   BM_FirstFrame     the game's process, from its start to its first window frame
// Counters: fps (frames per second), p99_ms (the 99th-percentile frame time), draw_calls and
// triangles of a frame;
// BM_WindowPacing gives fps, median_ms, p99_ms, max_ms and over_2x (frames over twice the median),
// with paced_itself 1 when the window kept to the rate itself and period_ms its frame period;
// BM_FirstFrame gives first_frame_s (median of its runs) and its slowest run.
// PG_BENCH_QUALITY=low|high draws in that quality (else the game's own choice for the renderer);
// PG_BENCH_SHOTS=folder saves a picture of each measured view there.
#include <benchmark/benchmark.h>

#include <SDL.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "frontend/window_app.h"
#include "backends/house_ads.h"
#include "content/builders.h"
#include "content/scene.h"
#include "core/game_controller.h"
#include "platform/log.h"
#include "platform/memory_settings.h"
#include "platform/runtime.h"
#include "platform/vehicle.h"
#include "world/people_animation.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// The rasteriser and the video driver the figures are for; set before any window opens.
void ChooseRenderer() {
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
  setenv("LP_NUM_THREADS", "2", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  if (!getenv("DISPLAY") && !getenv("WAYLAND_DISPLAY")) setenv("SDL_VIDEODRIVER", "offscreen", 0);
}

bool Offscreen() {
  const char* d = getenv("SDL_VIDEODRIVER");
  return d && std::string(d) == "offscreen";
}

struct Game {
  pg::MemorySettings settings;
  pg::MemoryLog log;
  pg::Runtime rt{settings};
  pg::HouseAds ads;
  std::unique_ptr<pg::WindowApp> window;
  void (*finish)() = nullptr;  // glFinish, under the offscreen driver (its swap waits for nothing)

  bool Open(benchmark::State& state, bool vsync = false) {
    ChooseRenderer();
    std::string why;
    pg::WindowApp::Options o;
    o.vsync = vsync;
    if (const char* q = getenv("PG_BENCH_QUALITY")) o.quality = q;
    window = pg::WindowApp::Open(o, &why);
    if (!window) {
      state.SkipWithError(("no window: " + why).c_str());
      return false;
    }
    if (Offscreen()) finish = reinterpret_cast<void (*)()>(SDL_GL_GetProcAddress("glFinish"));
    window->Attach(rt, &ads);
    rt.Provide<pg::ads::AdsSdk>(&ads);
    rt.SetFrameHook([this] { ads.Advance(rt.deltaTime()); });
    rt.SetSceneBuilder(pg::BuildScene);
    rt.LoadFirstScene();
    return true;
  }

  void Step() {
    window->Step();
    if (finish) finish();
  }
  void Run(double seconds) {
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    while (Clock::now() < end) Step();
  }
};

void Shot(Game& g, const char* name) {
  const char* dir = getenv("PG_BENCH_SHOTS");
  if (!dir) return;
  std::string why;
  if (!g.window->SaveScreenshot((fs::path(dir) / name).string(), &why)) std::cerr << why << "\n";
}

// Times each frame; fps over the whole run and the 99th percentile of the frame times.
void Measure(benchmark::State& state, Game& g) {
  std::vector<double> ms;
  using Clock = std::chrono::steady_clock;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    g.Step();
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  if (ms.empty()) return;
  double total = 0;
  for (double m : ms) total += m;
  std::sort(ms.begin(), ms.end());
  state.counters["fps"] = 1000.0 * static_cast<double>(ms.size()) / total;
  state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
  state.counters["draw_calls"] = g.window->drawCalls();
  state.counters["triangles"] = g.window->triangles();
}

void BM_WindowGarage(benchmark::State& state) {
  Game g;
  g.settings.SetInt("unlock02", 1);  // the sound panel opens without an ad
  if (!g.Open(state)) return;
  g.Run(0.3);
  pg::GameController& gc = *pg::GameController::Instance;
  gc.PainelSom();
  gc.SetPlayingSound();
  // Everyone dances from now on, not only from their next decision.
  for (const auto& o : g.rt.objects())
    if (auto* p = o->GetComponent<pg::PeopleAnimation>()) p->UpdateAnimation();
  g.Run(2.0);  // the camera's move to the truck's bed
  Shot(g, "bench-garage.png");
  Measure(state, g);
}
BENCHMARK(BM_WindowGarage)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5);

// The driving screen with three more trucks on the road ahead, as in a room of four players,
// each with a name tag.
void StartDrive(Game& g) {
  g.Run(0.3);
  pg::GameController::Instance->IniciarJogo();
  const char* others[] = {"amarokOFF", "hiluxOFF", "saveiroOFF"};
  const char* names[] = {"Ana", "Bruno", "Carla"};
  for (int i = 0; i < 3; ++i) {
    pg::GameObject* t = g.rt.Instantiate(others[i], {i % 2 ? 2.8f : -2.8f, 0, 40.0f + 6.0f * static_cast<float>(i)}, {});
    if (!t) continue;
    pg::GameObject& tag = pg::content::Make(g.rt, "playerName", t, {0, 2.6f, 0});
    auto& text = tag.AddComponent<pg::Text>();
    text.fontSize = 40;
    text.text = names[i];
  }
}

void BM_WindowDrive(benchmark::State& state) {
  Game g;
  if (!g.Open(state)) return;
  StartDrive(g);
  g.Run(1.5);
  Shot(g, "bench-drive.png");
  Measure(state, g);
}
BENCHMARK(BM_WindowDrive)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5);

// From the window's start: the drive, the player's truck driven on along a wide curve, every
// frame's time from the start of one to the start of the next (the window's own wait included).
void BM_WindowPacing(benchmark::State& state) {
  Game g;
  if (!g.Open(state, true)) return;
  using Clock = std::chrono::steady_clock;
  std::vector<double> ms;
  for (auto _ : state) {
    StartDrive(g);
    pg::DrivingInput& input = pg::VehiclePackage::Of(g.rt).input;
    input.throttle = 0.7f;
    input.steer = 0.25f;
    const auto end = Clock::now() + std::chrono::seconds(30);
    auto last = Clock::now();
    while (last < end) {
      g.Step();
      const auto now = Clock::now();
      ms.push_back(std::chrono::duration<double, std::milli>(now - last).count());
      last = now;
    }
  }
  if (ms.empty()) return;
  double total = 0;
  for (double m : ms) total += m;
  std::vector<double> sorted = ms;
  std::sort(sorted.begin(), sorted.end());
  const double median = sorted[sorted.size() / 2];
  state.counters["fps"] = 1000.0 * static_cast<double>(ms.size()) / total;
  state.counters["median_ms"] = median;
  state.counters["p99_ms"] = sorted[std::min(sorted.size() - 1, sorted.size() * 99 / 100)];
  state.counters["max_ms"] = sorted.back();
  state.counters["over_2x"] =
      static_cast<double>(std::count_if(ms.begin(), ms.end(), [median](double m) { return m > 2 * median; }));
  state.counters["paced_itself"] = g.window->pacingItself() ? 1 : 0;
  state.counters["period_ms"] = g.window->framePeriod() * 1000.0;
}
BENCHMARK(BM_WindowPacing)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

double Monotonic() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The game with a one-frame script; the probe (preloaded into it) notes when SDL_GL_SwapWindow
// first returns, on the same clock as the moment just before the process is started.
void BM_FirstFrame(benchmark::State& state) {
  ChooseRenderer();
  const fs::path dir = fs::temp_directory_path() / ("pg-bench-first-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string script = (dir / "one-frame.pgs").string(), note = (dir / "probe.txt").string();
  std::ofstream(script) << "wait 0.01\n";
  std::string bin = PG_GAME_BINARY, profile = (dir / "profile").string();
  char* argv[] = {bin.data(), const_cast<char*>("--profile"), profile.data(), const_cast<char*>("--script"),
                  const_cast<char*>(script.c_str()), const_cast<char*>("--log"), const_cast<char*>("/dev/null"),
                  nullptr};
  std::vector<double> seconds;
  for (auto _ : state) {
    fs::remove(note);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.push_back("LD_PRELOAD=" PG_FIRST_FRAME_PROBE);
    env.push_back("PG_PROBE_OUT=" + note);
    const double start = Monotonic();
    env.push_back("PG_PROBE_START=" + std::to_string(start));
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, bin.c_str(), nullptr, nullptr, argv, envp.data()) != 0) {
      state.SkipWithError("cannot start the game");
      break;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    double s = -1;
    std::ifstream(note) >> s;
    if (s < 0) {
      state.SkipWithError("the game showed no window frame (no display?)");
      break;
    }
    seconds.push_back(s);
  }
  fs::remove_all(dir);
  if (seconds.empty()) return;
  std::sort(seconds.begin(), seconds.end());
  state.counters["first_frame_s"] = seconds[seconds.size() / 2];
  state.counters["slowest_s"] = seconds.back();
}
BENCHMARK(BM_FirstFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(7);

}  // namespace

BENCHMARK_MAIN();

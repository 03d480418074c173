#include "app/game_app.h"

#include <chrono>
#include <filesystem>
#include <thread>
#include <fstream>
#include <iostream>
#include <random>

#include "app/commands.h"
#include "app/online_service.h"
#include "app/scenario.h"
#include "app/window_app.h"
#include "backends/bullet_physics.h"
#include "backends/house_ads.h"
#include "platform/vehicle.h"
#include "backends/data_folder.h"
#include "backends/sqlite_settings.h"
#include "backends/wav_decoder.h"
#include "content/scene.h"
#include "platform/log.h"
#include "platform/runtime.h"

namespace pg {

namespace {

class StreamLog final : public LogSink {
 public:
  explicit StreamLog(std::ostream& out) : out_(out) { AddLogSink(this); }
  ~StreamLog() override { RemoveLogSink(this); }
  void Write(std::string_view line) override { out_ << line << '\n'; }

 private:
  std::ostream& out_;
};

// Sleeps while game time runs ahead of the wall clock, from the moment pacing is switched on.
class WallClockPacer {
 public:
  void Pace(double gameTime, bool on) {
    using Clock = std::chrono::steady_clock;
    if (!on) {
      active_ = false;
      return;
    }
    if (!active_) {
      active_ = true;
      startWall_ = Clock::now();
      startGame_ = gameTime;
      return;
    }
    const auto due = startWall_ + std::chrono::duration_cast<Clock::duration>(
                                      std::chrono::duration<double>(gameTime - startGame_));
    if (due > Clock::now()) std::this_thread::sleep_until(due);
  }

 private:
  bool active_ = false;
  std::chrono::steady_clock::time_point startWall_;
  double startGame_ = 0;
};

}  // namespace

void InstallCommands(ScenarioRunner& runner, AppServices services) {
  InstallAdCommands(runner, services);
  InstallDriveCommands(runner, services);
  InstallNetworkCommands(runner, services);
  InstallWindowCommands(runner, services);
  InstallMusicCommands(runner, services);
}

int RunGame(const AppOptions& options) {
  // The log goes to standard output, or to a file; tests and the runner read the memory copy.
  std::ofstream logFile;
  if (!options.logFile.empty()) {
    logFile.open(options.logFile, std::ios::app);
    if (!logFile) {
      std::cerr << "cannot open log file " << options.logFile << "\n";
      return 1;
    }
  }
  StreamLog console(options.logFile.empty() ? std::cout : logFile);
  MemoryLog memory;

  const std::filesystem::path folder = options.profile.empty() ? DefaultDataFolder() : std::filesystem::path(options.profile);
  std::unique_ptr<Settings> settings = SqliteSettings::Open(folder);

  // The services outlive the runtime: the scene's behaviours let go of them when it is destroyed.
  std::unique_ptr<vehicle::VehiclePhysics> physics = vehicle::MakeBulletPhysics();
  HouseAds houseAds;
  std::string serverError;
  std::unique_ptr<OnlineService> online = OnlineService::Create(options.server, serverError);
  if (!online) {
    std::cerr << "pickup-garage: " << serverError << "\n";
    return 2;
  }
  Runtime runtime(*settings);
  runtime.vehicles().physics = physics.get();
  runtime.Provide<Multiplayer>(online.get());
  runtime.Provide<ads::AdsSdk>(&houseAds);
  WavDecoder wavDecoder;
  runtime.Provide<AudioDecoder>(&wavDecoder);
  // The ads network's clock follows game time, so scripted runs are the same every time. The
  // network is polled once a frame; while it is in use, a headless run keeps game time in step
  // with the wall clock, so that games on one server meet.
  WallClockPacer pacer;
  runtime.SetFrameHook([&] {
    houseAds.Advance(runtime.deltaTime());
    online->Poll(runtime.time());
    if (options.headless) pacer.Pace(runtime.time(), online->State() != ConnectionState::kDisconnected);
  });
  runtime.random().Seed(options.seed ? *options.seed : (options.headless ? 1 : std::random_device{}()));
  runtime.SetSceneBuilder(BuildScene);

  // The window, when there is a display; it must be there before the scene loads, so the menu
  // music that starts with the scene is heard.
  std::unique_ptr<WindowApp> window;
  if (!options.headless) {
    std::string why;
    WindowApp::Options wo;
    wo.fullscreen = options.fullscreen;
    wo.quality = options.quality;
    window = WindowApp::Open(wo, &why);
    if (window) window->Attach(runtime, &houseAds);
    else std::cerr << "pickup-garage: no window (" << why << "); running headless\n";
  }

  runtime.LoadFirstScene();

  int status = 0;
  ScenarioRunner runner(runtime, memory, std::cout);
  InstallCommands(runner, {&runtime, &houseAds, online.get(), window.get()});
  try {
    if (options.script.empty()) {
      if (window) {
        while (window->Step()) {
        }
      } else {
        // No script: a few seconds of the garage, then the state.
        runner.RunLine("wait 3");
        runner.RunLine("dump");
      }
    } else if (options.script == "-") {
      status = runner.Run(std::cin, std::cerr, "stdin");
    } else {
      std::ifstream in(options.script);
      if (!in) {
        std::cerr << "cannot open script " << options.script << "\n";
        return 2;
      }
      status = runner.Run(in, std::cerr, options.script);
    }
    if (window && options.stay && !options.script.empty())
      while (window->Step()) {
      }
  } catch (const WindowClosed&) {
    // The player closed the window during the script: the game ends there.
  }
  if (window && !options.screenshot.empty()) {
    std::string error;
    if (!window->SaveScreenshot(options.screenshot, &error)) {
      std::cerr << "pickup-garage: " << error << "\n";
      if (status == 0) status = 1;
    }
  } else if (!options.screenshot.empty()) {
    std::cerr << "pickup-garage: --screenshot needs the window; no screenshot in a headless run\n";
  }
  std::cout.flush();
  return status;
}

}  // namespace pg

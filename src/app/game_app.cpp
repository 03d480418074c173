#include "app/game_app.h"

#include <chrono>
#include <filesystem>
#include <thread>
#include <fstream>
#include <iostream>
#include <random>

#include "app/commands.h"
#include "app/online_service.h"
#include "app/profile_file.h"
#include "app/scenario.h"
#include "frontend/sdl_audio_decoder.h"
#include "frontend/window_app.h"
#include "backends/bullet_physics.h"
#include "backends/house_ads.h"
#include "platform/vehicle.h"
#include "backends/data_folder.h"
#include "backends/sqlite_settings.h"
#include "content/scene.h"
#include "platform/log.h"
#include "platform/runtime.h"
#include "platform/voice.h"
#include "voice/file_microphone.h"
#include "voice/voice_engine.h"
#include "voice/wav_voice_output.h"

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
  static constexpr std::chrono::milliseconds kMaxLag{250};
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
    const auto now = Clock::now();
    if (due > now) {
      std::this_thread::sleep_until(due);
    } else if (now - due > kMaxLag) {
      // The game stood still (a script waiting on its standard input, a stall): it goes on from
      // here instead of racing through the time it missed, which would send a burst to the room.
      startWall_ = now;
      startGame_ = gameTime;
    }
  }

 private:
  bool active_ = false;
  std::chrono::steady_clock::time_point startWall_;
  double startGame_ = 0;
};

// A script file: a regular file (a folder or a device is no script: a folder reads as empty, the
// zero device never ends) of at most the runner's size.
bool OpenScript(const std::string& path, std::ifstream& in, std::string& why) {
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (ec || !std::filesystem::exists(status)) {
    why = "no such file";
    return false;
  }
  if (!std::filesystem::is_regular_file(status)) {
    why = std::filesystem::is_directory(status) ? "a folder, not a file" : "not a regular file (use - for standard input)";
    return false;
  }
  const auto size = std::filesystem::file_size(path, ec);
  if (!ec && size > ScenarioRunner::kMaxScriptBytes) {
    why = "script of " + std::to_string(size) + " bytes, over the " + std::to_string(ScenarioRunner::kMaxScriptBytes) +
          " bytes (16 MiB) a script may have";
    return false;
  }
  in.open(path, std::ios::binary);
  if (!in) {
    why = "cannot open it";
    return false;
  }
  return true;
}

}  // namespace

void InstallCommands(ScenarioRunner& runner, AppServices services) {
  InstallAdCommands(runner, services);
  InstallDriveCommands(runner, services);
  InstallNetworkCommands(runner, services);
  InstallWindowCommands(runner, services);
  InstallMusicCommands(runner, services);
  InstallSummaryCommands(runner, services);
  InstallVoiceCommands(runner, services);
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
  if (!options.exportProfile.empty()) return ExportProfile(folder, options.exportProfile, std::cout, std::cerr);
  if (!options.importProfile.empty()) return ImportProfile(folder, options.importProfile, std::cout, std::cerr);
  std::unique_ptr<Settings> settings = OpenSaveFile(folder);

  // The services outlive the runtime: the scene's behaviours let go of them when it is destroyed.
  std::unique_ptr<vehicle::VehiclePhysics> physics = vehicle::MakeBulletPhysics();
  HouseAds houseAds;
  std::string serverError;
  std::unique_ptr<OnlineService> online = OnlineService::Create(options.server, serverError);
  if (!online) {
    std::cerr << "pickup-garage: " << serverError << "\n";
    return 2;
  }
  // One song decoder for every run and for --mic: the window's mixer, or one of its own for the
  // length of a decode, on SDL's dummy driver.
  SdlMixerDecoder songDecoder;
  std::unique_ptr<VoiceCapture> mic;
  if (!options.mic.empty()) {
    std::optional<AudioClip> clip = songDecoder.Decode(options.mic);
    if (!clip) {
      std::cerr << "pickup-garage: --mic " << options.mic << " is not a sound file this game can read\n";
      return 2;
    }
    mic = std::make_unique<voice::FileMicrophone>(*clip);
  }
  std::unique_ptr<VoiceOutput> voiceOut;
  if (!options.voiceOut.empty()) {
    std::string error;
    voiceOut = voice::WavVoiceOutput::Create(options.voiceOut, &error);
    if (!voiceOut) {
      std::cerr << "pickup-garage: --voice-out: " << error << "\n";
      return 2;
    }
  }
  voice::VoiceEngine voice(*online);
  Runtime runtime(*settings);
  runtime.Provide<VoiceChat>(&voice);
  runtime.Provide<vehicle::VehiclePhysics>(physics.get());
  runtime.Provide<Multiplayer>(online.get());
  runtime.Provide<ads::AdsSdk>(&houseAds);
  runtime.Provide<AudioDecoder>(&songDecoder);
  // The ads network's clock follows game time, so scripted runs are the same every time. The
  // network is polled once a frame; while it is in use, a headless run keeps game time in step
  // with the wall clock, so that games on one server meet. The voice chat runs just before the
  // network, so the frames it sends leave in the same frame; its clock is the game's ticks, which
  // a scene reload does not reset.
  WallClockPacer pacer;
  runtime.SetFrameHook([&] {
    houseAds.Advance(runtime.deltaTime());
    voice.Tick(static_cast<double>(runtime.ticks()) / Runtime::kTicksPerSecond);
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

  // The voice chat's devices: the files the flags name, else the window's microphone and speakers,
  // else none. The window's go before the window does.
  if (window && !mic) mic = window->MakeMicrophone();
  if (window && !voiceOut) voiceOut = window->MakeVoiceOutput();
  voice.UseDevices(std::move(mic), std::move(voiceOut));
  struct ReleaseDevices {
    voice::VoiceEngine& engine;
    ~ReleaseDevices() { engine.UseDevices(nullptr, nullptr); }
  } releaseDevices{voice};

  runtime.LoadFirstScene();

  int status = 0;
  ScenarioRunner runner(runtime, memory, std::cout);
  InstallCommands(runner, {&runtime, &houseAds, online.get(), window.get(), &voice});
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
      std::string why;
      std::ifstream in;
      if (OpenScript(options.script, in, why)) {
        status = runner.Run(in, std::cerr, options.script);
      } else {
        std::cerr << "cannot open script " << options.script << ": " << why << "\n";
        return 2;
      }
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

#include "app/game_app.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>

#include "app/commands.h"
#include "app/scenario.h"
#include "backends/house_ads.h"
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

}  // namespace

void InstallCommands(ScenarioRunner& runner, AppServices services) {
  InstallAdCommands(runner, services);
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

  Runtime runtime(*settings);
  HouseAds houseAds;
  runtime.Provide<ads::AdsSdk>(&houseAds);
  WavDecoder wavDecoder;
  runtime.Provide<AudioDecoder>(&wavDecoder);
  // The ads network's clock follows game time, so scripted runs are the same every time.
  runtime.SetFrameHook([&] { houseAds.Advance(runtime.deltaTime()); });
  runtime.random().Seed(options.seed ? *options.seed : (options.headless ? 1 : std::random_device{}()));
  runtime.SetSceneBuilder(BuildScene);

  if (!options.headless) {
    std::cerr << "pickup-garage: the window front end is not part of this build yet; running headless\n";
  }

  runtime.LoadFirstScene();

  int status = 0;
  ScenarioRunner runner(runtime, memory, std::cout);
  InstallCommands(runner, {&runtime, &houseAds});
  if (options.script.empty()) {
    // No script: a few seconds of the garage, then the state.
    runner.RunLine("wait 3");
    runner.RunLine("dump");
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
  std::cout.flush();
  return status;
}

}  // namespace pg

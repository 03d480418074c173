#pragma once
// Wires the game together: settings back end, runtime, scene, scenario runner, and runs the loop.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace pg {

struct AppOptions {
  bool headless = false;
  std::string script;   // scenario file, "-" for standard input
  std::string profile;  // data folder; empty: the player's default
  std::string server;   // HOST[:PORT] of the room server
  std::optional<uint64_t> seed;
  std::string logFile;
  std::string screenshot;
  bool stay = false;
  bool fullscreen = false;
  std::string mic;       // WAV file played as the microphone, looping; empty: the device's (window) or none
  std::string voiceOut;  // WAV file the other players' voices are written to; empty: the speakers or none
  std::string exportProfile;  // write the profile to this file and exit
  std::string importProfile;  // replace the profile with this file's and exit
  std::string quality;  // "low", "high", or empty to choose from the GL renderer
};

class ScenarioRunner;
class Runtime;
class HouseAds;
class WindowApp;
class Multiplayer;
class VoiceChat;

// The back ends of one run, for the scenario commands that drive them (null in --help).
struct AppServices {
  Runtime* runtime = nullptr;
  HouseAds* houseAds = nullptr;
  Multiplayer* online = nullptr;
  WindowApp* window = nullptr;  // null in headless runs
  VoiceChat* voice = nullptr;
};

// Adds every feature's scenario commands to a runner.
void InstallCommands(ScenarioRunner& runner, AppServices services);

// Runs the game; returns the process exit status.
int RunGame(const AppOptions& options);

}  // namespace pg

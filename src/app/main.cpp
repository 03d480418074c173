// pickup-garage: the game. Flags choose the back ends; the scene and its rules are the same in
// every kind of run.
#include <CLI/CLI.hpp>

#include <iostream>

#include "app/game_app.h"
#include "app/scenario.h"
#include "platform/log.h"
#include "platform/memory_settings.h"
#include "platform/runtime.h"

int main(int argc, char** argv) {
  pg::AppOptions o;
  CLI::App app{"Pickup Garage: customise your pickup in the garage and drive it, alone or online."};
  app.add_flag("--headless", o.headless, "run without a window (the same scene, fixed 1/60 s frames)");
  app.add_option("--script", o.script, "play a scenario script, one command a line (- for standard input)");
  app.add_option("--profile", o.profile, "folder of the save file (default: the player's data folder)");
  app.add_option("--server", o.server, "room server for online play, HOST[:PORT]");
  app.add_option("--seed", o.seed, "seed of the game's random numbers");
  app.add_option("--log", o.logFile, "write the game's log to this file instead of standard output");
  app.add_option("--screenshot", o.screenshot, "save the last frame to this PNG file at exit (window mode)");
  app.add_flag("--stay", o.stay, "keep the window open when the script ends");
  app.add_flag("--fullscreen", o.fullscreen, "start in full screen");
  app.add_option("--mic", o.mic, "voice chat: a WAV file as the microphone, looping (default: the capture device)");
  app.add_option("--voice-out", o.voiceOut,
                 "voice chat: write what would be heard of the other players to this WAV file (48 kHz mono)");
  auto* exportProfile = app.add_option("--export-profile", o.exportProfile,
                                       "write the whole garage profile to FILE (a small JSON file) and exit")
                            ->type_name("FILE");
  app.add_option("--import-profile", o.importProfile,
                 "replace the garage profile with the one in FILE and exit; the file is checked first, "
                 "and the save file before it is kept beside it")
      ->type_name("FILE")
      ->excludes(exportProfile);
  app.add_option("--quality", o.quality,
                 "drawing quality, low or high (default: low on software rasterisers such as llvmpipe, else high)")
      ->check(CLI::IsMember({"low", "high"}));

  // The scenario commands, for --help.
  {
    pg::MemorySettings scratch;
    pg::Runtime rt(scratch);
    pg::MemoryLog log;
    pg::ScenarioRunner runner(rt, log, std::cout);
    pg::InstallCommands(runner, {});
    app.footer("Scenario commands (--script):\n" + pg::ScenarioRunner::CommandHelp());
  }

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // --help is not an error; a bad flag is one of usage, like a bad script line: status 2.
    return app.exit(e) == 0 ? 0 : 2;
  }
  return pg::RunGame(o);
}

// pickup-garage: the game. Flags choose the back ends; the scene and its rules are the same in
// every kind of run.
#include <CLI/CLI.hpp>

#include <iostream>

#include "app/game_app.h"
#include "app/scenario.h"
#include "backends/data_folder.h"
#include "backends/sqlite_settings.h"
#include "platform/build_info.h"
#include "platform/log.h"
#include "platform/memory_settings.h"
#include "platform/runtime.h"

// Binds each flag to a field of one AppOptions, builds the --help footer, parses, then hands the
// options to RunGame, whose result becomes the exit status. A flag that is not given leaves its
// field at the default from game_app.h, so RunGame sees an empty text or an empty seed rather than
// a special value.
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
  app.add_option("--mic", o.mic,
                 "voice chat: a sound file (WAV, ogg, mp3, flac) as the microphone, looping (default: the capture "
                 "device)");
  app.add_option("--voice-out", o.voiceOut,
                 "voice chat: write what would be heard of the other players to this WAV file (48 kHz mono)");
  // The returned option is kept only so that --import-profile can exclude it below. Giving both
  // flags is then a parse error, which ends the run with status 2 before either file is touched.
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
    // A throwaway runtime on in-memory settings, there only so that the commands can register
    // their help texts; --help therefore never opens the player's save file. It is built on every
    // start, because the footer must be ready before parse(), which is where --help is answered.
    pg::MemorySettings scratch;
    pg::Runtime rt(scratch);
    pg::MemoryLog log;
    pg::ScenarioRunner runner(rt, log, std::cout);
    // The services are all null here. Installing only captures the pointers, and no handler runs
    // on this runner, so nothing follows them.
    pg::InstallCommands(runner, {});
    const std::filesystem::path folder = pg::DefaultDataFolder();
    app.footer(
        "Save file: settings.db in the player's data folder, $XDG_DATA_HOME/pickup-garage (when\n"
        "XDG_DATA_HOME is an absolute path), else ~/.local/share/pickup-garage; for you now: " +
        (folder.empty() ? std::string("none (no home folder)") : pg::SqliteSettings::FileIn(folder).string()) +
        "\n--profile FOLDER uses FOLDER/settings.db instead.\n\n"
        "Environment:\n"
        "  XDG_DATA_HOME    where the data folder is (above)\n"
        "  SDL_VIDEODRIVER  SDL's video driver for the window (x11, wayland, ...); without a display\n"
        "                   the game runs headless, as --headless does\n"
        "  SDL_AUDIODRIVER  SDL's audio driver (pulseaudio, pipewire, alsa, dummy for silence); without\n"
        "                   a sound device the game plays silent\n\n"
        "Exit status: 0 when the run ends well; 2 for a bad flag or a script line that cannot be run;\n"
        "1 for the rest (a log file or a screenshot that cannot be written).\n\n"
        "Scenario commands (--script):\n" + pg::ScenarioRunner::CommandHelp());
  }
  app.set_version_flag("--version", pg::build::VersionLine("pickup-garage"));

  // CLI11 reports --help, --version and bad input alike by throwing from parse(). exit() prints
  // the fitting text and returns 0 for the first two; its other codes are all folded into 2.
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // --help and --version are no errors; a bad flag is one of usage, like a bad script line: status 2.
    return app.exit(e) == 0 ? 0 : 2;
  }
  // Reached only when every flag was accepted, so quality is "low", "high" or empty here.
  return pg::RunGame(o);
}

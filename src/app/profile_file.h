#pragma once
// The save file as the game opens it, and the garage profile carried to another machine in a
// small JSON file:
//   {"format": "pickup-garage profile", "version": 1,
//    "settings": {"MYNAME": {"type": "text", "value": "Ana"}, "unlock04": {"type": "int", "value": 1}, ...}}
// An import takes only what the game itself could have written: known keys, their types, values
// in their ranges (see content/profile_keys.h).
#include <filesystem>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "backends/sqlite_settings.h"

namespace pg {

// How the game's keys are saved: an unlock durable before its write returns, with a fresh last
// good copy; everything else (a colour drag, a garage button) behind the game loop, so that no
// frame waits for the disk.
SqliteSettings::Options SaveOptions();
std::unique_ptr<Settings> OpenSaveFile(const std::filesystem::path& folder);

// The profile file's text for these entries (every key of the table among them, sorted); the
// others go to `leftOut`, one line each saying why.
std::string ProfileJson(const std::vector<Settings::Entry>& entries, std::vector<std::string>* leftOut);
// Reads and checks a profile file's text. Returns why it cannot be imported, or the empty text
// and the profile's entries.
std::string ParseProfile(std::string_view text, std::vector<Settings::Entry>* entries);

// --export-profile and --import-profile: the process's exit status (0, or 2 with the reason on
// `err`). A bad file changes nothing.
int ExportProfile(const std::filesystem::path& folder, const std::filesystem::path& file, std::ostream& out,
                  std::ostream& err);
int ImportProfile(const std::filesystem::path& folder, const std::filesystem::path& file, std::ostream& out,
                  std::ostream& err);

}  // namespace pg

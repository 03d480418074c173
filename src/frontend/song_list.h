#pragma once
// The song chooser's list, without ImGui: where it starts, how it sorts, how a long name is cut.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace pg {

struct SongEntry {
  std::string name;
  bool folder = false;
};

// Folders first, then songs; each by name without regard to case or accents (ASCII and the
// letters of Latin-1, so "Água" sits with "agua" among the a's), ties in byte order.
void SortSongEntries(std::vector<SongEntry>& entries);

// The folders and song files of `folder` (hidden ones left out), sorted; empty when it cannot be
// read.
std::vector<SongEntry> ListSongFolder(const std::filesystem::path& folder);

// `text` as it fits in `width`, by `measure` (the width of a text): whole when it fits, else the
// longest start of it (whole UTF-8 characters, trailing spaces dropped) followed by "…".
std::string FitWithEllipsis(const std::string& text, float width, const std::function<float(std::string_view)>& measure);

// The desktop's music folder, read as desktops do: XDG_MUSIC_DIR from `configHome`/user-dirs.dirs
// ("$HOME/Música" on a Portuguese desktop, or an absolute path), else `environment` (the
// XDG_MUSIC_DIR variable, in the same form), as xdg-user-dir reads them. When neither names one,
// or the folder named is not there, home's "Music" if it exists, else `home` itself.
std::filesystem::path MusicFolder(const std::filesystem::path& home, const std::filesystem::path& configHome,
                                  std::string_view environment = {});
// The same with home, the configuration folder and the variable from the environment (HOME,
// XDG_CONFIG_HOME, XDG_MUSIC_DIR); the current folder without a HOME.
std::filesystem::path MusicFolderFromEnvironment();

}  // namespace pg

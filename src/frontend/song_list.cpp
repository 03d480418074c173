#include "frontend/song_list.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "frontend/sdl_audio_decoder.h"

namespace pg {

namespace {

// The sort key of a name: ASCII in lower case, and the Latin-1 letters (UTF-8 C3 80..C3 BF) as
// their plain lower-case letter, so "Água" sits with "agua" and "Ópera" with "opera"; other bytes
// are kept.
std::string Folded(std::string_view s) {
  // À..ÿ; '\0' for the two signs (× ÷), which are kept as they are.
  static const char kBase[] = "aaaaaaaceeeeiiiidnooooo\0ouuuuyts"
                              "aaaaaaaceeeeiiiidnooooo\0ouuuuyty";
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 'A' && c <= 'Z') {
      out += static_cast<char>(c + 32);
    } else if (c == 0xC3 && i + 1 < s.size() && (static_cast<unsigned char>(s[i + 1]) & 0xC0) == 0x80) {
      const char base = kBase[(static_cast<unsigned char>(s[i + 1]) & 0x3F)];
      if (base) out += base;
      else out.append(s.substr(i, 2));
      ++i;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace

void SortSongEntries(std::vector<SongEntry>& entries) {
  std::vector<std::pair<std::string, SongEntry>> keyed;
  keyed.reserve(entries.size());
  for (SongEntry& e : entries) keyed.emplace_back(Folded(e.name), std::move(e));
  // Ties (names that differ only in case or accents) in byte order.
  std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    if (a.second.folder != b.second.folder) return a.second.folder;
    if (a.first != b.first) return a.first < b.first;
    return a.second.name < b.second.name;
  });
  entries.clear();
  for (auto& [key, e] : keyed) entries.push_back(std::move(e));
}

std::vector<SongEntry> ListSongFolder(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  std::vector<SongEntry> entries;
  std::error_code ec;
  for (fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end; !ec && it != end;
       it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (name.empty() || name[0] == '.') continue;
    std::error_code kind;
    const bool dir = it->is_directory(kind);
    if (dir || IsSongFile(name)) entries.push_back({std::move(name), dir});
  }
  SortSongEntries(entries);
  return entries;
}

std::string FitWithEllipsis(const std::string& text, float width, const std::function<float(std::string_view)>& measure) {
  if (measure(text) <= width) return text;
  static const std::string kEllipsis = "\xE2\x80\xA6";
  // Character boundaries, longest start first.
  std::vector<size_t> cuts;
  for (size_t i = 1; i < text.size(); ++i)
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) cuts.push_back(i);
  for (auto it = cuts.rbegin(); it != cuts.rend(); ++it) {
    std::string start = text.substr(0, *it);
    while (!start.empty() && start.back() == ' ') start.pop_back();
    if (!start.empty() && measure(start + kEllipsis) <= width) return start + kEllipsis;
  }
  return kEllipsis;
}

std::filesystem::path MusicFolder(const std::filesystem::path& home, const std::filesystem::path& configHome,
                                  std::string_view environment) {
  namespace fs = std::filesystem;
  std::error_code ec;
  std::ifstream in(configHome / "user-dirs.dirs");
  std::string line, value;
  bool found = false;
  // Lines such as XDG_MUSIC_DIR="$HOME/Música"; the last one counts, as when the shell reads it.
  while (std::getline(in, line)) {
    const size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#') continue;
    static const std::string kKey = "XDG_MUSIC_DIR=";
    if (line.compare(start, kKey.size(), kKey) != 0) continue;
    std::string raw = line.substr(start + kKey.size());
    while (!raw.empty() && (raw.back() == '\r' || raw.back() == ' ' || raw.back() == '\t')) raw.pop_back();
    if (raw.size() < 2 || raw.front() != '"' || raw.back() != '"') continue;
    std::string v;
    for (size_t i = 1; i + 1 < raw.size(); ++i) {
      if (raw[i] == '\\' && i + 2 < raw.size()) ++i;  // \" and \\ stand for the character
      v += raw[i];
    }
    value = v;
    found = true;
  }
  if (!found && !environment.empty()) {
    // As xdg-user-dir does: the variable counts where the file does not name the folder.
    value = environment;
    found = true;
  }
  if (found) {
    fs::path dir;
    if (value.rfind("$HOME", 0) == 0 && (value.size() == 5 || value[5] == '/')) {
      std::string rest = value.substr(5);
      while (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
      dir = rest.empty() ? home : home / rest;
    } else if (!value.empty() && value.front() == '/') {
      dir = value;
    }
    if (!dir.empty() && fs::is_directory(dir, ec)) return dir;
  }
  if (fs::is_directory(home / "Music", ec)) return home / "Music";
  return home;
}

std::filesystem::path MusicFolderFromEnvironment() {
  const char* home = std::getenv("HOME");
  if (!home || !*home) {
    std::error_code ec;
    return std::filesystem::current_path(ec);
  }
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is invalid and ignored, as the base directory rules say.
  const std::filesystem::path configHome =
      config && config[0] == '/' ? std::filesystem::path(config) : std::filesystem::path(home) / ".config";
  const char* music = std::getenv("XDG_MUSIC_DIR");
  return MusicFolder(home, configHome, music ? music : "");
}

}  // namespace pg

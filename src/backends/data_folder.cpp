/*
 * Picks the per-user data folder from environment variables, then the account database; it only
 * builds a path and creates no directory.
 */
#include "backends/data_folder.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace pg {

namespace {

constexpr const char* kGameFolder = "pickup-garage";

// Unset and empty variables both give an empty path, so callers need a single test.
std::filesystem::path Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::filesystem::path(value) : std::filesystem::path();
}

std::filesystem::path AccountHome() {
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  // A user without an entry gives return code 0 with found null, hence both tests.
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr) {
    return {};
  }
  return found->pw_dir;
}

}  // namespace

std::filesystem::path DefaultDataFolder() {
  if (const auto xdg = Env("XDG_DATA_HOME"); xdg.is_absolute()) return xdg / kGameFolder;
  auto home = Env("HOME");
  if (home.empty()) home = AccountHome();
  if (home.empty()) return {};
  return home / ".local" / "share" / kGameFolder;
}

}  // namespace pg

/*
 * Checks which folder DefaultDataFolder picks, by changing XDG_DATA_HOME and HOME through a scoped
 * guard and comparing the path it returns.
 */
#include "backends/data_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace pg {
namespace {

// Sets or clears an environment variable for one test and restores it afterwards.
class EnvVar {
 public:
  EnvVar(const char* name, std::optional<std::string> value) : name_(name) {
    // Copied before the change, since setenv may invalidate getenv's pointer; an unset variable
    // leaves old_ empty, which differs from one set to "".
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  ~EnvVar() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  EnvVar(const EnvVar&) = delete;
  EnvVar& operator=(const EnvVar&) = delete;

 private:
  // Not a copy: the name must outlive this object, as a string literal does.
  const char* name_;
  std::optional<std::string> old_;
};

TEST(DefaultDataFolder, FollowsXdgDataHomeOnlyWhenItIsAbsolute) {
  struct Case {
    std::optional<std::string> xdg;
    const char* expected;
  };
  const Case cases[] = {
      {"/data/player", "/data/player/pickup-garage"},
      {"/data/player/", "/data/player/pickup-garage"},
      {"relative/data", "/home/player/.local/share/pickup-garage"},
      {"", "/home/player/.local/share/pickup-garage"},
      {std::nullopt, "/home/player/.local/share/pickup-garage"},
  };
  EnvVar home("HOME", "/home/player");
  for (const auto& c : cases) {
    // Destroyed at the end of each pass, so no case sees the value of the one before.
    EnvVar xdg("XDG_DATA_HOME", c.xdg);
    EXPECT_EQ(DefaultDataFolder(), std::filesystem::path(c.expected)) << (c.xdg ? *c.xdg : "(unset)");
  }
}

TEST(DefaultDataFolder, WithoutHomeUsesTheAccountsHomeFolder) {
  EnvVar xdg("XDG_DATA_HOME", std::nullopt);
  EnvVar home("HOME", std::nullopt);
  const auto folder = DefaultDataFolder();
  // The account's home differs between machines, so only the path's form and its ending
  // share/pickup-garage are checked.
  EXPECT_TRUE(folder.is_absolute()) << folder;
  EXPECT_EQ(folder.filename(), "pickup-garage");
  EXPECT_EQ(folder.parent_path().filename(), "share");
}

}  // namespace
}  // namespace pg

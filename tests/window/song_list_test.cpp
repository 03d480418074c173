// The song chooser's list: the folder it starts in (the desktop's music folder, from
// user-dirs.dirs or XDG_MUSIC_DIR), its order, and long names cut to the row.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "frontend/song_list.h"

namespace pg {
namespace {

namespace fs = std::filesystem;

// Gives each test a home folder of its own, in which it builds the folders, songs and
// user-dirs.dirs it needs. Two tests check how the music folder is chosen, first with home,
// settings folder and variable passed in, then with them read from the environment. Another checks
// which entries are listed and in what order. The ellipsis test stands apart and needs no files,
// only a measuring function.
class SongFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    home = fs::temp_directory_path() / ("pg-songs-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an earlier run with the same process id may have left, since stray files would
    // show up in the listing.
    fs::remove_all(home);
    fs::create_directories(home / ".config");
  }
  void TearDown() override { fs::remove_all(home); }
  // Opening the stream truncates the file, so each call replaces the previous text, and it is
  // closed again before the caller goes on.
  void UserDirs(const std::string& text) { std::ofstream(home / ".config" / "user-dirs.dirs") << text; }
  fs::path home;
};

TEST_F(SongFolder, StartsInTheDesktopsMusicFolder) {
  fs::create_directories(home / "Música");
  fs::create_directories(home / "Music");
  fs::create_directories(home / "Meus Sons");
  const fs::path absolute = home / "elsewhere";
  fs::create_directories(absolute);
  struct Case {
    const char* what;
    std::string file;
    fs::path expected;
  };
  // The rows share the three folders made above. Where a row's line can't be used, the answer is
  // home / "Music", which exists here; that is why "Músicas", which was never created, gives
  // Music. The "$HOME/" row also needs the trailing slash dropped, as a path ending in a slash
  // doesn't compare equal to home.
  const Case cases[] = {
      {"a Portuguese desktop, as xdg-user-dirs writes it",
       "# This file is written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Área de trabalho\"\n"
       "XDG_MUSIC_DIR=\"$HOME/Música\"\n",
       home / "Música"},
      {"an absolute path", "XDG_MUSIC_DIR=\"" + absolute.string() + "\"\n", absolute},
      {"leading spaces, a space inside and a CR", "  XDG_MUSIC_DIR=\"$HOME/Meus Sons\"\r\n", home / "Meus Sons"},
      {"the last line counts", "XDG_MUSIC_DIR=\"$HOME/Music\"\nXDG_MUSIC_DIR=\"$HOME/Música\"\n", home / "Música"},
      {"a commented line does not", "#XDG_MUSIC_DIR=\"$HOME/Música\"\n", home / "Music"},
      {"a folder that is not there", "XDG_MUSIC_DIR=\"$HOME/Músicas\"\n", home / "Music"},
      {"$HOME alone means home", "XDG_MUSIC_DIR=\"$HOME/\"\n", home},
      {"neither $HOME nor absolute", "XDG_MUSIC_DIR=\"Música\"\n", home / "Music"},
  };
  for (const Case& c : cases) {
    UserDirs(c.file);
    EXPECT_EQ(MusicFolder(home, home / ".config"), c.expected) << c.what;
  }
  // The variable counts only where the file names no music folder.
  UserDirs("XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n");
  // The third argument stands for XDG_MUSIC_DIR and may begin with $HOME, just like a line in the
  // file.
  EXPECT_EQ(MusicFolder(home, home / ".config", "$HOME/Meus Sons"), home / "Meus Sons");
  EXPECT_EQ(MusicFolder(home, home / ".config", absolute.string()), absolute);
  UserDirs("XDG_MUSIC_DIR=\"$HOME/Música\"\n");
  EXPECT_EQ(MusicFolder(home, home / ".config", absolute.string()), home / "Música");
  // No file at all: the variable, else ~/Music, and without it home itself.
  fs::remove(home / ".config" / "user-dirs.dirs");
  EXPECT_EQ(MusicFolder(home, home / ".config", "$HOME/Meus Sons"), home / "Meus Sons");
  EXPECT_EQ(MusicFolder(home, home / ".config"), home / "Music");
  // Must come after the check above, which needs Music to exist; with it gone only home is left to
  // return.
  fs::remove(home / "Music");
  EXPECT_EQ(MusicFolder(home, home / ".config"), home);
}

TEST_F(SongFolder, TheEnvironmentSaysWhereHomeAndTheSettingsAre) {
  fs::create_directories(home / "Música");
  fs::create_directories(home / "outra");
  UserDirs("XDG_MUSIC_DIR=\"$HOME/Música\"\n");
  const char* oldHome = std::getenv("HOME");
  // Copied before HOME is changed, because setenv may invalidate the pointer getenv returned.
  const std::string savedHome = oldHome ? oldHome : "";
  setenv("HOME", home.c_str(), 1);
  unsetenv("XDG_CONFIG_HOME");
  unsetenv("XDG_MUSIC_DIR");
  EXPECT_EQ(MusicFolderFromEnvironment(), home / "Música");
  // XDG_CONFIG_HOME moves the settings; a relative one is ignored.
  fs::create_directories(home / "cfg");
  std::ofstream(home / "cfg" / "user-dirs.dirs") << "XDG_MUSIC_DIR=\"$HOME/outra\"\n";
  setenv("XDG_CONFIG_HOME", (home / "cfg").c_str(), 1);
  EXPECT_EQ(MusicFolderFromEnvironment(), home / "outra");
  // Both settings folders exist and name different music folders, so the result shows which was
  // read: "Música" means .config under home, "outra" would mean cfg.
  setenv("XDG_CONFIG_HOME", "cfg", 1);
  EXPECT_EQ(MusicFolderFromEnvironment(), home / "Música");
  // With no user-dirs.dirs, XDG_MUSIC_DIR itself.
  fs::create_directories(home / "vazio");
  // The folder exists but holds no user-dirs.dirs, so the file in .config is not consulted and the
  // variable decides.
  setenv("XDG_CONFIG_HOME", (home / "vazio").c_str(), 1);
  setenv("XDG_MUSIC_DIR", (home / "outra").c_str(), 1);
  EXPECT_EQ(MusicFolderFromEnvironment(), home / "outra");
  unsetenv("XDG_MUSIC_DIR");
  unsetenv("XDG_CONFIG_HOME");
  setenv("HOME", savedHome.c_str(), 1);
}

TEST_F(SongFolder, FoldersFirstThenSongsWithoutRegardToCaseOrAccents) {
  for (const char* d : {"rock", "Axé", "MPB"}) fs::create_directories(home / d);
  // Plain byte order would put "água.flac" after "Zebra.wav", as its first byte is above the ASCII
  // letters. Compared without accents it reads "agua" and comes before "alfa".
  for (const char* f : {"beta.ogg", "Alfa.mp3", "água.flac", "Zebra.wav", "alfa.MP3", "notas.txt", ".oculta.ogg"})
    std::ofstream(home / f) << "x";
  std::vector<std::string> names;
  std::vector<bool> folders;
  for (const SongEntry& e : ListSongFolder(home)) {
    // SetUp puts this folder into the home being listed; it is no part of the expected names.
    if (e.name == ".config") continue;
    names.push_back(e.name);
    folders.push_back(e.folder);
  }
  // Hidden names and files that are not songs are left out; "Alfa" and "alfa" tie, in byte order.
  EXPECT_EQ(names, (std::vector<std::string>{"Axé", "MPB", "rock", "água.flac", "Alfa.mp3", "alfa.MP3", "beta.ogg",
                                             "Zebra.wav"}));
  // Runs parallel to names: the three folders lead, although "rock" would sort after "beta.ogg" in
  // a single list.
  EXPECT_EQ(folders, (std::vector<bool>{true, true, true, false, false, false, false, false}));
  EXPECT_TRUE(ListSongFolder(home / "missing").empty());
}

TEST(FitWithEllipsis, CutsWholeCharactersAndEndsWithAnEllipsis) {
  // One unit a character, the ellipsis too.
  auto measure = [](std::string_view t) {
    float n = 0;
    // UTF-8 continuation bytes have the top bits 10 and are not counted: ç is C3 A7, of which only
    // C3 adds one.
    for (unsigned char c : t) n += (c & 0xC0) != 0x80;
    return n;
  };
  struct Case {
    const char* text;
    float width;
    const char* expected;
  };
  // At width 10 nine characters and the ellipsis fit, giving "um nome c…". At width 9 the eight
  // kept end in a space, which is dropped, so the result measures only 8. "exatamente" measures
  // exactly 10 and stays whole, so a text equal to the width is not cut. At width 1 there is room
  // for the ellipsis alone.
  const Case cases[] = {
      {"curta.ogg", 20, "curta.ogg"},
      {"exatamente", 10, "exatamente"},
      {"um nome comprido.ogg", 10, "um nome c…"},
      {"um nome comprido.ogg", 9, "um nome…"},  // the space before the cut goes
      {"Canção do mar.mp3", 5, "Canç…"},         // ç is one character of two bytes
      {"abc", 1, "\xE2\x80\xA6"},
  };
  for (const Case& c : cases) EXPECT_EQ(FitWithEllipsis(c.text, c.width, measure), c.expected) << c.text;
}

}  // namespace
}  // namespace pg

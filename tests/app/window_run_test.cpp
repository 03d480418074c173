// The game in a window, end to end: the real binary under SDL's offscreen driver (EGL, no X
// server) plays a script and saves screenshots, which must show the garage and the truck's paint.
#include <gtest/gtest.h>
#include <stb_image.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "support/game_process.h"

namespace pg {
namespace {

namespace fs = std::filesystem;

struct Png {
  int w = 0, h = 0;
  std::vector<unsigned char> rgba;
};

Png Load(const fs::path& p) {
  Png png;
  int n = 0;
  unsigned char* data = stbi_load(p.c_str(), &png.w, &png.h, &n, 4);
  if (data) {
    png.rgba.assign(data, data + static_cast<size_t>(png.w) * static_cast<size_t>(png.h) * 4);
    stbi_image_free(data);
  }
  return png;
}

// Pixels of the middle of the frame (where the garage truck stands) that are mostly one channel.
int Dominant(const Png& p, int channel) {
  int count = 0;
  for (int y = p.h / 4; y < p.h * 3 / 4; ++y)
    for (int x = p.w / 3; x < p.w * 3 / 4; ++x) {
      const unsigned char* px = &p.rgba[(static_cast<size_t>(y) * static_cast<size_t>(p.w) + static_cast<size_t>(x)) * 4];
      const int c = px[channel], o1 = px[(channel + 1) % 3], o2 = px[(channel + 2) % 3];
      if (c > 90 && c > 2 * o1 && c > 2 * o2) ++count;
    }
  return count;
}

class WindowRun : public ::testing::Test {
 protected:
  // The game's environment: SDL's offscreen driver, no sound card.
  static std::string Env() {
    std::string env = "SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy";
#if defined(__SANITIZE_ADDRESS__)
    // Mesa's drivers (loaded with dlopen) keep allocations to the end of the process, which
    // LeakSanitizer reports as leaks of unknown modules and fails the run. Memory errors are still
    // caught; only the leak check is off for the game under GL.
    env += " ASAN_OPTIONS=detect_leaks=0:abort_on_error=1";
#endif
    return env;
  }
  // Runs the game in a window with `script`; returns its exit status (the output goes with a failure).
  int Play(const std::string& name, const std::string& script, const std::string& profile = {},
           std::vector<std::string> flags = {}) {
    return Run(name, script, profile, std::move(flags)).status;
  }
  testing::GameRun Run(const std::string& name, const std::string& script, const std::string& profile = {},
                       std::vector<std::string> flags = {}) {
    const fs::path file = dir / (name + ".pgs");
    std::ofstream(file) << script;
    std::vector<std::string> args = {"--profile", (dir / (profile.empty() ? name : profile)).string(), "--script",
                                     file.string()};
    args.insert(args.end(), flags.begin(), flags.end());
    testing::GameRun run = testing::RunGame(args, Env());
    if (run.status != 0) ADD_FAILURE() << name << ": " << run.out;
    return run;
  }
  testing::TestFolder dir{"pg-window"};
};

// In the window `wait` follows the wall clock, but counts game time: on a loaded machine, where
// frames come late and are capped, it takes longer, and what comes next (a screenshot) still sees
// the game at the time the script asked for.
TEST_F(WindowRun, WaitAdvancesGameTimeByExactlyWhatItSays) {
  const testing::GameRun run = Run("timing", "wait 0.125\ndump\nwait 0.25\ndump\ndrive 1 0 0.125\ndump\n");
  ASSERT_EQ(run.dumps.size(), 3u) << run.out;
  EXPECT_DOUBLE_EQ(run.dumps[0]["time"].get<double>(), 0.125);
  EXPECT_DOUBLE_EQ(run.dumps[1]["time"].get<double>(), 0.375);
  EXPECT_DOUBLE_EQ(run.dumps[2]["time"].get<double>(), 0.5);
}

TEST_F(WindowRun, TheGarageShowsTheTruckInItsPaint) {
  ASSERT_EQ(Play("stock", "wait 1.5\nscreenshot " + (dir / "stock.png").string() + "\n"), 0);
  // A profile with the Saveiro painted pure green.
  ASSERT_EQ(Play("green", "store SAVEIRO_BODY_G float 1\nwait 1.5\nscreenshot " + (dir / "green.png").string() + "\n"), 0);
  const Png stock = Load(dir / "stock.png"), green = Load(dir / "green.png");
  ASSERT_EQ(stock.w, 1280);
  ASSERT_EQ(stock.h, 720);
  ASSERT_EQ(green.w, 1280);

  // Not a blank frame: many different colours.
  std::set<uint32_t> colours;
  for (size_t i = 0; i < stock.rgba.size(); i += 4 * 97)
    colours.insert(stock.rgba[i] << 16 | stock.rgba[i + 1] << 8 | stock.rgba[i + 2]);
  EXPECT_GT(colours.size(), 200u);

  // The stock truck is red; painted, the same place holds far more green and little red.
  const int stockRed = Dominant(stock, 0), stockGreen = Dominant(stock, 1);
  const int greenRed = Dominant(green, 0), greenGreen = Dominant(green, 1);
  EXPECT_GT(stockRed, 20000) << "the red body";
  EXPECT_GT(greenGreen, stockGreen + 15000);
  EXPECT_LT(greenRed, stockRed / 4);
}

TEST_F(WindowRun, ScreenshotAtExitAndAGreyedButtonLooksDifferent) {
  // The dealership's "<" starts greyed out and ">" is active: same size, side by side. Its panel
  // opens once unlocked, which a profile remembers from one run to the next.
  ASSERT_EQ(Play("unlock", "store unlock00 int 1\n", "shared"), 0);
  const fs::path shot = dir / "exit.png";
  ASSERT_EQ(Play("dealer", "wait 0.5\npress BTNConcessionaria\nwait 0.5\n", "shared", {"--screenshot", shot.string()}), 0);
  const Png p = Load(shot);
  ASSERT_EQ(p.w, 1280);
  // painelCarros at (760, 90); "<" at (20, 200) and ">" at (260, 200) in it, 200 × 90.
  auto average = [&](int x0, int y0) {
    long sum[3] = {};
    for (int y = y0 + 20; y < y0 + 70; ++y)
      for (int x = x0 + 10; x < x0 + 30; ++x)
        for (int c = 0; c < 3; ++c) sum[c] += p.rgba[(static_cast<size_t>(y) * 1280 + static_cast<size_t>(x)) * 4 + static_cast<size_t>(c)];
    return std::array<long, 3>{sum[0] / 1000, sum[1] / 1000, sum[2] / 1000};
  };
  const auto off = average(760 + 20, 90 + 200), on = average(760 + 260, 90 + 200);
  // The active button is orange (red well above blue); the greyed one is grey.
  EXPECT_GT(on[0] - on[2], 120);
  EXPECT_LT(std::abs(off[0] - off[2]), 30);
}

}  // namespace
}  // namespace pg

// A newcomer's first run: `make play` on a machine without a display plays the demo and prints
// what it did in a few lines, and where the whole output went, instead of the dump itself.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "support/game_process.h"

namespace pg {
namespace {

using testing::GameRun;
using testing::TestFolder;

std::string Read(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(FirstRun, WithoutADisplayTheDemoPrintsASummaryAndWhereTheDumpWent) {
  TestFolder dir("pg-first-run");
  const auto out = dir / "demo";
  const GameRun run = testing::RunShell("env -u DISPLAY -u WAYLAND_DISPLAY bash " +
                                        testing::ShellQuote(PG_SOURCE_DIR "/scripts/play.sh") + " " +
                                        testing::ShellQuote(PG_GAME_BINARY) + " " + testing::ShellQuote(out.string()));
  ASSERT_EQ(run.status, 0) << run.out;

  // A screenful for a person: no JSON, none of the game's own log lines.
  EXPECT_TRUE(run.dumps.empty());
  EXPECT_EQ(run.out.find('{'), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("aplicando cores"), std::string::npos) << run.out;
  EXPECT_LT(run.out.size(), 3000u) << run.out;

  // The truck as the demo left it: paint, the third wheel model, the nitro its video installed.
  for (const char* shown : {"in the garage, the Saveiro", "paint: body #1A73F2, wheels #F2CC1A",
                            "wheel model 2, rim 1.10", "engine nitro", "3 of 9 panels and upgrades unlocked"})
    EXPECT_NE(run.out.find(shown), std::string::npos) << shown << "\n" << run.out;
  // The drive, with its figures: under way, away from the spawn point, nitro burnt.
  std::smatch m;
  ASSERT_TRUE(std::regex_search(run.out, m, std::regex(R"(driving the Saveiro at (\d+) km/h, (\d+) m from the start)")))
      << run.out;
  EXPECT_GT(std::stoi(m[1]), 30);
  EXPECT_GT(std::stoi(m[2]), 10);
  ASSERT_TRUE(std::regex_search(run.out, m, std::regex(R"(fuel [\d.]+ of 62 l, nitro (\d+) %)"))) << run.out;
  EXPECT_LT(std::stoi(m[1]), 100);

  // Where the rest went: the whole output with the dump, and the game's log.
  const std::string output = (out / "output.txt").string();
  EXPECT_NE(run.out.find(output), std::string::npos) << run.out;
  const auto dumps = testing::Dumps(Read(output));
  ASSERT_EQ(dumps.size(), 1u);
  EXPECT_EQ(dumps[0]["settings"]["unlock03"]["value"], 1) << "the paint was unlocked by its video";
  EXPECT_EQ(dumps[0]["controller"]["nosSaveiro"], 1);
  EXPECT_NE(Read(out / "game.log").find("aplicando cores ao : saveiro"), std::string::npos);
  // The summaries read the game and leave its log alone.
  for (const auto& line : dumps[0]["log"]) EXPECT_EQ(line.get<std::string>().find("garage"), std::string::npos) << line;
}

}  // namespace
}  // namespace pg

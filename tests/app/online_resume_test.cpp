// Drops and rejoins over the real room server: a game whose traffic drops for a while takes its
// place and truck back, one that stays away past the server's grace joins afresh, and a game
// that dies is shown as lost to the room at once and removed after the grace.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <fstream>
#include <future>
#include <iostream>

#include "support/game_process.h"
#include "support/server_process.h"

namespace pg {
namespace online_resume {

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string Online(const std::string& name, const std::string& rest) {
  return "press BTNJogarOnline\ntype inputProfileName \"" + name + "\"\npress BTNConfirmarNome\n" + rest;
}

std::vector<std::string> GameArgs(int port, int seed) {
  return {"--seed", std::to_string(seed), "--server", "127.0.0.1:" + std::to_string(port)};
}

std::string Play(const fs::path& dir, const std::string& name, int port, int seed, const std::string& script) {
  return testing::RunScript(dir / name, dir / (name + ".pgs"), script, GameArgs(port, seed)).out;
}

// The trucks of the dump's scene whose network owner is `owner`.
int TrucksOf(const json& dump, const std::string& owner) {
  int n = 0;
  for (const json& o : dump["objects"])
    if (o["components"].contains("NetworkView") && o["components"]["NetworkView"]["owner"] == owner) ++n;
  return n;
}

std::string Label(const json& dump, const std::string& name) {
  for (const json& o : dump["objects"])
    if (o["name"] == name) return o["components"]["Text"]["text"];
  return "?";
}

class OnlineResume : public ::testing::Test {
 protected:
  void StartServer(const std::string& grace) {
    ASSERT_TRUE(server.Start(PG_SERVER_BINARY, {"--port", "0", "--bind", "127.0.0.1", "--resume-grace", grace, "--bots-after", "0"},
                             /*withStderr=*/true));
    const std::optional<int> p = server.WaitListening(30s);
    ASSERT_TRUE(p);
    port = *p;
  }
  testing::ServerProcess server;
  testing::TestFolder dir{"pg-resume"};
  int port = 0;
};

TEST_F(OnlineResume, AFiveSecondDropResumesTheRoomAndTheTruckUnseenByTheOther) {
  StartServer("15");
  auto ana = std::async(std::launch::async, [&] {
    return Play(dir.path(), "ana", port, 1,
                Online("Ana", "wait-players 2\ndump\nnet-drop 5\nwait-online reconnecting 20\nwait-online in-room 20\n"
                                      "wait 1\ndump\nwait 2\n"));
  });
  ASSERT_TRUE(server.WaitFor("joined room", 60s)) << server.output();
  const std::string bia =
      Play(dir.path(), "bia", port, 2,
           Online("Bia", "wait-players 2\nwait-lost 1 20\ndump\nwait-lost 0 20\nwait 1\nwait-lost 0 20\ndump\n"
                          "wait-players 1 20\n"));
  const std::string anaOut = ana.get();
  const auto a = testing::Dumps(anaOut);
  const auto b = testing::Dumps(bia);
  ASSERT_EQ(a.size(), 2u) << anaOut;
  ASSERT_EQ(b.size(), 2u) << bia;

  // Ana: the same room, actor and truck, taken back once, no second spawn.
  const json& before = a[0]["network"];
  const json& after = a[1]["network"];
  EXPECT_EQ(after["state"], "in-room");
  EXPECT_EQ(after["room"], before["room"]);
  ASSERT_EQ(after["objects"].size(), 2u);  // her truck and Bia's
  EXPECT_EQ(after["objects"][0], before["objects"][0]);  // her own: the same id, still hers
  EXPECT_EQ(after["resume"]["resumes"], 1);
  EXPECT_EQ(after["resume"]["refused"], 0);
  EXPECT_EQ(after["resume"]["spawned"], 2);  // her truck and Bia's, each once
  EXPECT_EQ(after["resume"]["removed"], 0);
  EXPECT_EQ(TrucksOf(a[1], "Ana"), 1);
  EXPECT_EQ(a[1]["controller"]["nameCar"], "Anasaveiro");
  const double endToResume =
      after["resume"]["lastResumeAt"].get<double>() - after["resume"]["lastDropEndAt"].get<double>();
  EXPECT_GE(endToResume, 0);
  std::cout << "drop end to resumed room: " << endToResume << " s\n";
  RecordProperty("drop_end_to_resume_ms", static_cast<int>(endToResume * 1000));

  // Bia: Ana lost with her truck standing, then back; the truck never went nor came twice.
  EXPECT_EQ(Label(b[0], "otherPlayers0"), "Ana (reconectando)");
  EXPECT_EQ(b[0]["network"]["players"][0]["lost"], true);
  EXPECT_EQ(TrucksOf(b[0], "Ana"), 1);
  EXPECT_EQ(Label(b[1], "otherPlayers0"), "Ana") << server.output();
  EXPECT_EQ(TrucksOf(b[1], "Ana"), 1);
  EXPECT_EQ(b[1]["network"]["objects"], b[0]["network"]["objects"]);
  EXPECT_EQ(b[1]["network"]["resume"]["spawned"], 2);
  EXPECT_EQ(b[1]["network"]["resume"]["removed"], 0);
}

TEST_F(OnlineResume, ADropLongerThanTheGraceEndsInAFreshJoin) {
  StartServer("1");
  const std::string out =
      Play(dir.path(), "ana", port, 1,
           Online("Ana", "wait-players 1\nwait 1\ndump\nnet-drop 5\nwait-online reconnecting 20\n"
                         "wait-online in-room 20\nwait 1.5\ndump\n"));
  const auto d = testing::Dumps(out);
  ASSERT_EQ(d.size(), 2u) << out;
  const json& after = d[1]["network"];
  EXPECT_EQ(after["state"], "in-room");
  EXPECT_EQ(after["resume"]["resumes"], 0);
  EXPECT_EQ(after["resume"]["refused"], 1);
  EXPECT_TRUE(after["resume"]["hasToken"]);  // the fresh join's own
  ASSERT_EQ(after["objects"].size(), 1u);
  // The old truck went with the old place and a new one came with the new.
  EXPECT_EQ(after["resume"]["spawned"], 2);
  EXPECT_EQ(after["resume"]["removed"], 1);
  EXPECT_EQ(TrucksOf(d[1], "Ana"), 1);
  EXPECT_EQ(Label(d[1], "ZarvelPlayerName"), "Ana");
  EXPECT_TRUE(server.WaitFor("did not come back in time", 10s)) << server.output();
}

TEST_F(OnlineResume, AKilledGameIsShownLostAtOnceAndRemovedAfterTheGrace) {
  StartServer("3");
  auto ana = std::async(std::launch::async, [&] {
    return Play(dir.path(), "ana", port, 1,
                Online("Ana", "wait-players 2 60\nwait-lost 1 20\ndump\nwait-players 1 20\ndump\n"));
  });
  ASSERT_TRUE(server.WaitFor("joined room", 60s)) << server.output();
  std::ofstream(dir / "bia.pgs") << Online("Bia", "wait-players 2 60\nwait 60\n");
  testing::ServerProcess bia;  // runs any binary: this one is killed
  std::vector<std::string> args = {"--headless", "--profile", (dir / "bia").string(), "--script",
                                   (dir / "bia.pgs").string()};
  for (const std::string& a : GameArgs(port, 2)) args.push_back(a);
  ASSERT_TRUE(bia.Start(PG_GAME_BINARY, args, /*withStderr=*/true));
  ASSERT_TRUE(bia.WaitFor("Iniciando Instanciacao", 60s)) << bia.output();
  ASSERT_TRUE(bia.WaitFor("Passando no CHeckListNames", 30s)) << bia.output();  // the truck is out
  ASSERT_TRUE(server.WaitFor("joined room", 30s)) << server.output();
  bia.Signal(SIGKILL);
  const auto killed = Clock::now();
  ASSERT_TRUE(server.WaitFor(" lost; its place", 20s)) << server.output();
  const double noticed = std::chrono::duration<double>(Clock::now() - killed).count();
  std::cout << "killed game marked lost after " << noticed << " s\n";
  RecordProperty("kill_to_lost_ms", static_cast<int>(noticed * 1000));
  ASSERT_TRUE(server.WaitFor("did not come back in time", 20s)) << server.output();
  // The quick notice, not the transport's time-out (which comes much later, if at all).
  const std::string& log = server.output();
  const auto timedOut = log.find("timed out peer");
  EXPECT_TRUE(timedOut == std::string::npos || timedOut > log.find(" lost; its place")) << log;

  const std::string anaOut = ana.get();
  const auto d = testing::Dumps(anaOut);
  ASSERT_EQ(d.size(), 2u) << anaOut;
  EXPECT_EQ(Label(d[0], "otherPlayers0"), "Bia (reconectando)");
  EXPECT_EQ(TrucksOf(d[0], "Bia"), 1);  // standing where it was
  EXPECT_EQ(Label(d[1], "otherPlayers0"), "");
  EXPECT_EQ(TrucksOf(d[1], "Bia"), 0);
  EXPECT_EQ(d[1]["network"]["players"].size(), 1u);
}

}  // namespace online_resume
}  // namespace pg

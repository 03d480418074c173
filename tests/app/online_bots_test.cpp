// Bots over the real room server: a room with one game fills up with bot trucks that drive the
// road, and a second game that looks for a room takes a bot's place at once.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <future>

#include "support/game_process.h"
#include "support/server_process.h"

namespace pg {
namespace online_bots {

using json = nlohmann::json;
using namespace std::chrono_literals;

std::string Online(const std::string& name, const std::string& rest) {
  return "press BTNJogarOnline\ntype inputProfileName \"" + name + "\"\npress BTNConfirmarNome\n" + rest;
}

struct Truck {
  float x = 0, z = 0;
};

// Bot trucks of the dump by owner.
std::map<std::string, Truck> BotTrucks(const json& dump) {
  std::map<std::string, Truck> out;
  for (const json& o : dump["objects"]) {
    if (!o["components"].contains("NetworkView")) continue;
    const std::string owner = o["components"]["NetworkView"]["owner"];
    if (owner.rfind("BOT ", 0) == 0) out[owner] = {o["position"][0].get<float>(), o["position"][2].get<float>()};
  }
  return out;
}

int Bots(const json& dump) {
  int n = 0;
  for (const json& p : dump["network"]["players"]) {
    if (p["bot"] == true) {
      ++n;
      EXPECT_EQ(p["nickname"].get<std::string>().rfind("BOT ", 0), 0u) << p;
    }
  }
  return n;
}

// On the road loop of the world (x 0 or 160 from z 20 to 320, z 20 or 320 between), 10 m wide.
bool OnTheRoad(const Truck& t) {
  const bool ns = (std::abs(t.x) < 5.5f || std::abs(t.x - 160) < 5.5f) && t.z > 14 && t.z < 326;
  const bool ew = (std::abs(t.z - 20) < 5.5f || std::abs(t.z - 320) < 5.5f) && t.x > -6 && t.x < 166;
  return ns || ew;
}

TEST(OnlineBots, AQuietRoomFillsWithDrivingBotsThatMakeWayForAPlayer) {
  testing::ServerProcess server;
  ASSERT_TRUE(server.Start(PG_SERVER_BINARY, {"--port", "0", "--bind", "127.0.0.1", "--bots-after", "1"},
                           /*withStderr=*/true));
  const std::optional<int> port = server.WaitListening(30s);
  ASSERT_TRUE(port);
  testing::TestFolder dir("pg-bots");
  auto play = [&](const std::string& name, int seed, const std::string& script) {
    return testing::RunScript(dir / name, dir / (name + ".pgs"), script,
                              {"--seed", std::to_string(seed), "--server", "127.0.0.1:" + std::to_string(*port)})
        .out;
  };
  // Ana's game runs on its own (its output read as it comes): Bia starts once Ana has watched the
  // bots drive.
  std::ofstream(dir / "ana.pgs") << Online(
      "Ana", "wait-players 4 30\nwait 1\ndump\nwait 1.5\ndump\nwait-bots 2 30\nwait 0.5\ndump\n");
  testing::ServerProcess ana;
  ASSERT_TRUE(ana.Start(PG_GAME_BINARY, {"--headless", "--profile", (dir / "ana").string(), "--script",
                                         (dir / "ana.pgs").string(), "--seed", "1", "--server",
                                         "127.0.0.1:" + std::to_string(*port)},
                        /*withStderr=*/true));
  ASSERT_TRUE(ana.WaitFor("{\"time\"", 60s)) << ana.output();
  ASSERT_TRUE(ana.WaitFor("{\"time\"", 30s)) << ana.output();
  // Bia plays while Ana's output is read on (a full pipe would stall Ana's game).
  auto biaRun =
      std::async(std::launch::async, [&] { return play("bia", 2, Online("Bia", "wait-players 4 30\ndump\nwait 3\n")); });
  ASSERT_EQ(ana.Wait(60s), 0) << ana.output();
  const std::string bia = biaRun.get();
  const std::string anaOut = ana.output();
  const auto a = testing::Dumps(anaOut);
  const auto b = testing::Dumps(bia);
  ASSERT_EQ(a.size(), 3u) << anaOut;
  ASSERT_EQ(b.size(), 1u) << bia;

  // Three bots, each with a truck on the road that moved at a driver's speed in 1.5 s.
  EXPECT_EQ(Bots(a[0]), 3);
  const auto before = BotTrucks(a[0]);
  const auto after = BotTrucks(a[1]);
  ASSERT_EQ(before.size(), 3u);
  ASSERT_EQ(after.size(), 3u);
  for (const auto& [owner, t] : after) {
    SCOPED_TRACE(owner);
    ASSERT_TRUE(before.count(owner));
    const Truck& t0 = before.at(owner);
    const float moved = std::hypot(t.x - t0.x, t.z - t0.z);
    EXPECT_GT(moved, 5.0f);   // more than a walk
    EXPECT_LT(moved, 60.0f);  // less than 140 km/h
    EXPECT_TRUE(OnTheRoad(t0)) << t0.x << " " << t0.z;
    EXPECT_TRUE(OnTheRoad(t)) << t.x << " " << t.z;
  }

  // Bia found Ana's room at once (no room of her own), in a bot's place.
  EXPECT_EQ(b[0]["network"]["room"], a[0]["network"]["room"]);
  EXPECT_EQ(bia.find("Criando sala"), std::string::npos);
  EXPECT_EQ(Bots(b[0]), 2);
  EXPECT_EQ(Bots(a[2]), 2);
  EXPECT_EQ(BotTrucks(a[2]).size(), 2u);
  bool anaSeesBia = false;
  for (const json& p : a[2]["network"]["players"]) anaSeesBia = anaSeesBia || p["nickname"] == "Bia";
  EXPECT_TRUE(anaSeesBia) << a[2]["network"]["players"];
}

}  // namespace online_bots
}  // namespace pg

// Two headless games and the real room server on a free loopback port: they meet in one room, see
// each other's trucks, and the first sees the second's truck go when the second quits.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include "support/game_process.h"
#include "support/server_process.h"

namespace pg {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace std::chrono_literals;

std::string Play(const fs::path& dir, const std::string& name, int port, int seed, const std::string& script) {
  return testing::RunScript(dir / name, dir / (name + ".pgs"), script,
                            {"--seed", std::to_string(seed), "--server", "127.0.0.1:" + std::to_string(port)})
      .out;
}

json Network(const json& dump) { return dump["network"]; }

TEST(OnlineEndToEnd, TwoGamesMeetInOneRoomAndSeeTheOtherGo) {
  testing::ServerProcess server;
  ASSERT_TRUE(server.Start(PG_SERVER_BINARY, {"--port", "0", "--bind", "127.0.0.1", "--bots-after", "0"},
                           /*withStderr=*/true));
  const std::optional<int> port = server.WaitListening(30s);
  ASSERT_TRUE(port);
  testing::TestFolder dir("pg-e2e");
  auto script = [&](const std::string& name, const std::string& rest) {
    return "press BTNJogarOnline\ntype inputProfileName \"" + name + "\"\npress BTNConfirmarNome\n" + rest;
  };
  // Each waits for the other (not for a fixed time), so the two runs meet on a busy machine too.
  auto first = std::async(std::launch::async, [&] {
    // Ana's truck wears wheel model 2 and decal 3: a restart reads them into the garage.
    return Play(dir.path(), "ana", *port, 1,
                "store RODAMODELSAVEIRO int 2\nstore ADESIVOSAVEIRO int 3\ncall RestarGame\nwait 0.1\n" +
                    script("Ana", "wait-players 1\nwait-players 2\nwait 2.5\ndump\nwait-players 1\ndump\n"));
  });
  // Bia looks for a room once Ana has made hers.
  ASSERT_TRUE(server.WaitFor("joined room", 60s)) << server.output();
  const std::string bia = Play(dir.path(), "bia", *port, 2, script("Bia", "wait-players 2\nwait 6\ndump\n"));
  const std::string ana = first.get();

  const auto anaDumps = testing::Dumps(ana);
  const auto biaDumps = testing::Dumps(bia);
  ASSERT_EQ(anaDumps.size(), 2u) << ana;
  ASSERT_EQ(biaDumps.size(), 1u) << bia;
  const json a = Network(anaDumps[0]);
  const json b = Network(biaDumps[0]);
  EXPECT_EQ(a["state"], "in-room");
  EXPECT_EQ(b["state"], "in-room");
  EXPECT_EQ(a["room"], b["room"]);
  EXPECT_EQ(a["players"].size(), 2u);
  EXPECT_EQ(a["objects"].size(), 2u);
  EXPECT_EQ(b["objects"].size(), 2u);
  EXPECT_EQ(anaDumps[0]["controller"]["nameCar"], "Anasaveiro");
  EXPECT_EQ(biaDumps[0]["controller"]["nameCar"], "Biasaveiro");
  bool anaSeesBia = false;
  for (const json& o : anaDumps[0]["objects"])
    if (o["name"] == "saveiro(Clone)" && o["components"]["NetworkView"]["owner"] == "Bia") anaSeesBia = true;
  EXPECT_TRUE(anaSeesBia);
  // On Bia's screen Ana's truck shows Ana's customisation, 2 s after it arrived.
  std::string wheelSeenByBia, decalSeenByBia;
  for (const json& o : biaDumps[0]["objects"]) {
    const std::string path = o["path"];
    if (path.rfind("saveiro(Clone)/rodaFR/aroFR/roda", 0) == 0 && o["active"] == true) wheelSeenByBia = o["name"];
    if (path == "saveiro(Clone)/chassi/carroceria/adesivoP1")
      decalSeenByBia = o["components"]["Renderer"]["materials"][0];
  }
  EXPECT_EQ(wheelSeenByBia, "roda2");
  EXPECT_EQ(decalSeenByBia, "Adesivo03");
  // Bia's game has ended: her truck is gone from Ana's room.
  const json later = Network(anaDumps[1]);
  EXPECT_EQ(later["players"].size(), 1u);
  EXPECT_EQ(later["objects"].size(), 1u);
  for (const json& o : anaDumps[1]["objects"]) EXPECT_NE(o["name"], "saveiro(Clone)");
}

}  // namespace
}  // namespace pg

// Two headless games and the real room server on a free loopback port: they meet in one room, see
// each other's trucks, and the first sees the second's truck go when the second quits.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <regex>
#include <signal.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace pg {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// Reads until fread returns 0, which on a pipe means that the writing side has closed. Play
// therefore gets its text only when the game is done.
std::string Slurp(FILE* p) {
  std::string out;
  std::array<char, 4096> buf{};
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
  return out;
}

// Play merges stderr into stdout, so log lines surround the dumps. Only lines that begin with
// {"time" are parsed, in output order; a cut-off one makes json::parse throw.
std::vector<json> Dumps(const std::string& out) {
  std::vector<json> dumps;
  std::istringstream in(out);
  for (std::string l; std::getline(in, l);)
    if (l.rfind("{\"time\"", 0) == 0) dumps.push_back(json::parse(l));
  return dumps;
}

// The room server as a child process; its port is what it prints once it listens.
struct Server {
  // Stays -1 if pipe or fork fails, and port stays 0 on every failed start, which the test asserts
  // on before it launches a game.
  pid_t pid = -1;
  int port = 0;
  Server() {
    int out[2];
    if (pipe(out) != 0) return;
    pid = fork();
    if (pid == 0) {
      dup2(out[1], 1);
      close(out[0]);
      // Port 0 lets the system pick a free port. If exec fails, the child exits with 127 without
      // printing, and the parent reads end of file.
      execl(PG_SERVER_BINARY, PG_SERVER_BINARY, "--port", "0", static_cast<char*>(nullptr));
      _exit(127);
    }
    // While the parent held this write end, a child that died early would never give end of file,
    // and fgets below would block forever.
    close(out[1]);
    FILE* f = fdopen(out[0], "r");
    char line[256];
    // Blocks until the server prints its first line. Only that line is searched: "listening on
    // 40123" gives port 40123.
    if (fgets(line, sizeof line, f)) {
      std::smatch m;
      std::string s = line;
      if (std::regex_search(s, m, std::regex("listening on (\\d+)"))) port = std::stoi(m[1]);
    }
    fclose(f);
  }
  ~Server() {
    // The guard matters: kill with pid -1 would signal every process the user may signal. waitpid
    // then reaps the child so that no zombie remains.
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
};

std::string Play(const fs::path& dir, const std::string& name, int port, int seed, const std::string& script) {
  std::ofstream(dir / (name + ".pgs")) << script;
  const std::string cmd = std::string(PG_GAME_BINARY) + " --headless --seed " + std::to_string(seed) + " --profile " +
                          (dir / name).string() + " --server 127.0.0.1:" + std::to_string(port) + " --script " +
                          (dir / (name + ".pgs")).string() + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  // Drain before pclose, which waits for the game to exit; a game stuck on a full pipe would never
  // get there.
  std::string out = Slurp(p);
  pclose(p);
  return out;
}

json Network(const json& dump) { return dump["network"]; }

TEST(EndToEnd, TwoGamesMeetInOneRoomAndSeeTheOtherGo) {
  Server server;
  ASSERT_GT(server.port, 0);
  // The process id keeps parallel runs apart, and remove_all clears what an earlier run with the
  // same id left.
  const fs::path dir = fs::temp_directory_path() / ("pg-e2e-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string online =
      "press BTNJogarOnline\ntype inputProfileName \"NAME\"\npress BTNConfirmarNome\n";
  auto script = [&](const std::string& name, const std::string& rest) {
    return std::regex_replace(online, std::regex("NAME"), name) + rest;
  };
  // std::launch::async starts Ana's game at once; a deferred task would run only at get(), after
  // Bia had left.
  auto first = std::async(std::launch::async, [&] {
    // Ana's truck wears wheel model 2 and decal 3: a restart reads them into the garage.
    return Play(dir, "ana", server.port, 1,
                "store RODAMODELSAVEIRO int 2\nstore ADESIVOSAVEIRO int 3\ncall RestarGame\nwait 0.1\n" +
                    script("Ana", "wait 4.5\ndump\nwait 4\ndump\n"));
  });
  // Gives Ana time to open the room. Leaving out start-up time, she dumps at about 4.6 s and 8.6
  // s, and Bia at 1.5 + 3.5 = 5 s, so Ana's dumps fall on either side of Bia's exit.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  const std::string bia = Play(dir, "bia", server.port, 2, script("Bia", "wait 3.5\ndump\n"));
  const std::string ana = first.get();
  fs::remove_all(dir);

  const auto anaDumps = Dumps(ana);
  const auto biaDumps = Dumps(bia);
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
  // rfind(..., 0) == 0 is a prefix test, so the wheel object's own name may vary; the active one
  // tells which model is worn.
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

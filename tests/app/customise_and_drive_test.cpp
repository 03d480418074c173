// End to end, on the real binary: a player customises every item of the Saveiro, starts the game
// again, finds it all restored, and drives it offline; 2.1 s later the truck on the road shows it.
// The scripts are tests/scenarios/customise-and-drive/*.pgs. Also the music picker's command.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "support/game_process.h"

namespace pg {
namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;

using testing::GameRun;
using testing::ObjectAt;

// Runs the game once, without a display, on the given profile folder. The folder is what links the
// runs of a test: what one call saved there is what the next call, given the same folder, starts
// from.
GameRun Game(const fs::path& profile, const fs::path& script) {
  return testing::RunGame({"--headless", "--profile", profile.string(), "--script", script.string()});
}

// Compares component by component with a tolerance of 1e-4, which leaves room for float rounding
// in scales near 100. The size check guards the indexing; when it fails it leaves only this
// helper, and the calling test goes on.
void ExpectVec(const json& v, std::array<float, 3> want, const std::string& what) {
  ASSERT_EQ(v.size(), 3u) << what;
  for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(v[i].get<float>(), want[i], 1e-4) << what << "[" << i << "]";
}

// Looks a material up by name in the dump and compares its red, green, blue and alpha. This shows
// the material's colour, not that a truck wears it; the road checks test that separately by slot.
void ExpectColor(const json& dump, const std::string& material, std::array<float, 4> want) {
  const json& c = dump["materials"][material];
  ASSERT_EQ(c.size(), 4u) << material;
  for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(c[i].get<float>(), want[i], 1e-6) << material << "[" << i << "]";
}

class EndToEnd : public ::testing::Test {
 protected:
  testing::TestFolder dir{"pg-e2e"};
  const fs::path scripts = fs::path(PG_SOURCE_DIR) / "tests/scenarios/customise-and-drive";
};

// What the garage truck and the truck on the road must both show.
constexpr std::array<float, 4> kBody{0.1f, 0.3f, 0.8f, 1}, kWheels{0.9f, 0.8f, 0.1f, 1}, kWindows{0.2f, 0.2f, 0.2f, 0.6f};
constexpr float kRim = 1.0f + 0.05f + 0.05f;

// Three runs share one profile and must keep this order, as each builds on what the one before
// left on disk. The second run's dump is checked for the saved keys, the third run's two dumps for
// what those keys restore.
TEST_F(EndToEnd, ACustomisedTruckComesBackAfterARestartAndDrivesAsCustomised) {
  const fs::path profile = dir / "profile";
  ASSERT_EQ(Game(profile, scripts / "1-unlock.pgs").status, 0);

  GameRun customise = Game(profile, scripts / "2-customise.pgs");
  ASSERT_EQ(customise.status, 0) << customise.out;
  ASSERT_EQ(customise.dumps.size(), 1u);
  const json& saved = customise.dumps[0]["settings"];
  for (const auto& [key, value] : std::vector<std::pair<std::string, int>>{
           {"RODAMODELSAVEIRO", 3}, {"SOMSAVEIRO", 3}, {"ADESIVOSAVEIRO", 4},
           {"MOTORSAVEIRO", 1}, {"TURBOSAVEIRO", 1}, {"NOSSAVEIRO", 1}})
    EXPECT_EQ(saved[key]["value"], value) << key;
  EXPECT_NEAR(saved["AROSAVEIRO"]["value"].get<float>(), kRim, 1e-6);
  EXPECT_NEAR(saved["SUSPSAVEIRO"]["value"].get<float>(), -0.2f, 1e-6);
  EXPECT_NEAR(saved["SAVEIRO_VIDROS_A"]["value"].get<float>(), 0.6f, 1e-6);
  // The body's alpha has no key of its own, unlike the windows' alpha above, yet kBody expects 1
  // after the restart.
  EXPECT_FALSE(saved.contains("SAVEIRO_BODY_A"));

  GameRun drive = Game(profile, scripts / "3-restart-and-drive.pgs");
  ASSERT_EQ(drive.status, 0) << drive.out;
  ASSERT_EQ(drive.dumps.size(), 2u);

  // In the garage, after the start-up restore.
  const json& garage = drive.dumps[0];
  ExpectColor(garage, "BASE-local", kBody);
  ExpectColor(garage, "Rodao-local", kWheels);
  ExpectColor(garage, "VIDROS-local", kWindows);
  for (const char* pos : {"FR", "FL", "RR", "RL"}) {
    const std::string rim = std::string("Garagem/saveiro/roda") + pos + "/aro" + pos;
    EXPECT_TRUE(ObjectAt(garage, rim + "/roda3")["active"].get<bool>()) << rim;
    // The chosen model being on is not enough: with roda0 still on as well, two wheels would sit
    // on one rim.
    EXPECT_FALSE(ObjectAt(garage, rim + "/roda0")["active"].get<bool>()) << rim;
    // Only y and z grow with the rim size; x, the first number, stays at 89. In the garage the
    // scale sits on the aro object, on the road on the wheel model below it.
    ExpectVec(ObjectAt(garage, rim)["localScale"], {89, 95 * kRim, 95 * kRim}, rim);
  }
  ExpectVec(ObjectAt(garage, "Garagem/saveiro/chassi")["localPosition"], {0, -0.2f, 0}, "garage chassis");
  EXPECT_TRUE(ObjectAt(garage, "Garagem/saveiro/chassi/carroceria/cacamba/sons/som3")["active"].get<bool>());
  EXPECT_EQ(ObjectAt(garage, "Garagem/saveiro")["components"]["Animation"]["lastPlayed"], "open");
  EXPECT_EQ(ObjectAt(garage, "Garagem/saveiro/chassi/carroceria/adesivoP2")["components"]["Renderer"]["materials"],
            json::parse(R"(["Adesivo04"])"));
  EXPECT_EQ(garage["controller"]["maxSpeed"], 280);
  EXPECT_EQ(garage["controller"]["hasNOS"], true);

  // On the road, 2.1 s after the truck appeared.
  const json& road = drive.dumps[1];
  const std::string truck = "saveiroOFF(Clone)";
  for (const char* pos : {"FR", "FL", "RR", "RL"}) {
    const std::string rim = truck + "/roda" + pos + "/aro" + pos;
    for (int m = 0; m < 6; ++m)
      EXPECT_EQ(ObjectAt(road, rim + "/roda" + std::to_string(m))["active"].get<bool>(), m == 3) << rim << " " << m;
    ExpectVec(ObjectAt(road, rim + "/roda3")["localScale"], {100, 89 * kRim, 89 * kRim}, rim);
  }
  ExpectVec(ObjectAt(road, truck + "/chassi")["localPosition"], {0, -0.2f, 0}, "road chassis");
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(ObjectAt(road, truck + "/chassi/carroceria/cacamba/sons/som" + std::to_string(i))["active"].get<bool>(), i == 3);
  // Comparing the whole list also proves that the animation was played just once. The road clip is
  // "Open", while the garage one is "open".
  EXPECT_EQ(ObjectAt(road, truck + "/chassi/carroceria/cacamba")["components"]["Animation"]["played"],
            json::parse(R"(["Open"])"));
  for (const char* side : {"adesivoP1", "adesivoP2"})
    EXPECT_EQ(ObjectAt(road, truck + "/chassi/carroceria/" + side)["components"]["Renderer"]["materials"],
              json::parse(R"(["Adesivo04"])"));
  // The body must wear BASE-local in its first slot and the wheel Rodao-local in its second;
  // otherwise the colour checks that follow would pass on materials this truck does not show.
  EXPECT_EQ(ObjectAt(road, truck + "/chassi/carroceria")["components"]["Renderer"]["materials"][0], "BASE-local");
  EXPECT_EQ(ObjectAt(road, truck + "/rodaFR/aroFR/roda3")["components"]["Renderer"]["materials"][1], "Rodao-local");
  ExpectColor(road, "BASE-local", kBody);
  ExpectColor(road, "Rodao-local", kWheels);
  ExpectColor(road, "VIDROS-local", kWindows);
  const json& driveController = ObjectAt(road, truck)["components"]["DriveController"];
  EXPECT_EQ(driveController["topSpeed"], 280.0);
  EXPECT_EQ(driveController["turbo"], true);
}

// Writes a small WAV by hand, then follows the song label through loading, playing, refusal and
// back to the song's name, one dump for each.
TEST_F(EndToEnd, TheMusicPickerLoadsAChosenWavAndRefusesOtherFiles) {
  // One second of a quiet 440 Hz tone, 16-bit mono.
  std::vector<int16_t> pcm(22050);
  for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<int16_t>(3000 * std::sin(i * 2 * 3.14159 * 440 / 22050));
  const uint32_t bytes = static_cast<uint32_t>(pcm.size() * 2);
  std::ofstream wav(dir / "Estrada Velha.wav", std::ios::binary);
  // Writes the number's bytes in the machine's own order, which matches the little-endian WAV
  // fields on a little-endian machine.
  auto u32 = [&](uint32_t v) { wav.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](uint16_t v) { wav.write(reinterpret_cast<const char*>(&v), 2); };
  // The sizes follow from the samples: 22050 of 2 bytes make 44100 bytes of data, and the RIFF
  // size is 36 + 44100 = 44144.
  wav.write("RIFF", 4), u32(36 + bytes), wav.write("WAVEfmt ", 8), u32(16), u16(1), u16(1), u32(22050), u32(44100),
      u16(2), u16(16), wav.write("data", 4), u32(bytes);
  wav.write(reinterpret_cast<const char*>(pcm.data()), bytes);
  // Closing flushes the samples to disk before the game opens the file.
  wav.close();
  std::ofstream(dir / "notes.txt") << "not a song\n";
  std::ofstream(dir / "script.pgs") << "call OpenMusicPicker true\n"
                                    << "choose-song \"" << (dir / "Estrada Velha.wav").string() << "\"\n"
                                    << "dump\nwait 0.1\ndump\n"
                                    << "choose-song \"" << (dir / "notes.txt").string() << "\"\n"
                                    << "wait 0.1\ndump\nwait 4\ndump\n"
                                    << "call OpenMusicPicker false\n"
                                    << "choose-song \"" << (dir / "notes.txt").string() << "\"\n";
  GameRun r = Game(dir / "profile", dir / "script.pgs");
  EXPECT_EQ(r.status, 2) << "choosing with the picker closed is not something a player can do";
  EXPECT_NE(r.out.find("script.pgs:12: the music picker is not open"), std::string::npos);
  // All four dumps come before the failing last command, so they are there despite the exit status
  // of 2.
  ASSERT_EQ(r.dumps.size(), 4u) << r.out;
  auto label = [&](size_t i) {
    return ObjectAt(r.dumps[i], "songChooserPanel/songName")["components"]["Text"]["text"].get<std::string>();
  };
  EXPECT_EQ(label(0), "Carregando Música...");
  EXPECT_EQ(label(1), "Estrada Velha");
  EXPECT_EQ(ObjectAt(r.dumps[1], "MusicPicker")["components"]["AudioSource"]["playing"], true);
  EXPECT_EQ(label(2), "Tipo de arquivo nao suportado.");
  // The refusal is a passing message: 4 s later the label names the earlier song again.
  EXPECT_EQ(label(3), "Estrada Velha");
}

}  // namespace
}  // namespace pg

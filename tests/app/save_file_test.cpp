// The save file as the game uses it: an unlock is on disk the moment it is granted, also in the
// middle of a colour drag; and a garage carried to another machine through --export-profile and
// --import-profile, with the files an import must refuse.
#include "app/profile_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "content/scene.h"
#include "core/game_controller.h"
#include "platform/log.h"
#include "platform/runtime.h"
#include "platform/ui.h"
#include "support/game_process.h"

namespace pg {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Reads a file unchanged, without newline translation. A file that cannot be opened reads as an
// empty string, so comparing two such results proves something only if the content is checked as
// well.
std::string ReadBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces whatever the file held. The stream is a temporary, so the file is flushed and closed
// when the statement ends.
void WriteBytes(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

// Every file of a folder with its bytes.
std::map<std::string, std::string> Snapshot(const fs::path& folder) {
  // Keyed by file name, so two snapshots compare equal whatever order the folder is listed in, and
  // an added or missing file shows up as well as a changed one.
  std::map<std::string, std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out[e.path().filename().string()] = ReadBytes(e.path());
  return out;
}

class SaveFileTest : public ::testing::Test {
 protected:
  testing::TestFolder dir{"pg-save"};
  // `args` after --headless, as a player's command line would give them.
  testing::GameRun Game(std::vector<std::string> args) {
    // The vector is the function's own copy, so the caller's arguments stay as they were.
    args.insert(args.begin(), "--headless");
    return testing::RunGame(args);
  }
  testing::GameRun Script(const fs::path& profile, const std::string& script) {
    return testing::RunScript(profile, dir / "script.pgs", script);
  }
  // The dump of a run that only dumps.
  testing::json Dump(const fs::path& profile) {
    // A failed run is reported with EXPECT, since ASSERT cannot be used in a function that returns
    // a value. Without a dump the result is a null json, which keeps back() off an empty list.
    const testing::GameRun r = Script(profile, "dump\n");
    EXPECT_EQ(r.status, 0) << r.out;
    return r.dumps.empty() ? testing::json() : r.dumps.back();
  }
};

// The game drags the body colour and then watches a rewarded video for the wheels, and is killed
// the moment AdsWatched returns: the unlock is in the file, and so is every colour picked before it.
TEST_F(SaveFileTest, AnUnlockIsOnDiskWhenAdsWatchedReturnsAlsoInTheMiddleOfADrag) {
  const fs::path profile = dir / "profile";
  // The child process plays the game and dies; the parent then reads what reached the disk. Only a
  // separate process can be killed like this without ending the test itself.
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    auto settings = OpenSaveFile(profile);
    // Set before the first scene loads, so that the paint panel opened below is already unlocked.
    settings->SetInt("unlock03", 1);
    MemoryLog log;
    Runtime rt(*settings);
    rt.SetSceneBuilder(BuildScene);
    rt.LoadFirstScene();
    rt.Advance(0.5);
    GameController& gc = *GameController::Instance;
    gc.PainelPintura();
    gc.OptPintura(1);
    rt.Advance(1.0 / 60);
    auto* picker = rt.Find("pinturaLatariaPicker")->GetComponent<ColorPicker>();
    // Sixty picks but a frame only after every fourth, 15 in all, as in a drag that moves faster
    // than the screen. The last pick, i = 60, gives red 60 / 100 = 0.6, green 0.5 and blue 1 -
    // 0.6.
    for (int i = 1; i <= 60; ++i) {
      picker->Pick({i / 100.0f, 0.5f, 1 - i / 100.0f, 1});
      if (i % 4 == 0) rt.Frame(Runtime::kFrameTicks);
    }
    gc.PainelRodas();  // locked: the watch-ads prompt for the wheels
    gc.AdsWatched();
    // SIGKILL cannot be caught, so no destructor or exit handler gets to write anything late. What
    // the parent finds was written before this line.
    raise(SIGKILL);
  }
  int status = 0;
  // Waits for the child to be gone before the save file is opened again, so the two never use it
  // at once.
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;

  MemoryLog log;
  auto s = OpenSaveFile(profile);
  EXPECT_EQ(s->GetInt("unlock04"), 1);
  EXPECT_EQ(s->GetFloat("SAVEIRO_BODY_R"), 0.6f);
  EXPECT_EQ(s->GetFloat("SAVEIRO_BODY_G"), 0.5f);
  // Written as the same float subtraction the drag made: 1 - 0.6f is not exactly 0.4f, and the
  // comparison is exact.
  EXPECT_EQ(s->GetFloat("SAVEIRO_BODY_B"), 1 - 0.6f);
  // Opening the file after the kill must leave nothing in the log.
  EXPECT_EQ(log.lines(), std::vector<std::string>{});
}

// Profile a is customised, exported and imported into b, which no run has used before. Equal dumps
// show that the game comes out the same, and equal second exports show that nothing shifts on the
// way.
TEST_F(SaveFileTest, ExportThenImportOnAFreshProfileGivesTheSameGame) {
  const fs::path a = dir / "a", b = dir / "b";
  // The unlocks and the name are stored in a run of their own, so the next run starts with them.
  // The accented name takes UTF-8 through the whole trip.
  testing::GameRun r = Script(a, "store unlock03 int 1\nstore unlock04 int 1\nstore MYNAME text \"Zé das Couves\"\n");
  ASSERT_EQ(r.status, 0) << r.out;
  // The body is picked twice, and the second pick must win: its green of 0.7 is looked for in the
  // exported file at the end.
  r = Script(a,
             "wait 0.3\n"
             "call SelectCar 1\nwait 0.3\n"
             "call PainelRodas\ncall SelectWheel 1\ncall SelectWheelSize 0.05\ncall BackMainMenu \"rodas\"\n"
             "call OptSuspensao -0.1\ncall OptSom 3\ncall OptAdesivos 2\n"
             "call PainelPintura\ncall OptPintura 1\nwait 0.1\n"
             "pick pinturaLatariaPicker 0.1 0.2 0.3 1\npick pinturaLatariaPicker 0.3 0.7 0.9 1\n"
             "call OptPintura 4\ncall OptPintura 3\nwait 0.1\npick pinturaPCPicker 0.25 0.5 0.75 0.4\n");
  ASSERT_EQ(r.status, 0) << r.out;
  const testing::json before = Dump(a);
  // Makes sure the customising took effect; otherwise two untouched garages would match and the
  // test would prove nothing.
  ASSERT_EQ(before["settings"]["AMAROK_VIDROS_A"]["value"], 0.4);

  r = Game({"--profile", a.string(), "--export-profile", (dir / "garage.json").string()});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_THAT(r.out, HasSubstr("profile exported to " + (dir / "garage.json").string()));
  r = Game({"--profile", b.string(), "--import-profile", (dir / "garage.json").string()});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_THAT(r.out, HasSubstr("the save file before it is kept as " + (b / "settings.db.before-import-1").string()));

  // Compares the whole dump, not just its settings, so the garage built from them must match too.
  EXPECT_EQ(Dump(b), before);
  r = Game({"--profile", b.string(), "--export-profile", (dir / "again.json").string()});
  ASSERT_EQ(r.status, 0) << r.out;
  // The same profile must export to the same bytes, which needs a fixed key order and number
  // format.
  EXPECT_EQ(ReadBytes(dir / "again.json"), ReadBytes(dir / "garage.json"));
  // The float appears as the short 0.7, not with the digits of its nearest binary value. This also
  // proves that the file compared above is not empty.
  EXPECT_THAT(ReadBytes(dir / "garage.json"), HasSubstr("\"AMAROK_BODY_G\": {\n      \"type\": \"float\",\n      \"value\": 0.7\n"));
}

// The import takes exactly the file's profile; what was there before stays in the kept copy,
// and the last good copy is the imported profile.
TEST_F(SaveFileTest, ImportReplacesTheWholeProfileAndKeepsTheOldOne) {
  const fs::path profile = dir / "profile";
  {
    // The inner scope closes the save file before the export opens the same folder.
    auto s = OpenSaveFile(profile);
    s->SetInt("unlock00", 1);
    s->SetString("MYNAME", "Antes");
    s->SetInt("FOREIGN", 7);  // not a profile key: an export leaves it out, an import drops it
  }
  std::ostringstream out, err;
  // A key left out is reported but is no failure: the status is still 0, and the count covers only
  // unlock00 and MYNAME.
  ASSERT_EQ(ExportProfile(profile, dir / "old.json", out, err), 0) << err.str();
  EXPECT_EQ(err.str(), "pickup-garage: left out of the export: FOREIGN: not a key of the garage profile\n");
  EXPECT_THAT(out.str(), HasSubstr("(2 keys)"));

  WriteBytes(dir / "new.json", R"({"format": "pickup-garage profile", "version": 1, "settings": {
    "MYNAME": {"type": "text", "value": "Depois"}, "unlock08": {"type": "int", "value": 1},
    "SUSPHILUX": {"type": "float", "value": -0.6}}})");
  ASSERT_EQ(ImportProfile(profile, dir / "new.json", out, err), 0) << err.str();
  {
    MemoryLog log;
    auto s = OpenSaveFile(profile);
    const auto all = s->All();
    // Merging the import into the old settings would leave five keys; replacing them leaves the
    // three of the file, without unlock00 and FOREIGN.
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(s->GetString("MYNAME"), "Depois");
    EXPECT_EQ(s->GetInt("unlock08"), 1);
    EXPECT_EQ(s->GetFloat("SUSPHILUX"), -0.6f);
    EXPECT_EQ(log.lines(), std::vector<std::string>{});
  }
  // Open takes a folder, so the kept copy goes into one of its own under the name settings.db.
  fs::create_directories(dir / "kept");
  fs::copy_file(profile / "settings.db.before-import-1", dir / "kept" / "settings.db");
  auto kept = SqliteSettings::Open(dir / "kept");
  EXPECT_EQ(kept->GetString("MYNAME"), "Antes");
  // The kept copy holds even FOREIGN, which an export would have dropped.
  EXPECT_EQ(kept->GetInt("FOREIGN"), 7);

  // With the main file gone, opening the profile has to fall back on the last good copy. Had the
  // import not renewed that copy, the old name would come back here.
  fs::remove(profile / "settings.db");
  MemoryLog log;
  EXPECT_EQ(OpenSaveFile(profile)->GetString("MYNAME"), "Depois") << "the last good copy is the imported profile";
}

TEST_F(SaveFileTest, ABadFileIsRefusedWithItsReasonAndChangesNothing) {
  // One refused file: a label for failure messages, the file's whole text, and a part of the
  // reason the player must be told.
  struct Bad {
    const char* name;
    std::string text;
    const char* says;
  };
  // Wraps settings in an otherwise valid profile, so that a refusal can only come from the
  // settings themselves.
  auto profileWith = [](const std::string& settings) {
    return R"({"format": "pickup-garage profile", "version": 1, "settings": {)" + settings + "}}";
  };
  // The cases go from the JSON itself through the outer fields to keys, types and values. Some sit
  // just past a limit: 4294967296 is 2^32, which cut to 32 bits would pass as 0, and 1e39 is
  // beyond the largest float, about 3.4e38. The long name counts 18 characters though its accent
  // makes it 19 bytes, so length goes by characters. The spaces of the last case are legal JSON,
  // which leaves its size as the only reason to refuse it.
  const std::vector<Bad> cases = {
      {"cut short", R"({"format": "pickup-garage profile", "vers)", "it is not JSON ("},
      {"trailing text", profileWith("") + " and more", "it is not JSON ("},
      {"not UTF-8", profileWith(R"("MYNAME": {"type": "text", "value": "Z\xe9"})"), "it is not JSON ("},
      {"an array", "[]", "the file must hold one object"},
      {"another format", R"({"format": "truck", "version": 1, "settings": {}})", "\"format\" must be \"pickup-garage profile\""},
      {"a later version", R"({"format": "pickup-garage profile", "version": 2, "settings": {}})",
       "version 2 is not one this game reads"},
      {"no settings", R"({"format": "pickup-garage profile", "version": 1})", "\"settings\" must be an object"},
      {"an unknown field", R"({"format": "pickup-garage profile", "version": 1, "settings": {}, "cheats": true})",
       "unknown field \"cheats\""},
      {"an unknown key", profileWith(R"("MONEY": {"type": "int", "value": 1000000})"),
       "\"MONEY\" is not a key of the garage profile"},
      {"a key in another case", profileWith(R"("UNLOCK04": {"type": "int", "value": 1})"), "\"UNLOCK04\" is not a key"},
      {"a key twice", profileWith(R"("unlock04": {"type": "int", "value": 0}, "unlock04": {"type": "int", "value": 1})"),
       "\"unlock04\" appears twice"},
      {"the wrong type", profileWith(R"("unlock04": {"type": "float", "value": 1})"),
       "unlock04: the type is \"float\", the game keeps an int there"},
      {"a value of another kind", profileWith(R"("unlock04": {"type": "int", "value": "1"})"),
       "unlock04: the value must be a whole number"},
      {"a fraction for an int", profileWith(R"("RODAMODELHILUX": {"type": "int", "value": 1.5})"),
       "RODAMODELHILUX: the value must be a whole number"},
      {"no value", profileWith(R"("unlock04": {"type": "int"})"), "unlock04: each key must hold an object with its type and value"},
      {"an extra field", profileWith(R"("unlock04": {"type": "int", "value": 1, "note": "free"})"),
       "unlock04: unknown field \"note\""},
      {"an unlock of 2", profileWith(R"("unlock04": {"type": "int", "value": 2})"), "unlock04: 2 is out of range"},
      {"a seventh wheel", profileWith(R"("RODAMODELSAVEIRO": {"type": "int", "value": 6})"), "RODAMODELSAVEIRO: 6 is out of range"},
      {"a negative sound option", profileWith(R"("SOMAMAROK": {"type": "int", "value": -1})"), "SOMAMAROK: -1 is out of range"},
      {"a decal without a design", profileWith(R"("ADESIVOHILUX": {"type": "int", "value": 10})"), "ADESIVOHILUX: 10 is out of range"},
      {"an int too big", profileWith(R"("CURRENTCAR": {"type": "int", "value": 4294967296})"),
       "CURRENTCAR: the value 4294967296 does not fit an int"},
      {"a colour past 1", profileWith(R"("HILUX_BODY_R": {"type": "float", "value": 1.5})"), "HILUX_BODY_R: 1.5 is out of range"},
      {"a colour past a float", profileWith(R"("HILUX_BODY_R": {"type": "float", "value": 1e39})"),
       "HILUX_BODY_R: not a finite number"},
      {"a raised suspension", profileWith(R"("SUSPSAVEIRO": {"type": "float", "value": 0.5})"), "SUSPSAVEIRO: 0.5 is out of range"},
      {"a giant rim", profileWith(R"("AROAMAROK": {"type": "float", "value": 2})"), "AROAMAROK: 2 is out of range"},
      {"an empty name", profileWith(R"("MYNAME": {"type": "text", "value": ""})"), "MYNAME: 0 characters long"},
      {"a name too long", profileWith(R"("MYNAME": {"type": "text", "value": "Concessionária 123"})"),
       "MYNAME: 18 characters long (the game writes 1 to 16)"},
      {"a control character", profileWith(R"("MYNAME": {"type": "text", "value": "Zé\u0007"})"),
       "MYNAME: not printable UTF-8 text"},
      {"far too big", profileWith("") + std::string(70000, ' '), "far more than a profile"},
  };
  const fs::path profile = dir / "profile";
  {
    // Gives the profile something to lose, and closes it at the end of the scope so the snapshot
    // sees settled files.
    auto s = OpenSaveFile(profile);
    s->SetInt("unlock04", 1);
    s->SetFloat("AMAROK_BODY_R", 0.5f);
  }
  const auto before = Snapshot(profile);
  for (const Bad& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(dir / "bad.json", c.text);
    // New streams for each case, so a message from an earlier one cannot satisfy these checks.
    std::ostringstream out, err;
    EXPECT_EQ(ImportProfile(profile, dir / "bad.json", out, err), 2);
    EXPECT_THAT(err.str(), HasSubstr(c.says));
    EXPECT_THAT(err.str(), HasSubstr("; nothing was changed\n"));
    EXPECT_EQ(out.str(), "");
    // Covers the whole folder, so a kept copy left behind by a refused import would fail too.
    // Comparing inside EXPECT_TRUE keeps the database bytes out of the failure message.
    EXPECT_TRUE(Snapshot(profile) == before) << "the profile folder changed";
  }
  // The real binary says the same and exits with status 2; a file that is not there is refused too.
  testing::GameRun r = Game({"--profile", profile.string(), "--import-profile", (dir / "missing.json").string()});
  EXPECT_EQ(r.status, 2);
  EXPECT_THAT(r.out, HasSubstr("missing.json cannot be imported: it cannot be read ("));
  EXPECT_TRUE(Snapshot(profile) == before);
}

}  // namespace
}  // namespace pg

// The scenario runner: its commands and its errors in process, and the real binary end to end.
#include "app/scenario.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/ui.h"
#include "support/game_fixture.h"
#include "support/game_process.h"

namespace pg {
namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;

// Runs scripts inside the test process, against the fixture's own runtime, settings and log. A
// test can therefore set up objects before a script and look at them straight after it, with no
// save file to reopen.
class ScenarioTest : public testing::GameTest {
 protected:
  // Collects what every Run of one test prints and is not cleared between them. The runner is
  // built on this stream, so the stream is declared first and outlives it.
  std::ostringstream out;
  std::unique_ptr<ScenarioRunner> runner;
  void SetUp() override {
    StartGame();
    runner = std::make_unique<ScenarioRunner>(rt, log, out);
  }
  // Gives the runner a script from memory and returns its status: 0 when the script ran through, 2
  // when a line stopped it. The name test.pgs is what error messages begin with. Errors go to a
  // stream of their own, so they don't mix with the JSON in `out`.
  int Run(const std::string& script, std::string* err = nullptr) {
    std::istringstream in(script);
    std::ostringstream e;
    int status = runner->Run(in, e, "test.pgs");
    if (err) *err = e.str();
    return status;
  }
  // Parses the printed lines that begin with a brace and passes over other text. It reads
  // everything printed since SetUp, so after two runs it returns the lines of both.
  std::vector<json> JsonLines() {
    std::vector<json> lines;
    std::istringstream in(out.str());
    std::string l;
    while (std::getline(in, l))
      if (!l.empty() && l[0] == '{') lines.push_back(json::parse(l));
    return lines;
  }
};

TEST_F(ScenarioTest, TokensKeepQuotedTextsWhole) {
  // In the raw string the backslashes reach the tokenizer as written, so it has to undo the
  // escaped quotes itself. The comment at the end yields no token, which leaves three: the
  // command, the object and the text.
  auto t = Tokenize(R"(type inputProfileName "Ana \"Zé\" Souza"  # a comment)");
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t[2].text, "Ana \"Zé\" Souza");
  EXPECT_TRUE(t[2].quoted);
  EXPECT_TRUE(Tokenize("   # only a comment").empty());
  // A quote still open at the end of the line is an error, not a text that ends there.
  EXPECT_THROW(Tokenize(R"(call BackMainMenu "som)"), ScenarioError);
}

TEST_F(ScenarioTest, CallPrintsWhatAnOperationReturns) {
  ASSERT_EQ(Run("call GetSizeWheel \"saveiro\"\n"
                "call GetColorChoosed \"Chassi\"\n"
                "call returnCarSelect\n"
                "call GetWheel \"amarok\"\n"
                "call ChangeCameraToGamePlay true\n"),
            0);
  auto lines = JsonLines();
  // Five calls print four lines: ChangeCameraToGamePlay returns nothing, so it is checked by its
  // effect, the gameplay camera being shown.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], json::parse(R"({"call":"GetSizeWheel","returned":89.0})"));
  EXPECT_EQ(lines[1]["returned"], json::parse("[0.0, 0.0, 0.0, 1.0]"));
  EXPECT_EQ(lines[2]["returned"], "Garagem/saveiro");
  EXPECT_EQ(lines[3]["returned"], 0);
  EXPECT_TRUE(Shown("cameraGameplay"));
}

TEST_F(ScenarioTest, PressClicksOnlyWhatAPlayerCouldClick) {
  // A click needs both an interactable button and an active panel around it. The three presses
  // take these away in turn: not interactable gives 0 clicks, both in order gives 1, and a hidden
  // panel leaves it at 1.
  Obj("painelRodas").SetActive(true);
  gc().BTNMaisRodas->interactable = false;
  int clicks = 0;
  gc().BTNMaisRodas->onClick = [&] { ++clicks; };
  // A press that a player could not make is no script error: the status is still 0 and only the
  // click is missing.
  ASSERT_EQ(Run("press BTNMaisRodas\n"), 0);
  EXPECT_EQ(clicks, 0);
  gc().BTNMaisRodas->interactable = true;
  ASSERT_EQ(Run("press BTNMaisRodas\n"), 0);
  EXPECT_EQ(clicks, 1);
  Obj("painelRodas").SetActive(false);
  ASSERT_EQ(Run("press BTNMaisRodas\n"), 0);
  EXPECT_EQ(clicks, 1);
}

TEST_F(ScenarioTest, TypePickStoreAndWait) {
  Color picked{};
  // The listener writes to a local of this test, so it may run only while the test does. It shows
  // that `pick` reaches the picker's listeners.
  Obj("pinturaLatariaPicker").GetComponent<ColorPicker>()->onValueChanged.push_back([&](Color c) { picked = c; });
  ASSERT_EQ(Run("type inputProfileName \"Zé\"\n"
                "pick pinturaLatariaPicker 0.5 0.25 1 1\n"
                "store MYNAME text \"Ana Souza\"\n"
                "store unlock04 int 1\n"
                "store AROSAVEIRO float 1.1\n"
                "wait 0.5\n"),
            0);
  EXPECT_EQ(gc().inputProfileName->text, "Zé");
  // 0.5 and 0.25 have exact binary forms, so the colour can be compared without a tolerance.
  EXPECT_EQ(picked, (Color{0.5f, 0.25f, 1, 1}));
  EXPECT_EQ(settings.GetString("MYNAME"), "Ana Souza");
  EXPECT_EQ(settings.GetInt("unlock04"), 1);
  EXPECT_EQ(settings.GetFloat("AROSAVEIRO"), 1.1f);
  // The clock stands at exactly the length of the one wait, so the five commands before it took no
  // game time.
  EXPECT_FLOAT_EQ(rt.time(), 0.5f);
}

TEST_F(ScenarioTest, DumpShowsTheWholeStateWithNewLogLines) {
  ASSERT_EQ(Run("store AROSAVEIRO float 1.1\nwait 0.25\ndump\ndump\n"), 0);
  auto lines = JsonLines();
  ASSERT_EQ(lines.size(), 2u);
  const json& d = lines[0];
  EXPECT_FLOAT_EQ(d["time"].get<float>(), 0.25f);
  EXPECT_EQ(d["log"],
            json::parse(R"(["aplicando cores ao : saveiro","saveiro","Saveiro Som0","Entrou Loop Saveiro"])"));
  // Each dump carries only the log lines written since the dump before it. No time passes between
  // these two, so the second has none.
  EXPECT_TRUE(lines[1]["log"].empty());
  EXPECT_EQ(d["settings"]["AROSAVEIRO"], json::parse(R"({"type":"float","value":1.1})"));
  const json& c = d["controller"];
  EXPECT_EQ(c["carModel"], "saveiro");
  EXPECT_EQ(c["mainMenu"], "Canvas/mainMenu");
  // A reference that is not set is written as null, so the key is there even when the object is
  // not.
  EXPECT_EQ(c["roomName"], nullptr);
  EXPECT_EQ(c["unlock"], json::parse("[0,0,0,0,0,0,0,0,0]"));
  EXPECT_EQ(c["carrosDisponiveis"], json::parse(R"(["Garagem/saveiro","Garagem/amarok","Garagem/hilux"])"));
  EXPECT_EQ(d["materials"]["BASE-local"], json::parse("[1.0,0.0,0.0,1.0]"));
  EXPECT_EQ(d["materials"]["VIDROS-local"], json::parse("[1.0,1.0,1.0,0.2]"));
  bool sawButton = false;
  // Every object must carry all nine keys, whatever its components. The key is printed on failure
  // to show which one is missing.
  for (const json& o : d["objects"]) {
    for (const char* k : {"path", "name", "tag", "active", "activeInHierarchy", "localPosition", "localScale", "position",
                          "components"})
      ASSERT_TRUE(o.contains(k)) << k;
    if (o["path"] == "Canvas/painelCarros/BTNMenosCarros") {
      // The button's panel is closed, yet it is in the dump: inactive objects are listed too, with
      // activeInHierarchy false.
      EXPECT_EQ(o["components"]["Button"], json::parse(R"({"interactable":false})"));
      EXPECT_FALSE(o["activeInHierarchy"].get<bool>());
      sawButton = true;
    }
    if (o["path"] == "Garagem/saveiro/rodaFR/aroFR") {
      EXPECT_EQ(o["localScale"], json::parse("[89.0, 95.0, 95.0]"));
    }
  }
  // Without this flag the checks inside the loop would pass silently if no object had that path.
  EXPECT_TRUE(sawButton);
}

TEST_F(ScenarioTest, ABadLineStopsTheRunWithItsNumberAndReason) {
  struct Case {
    std::string line;
    std::string reason;
  };
  // One runner takes all the cases in turn, so this also shows that a run stopped by an error
  // leaves the runner usable for the next.
  for (const Case& c : std::vector<Case>{
           {"jump 3", "unknown command 'jump'"},
           {"call Fly", "GameController has no operation 'Fly'"},
           {"call BackMainMenu som", "the argument must be a text in double quotes"},
           {"call BackMainMenu", "BackMainMenu takes an argument"},
           {"call IniciarJogo 1", "IniciarJogo takes no argument"},
           {"call ChangeCameraToGamePlay 1", "the argument must be true or false, not '1'"},
           {"call GetWheel 3", "the argument must be a text in double quotes"},
           {"press nothingHere", "no object named 'nothingHere'"},
           {"press mainMenu", "object 'mainMenu' has no button"},
           {"type statusInfo \"x\"", "object 'statusInfo' has no input field"},
           {"pick pinturaLatariaPicker 1 0 0", "expected: pick Object r g b a"},
           {"store KEY bool 1", "the type must be int, float or text, not 'bool'"},
           {"store KEY int 1.5", "VALUE must be a whole number, not '1.5'"},
           {"wait soon", "S must be a number, not 'soon'"},
           {"wait -1", "S must be between 0 and 86400 seconds"},
       }) {
    std::string err;
    // The bad line is the third because the comment line above it counts too. Numbers follow the
    // file as an editor shows it, not the commands run.
    EXPECT_EQ(Run("wait 0.1\n# fine so far\n" + c.line + "\nstore AFTER int 1\n", &err), 2) << c.line;
    EXPECT_EQ(err, "test.pgs:3: " + c.reason + "\n") << c.line;
    // A key that was not stored reads as 0, so 0 here means that the store after the bad line did
    // not run.
    EXPECT_EQ(settings.GetInt("AFTER"), 0) << "nothing after a bad line runs";
  }
}

// A script has bounds: a line of at most 64 KiB, at most 16 MiB in all. Past either the run stops
// there, with the reason, and nothing after it runs.
TEST_F(ScenarioTest, AScriptOverItsBoundsStopsTheRun) {
  struct Case {
    const char* what;
    std::string script;
    std::string reason;
  };
  // Two characters, a thousand x and a newline make 1003 bytes. Each line is far below the line
  // limit, so only the total can stop the run.
  const std::string comments = "# " + std::string(1000, 'x') + "\n";  // a kilobyte a line
  std::string huge = "store BEFORE int 1\n";
  while (huge.size() <= ScenarioRunner::kMaxScriptBytes) huge += comments;
  const int hugeLines = static_cast<int>(std::count(huge.begin(), huge.end(), '\n'));
  const std::vector<Case> cases = {
      {"a line over 64 KiB", "store BEFORE int 1\n# " + std::string(64 * 1024, 'y') + "\nstore AFTER int 1\n",
       "test.pgs:2: line longer than 65536 bytes (64 KiB); nothing more is run\n"},
      {"a script over 16 MiB", huge + "store AFTER int 1\n",
       "test.pgs:" + std::to_string(hugeLines) + ": script longer than 16777216 bytes (16 MiB); nothing more is run\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Set back to 0 for each case, or the value left by the case before would hide a first line
    // that did not run.
    settings.SetInt("BEFORE", 0);
    std::string err;
    EXPECT_EQ(Run(c.script, &err), 2);
    EXPECT_EQ(err, c.reason);
    // The lines ahead of the limit have taken effect: an oversized script is stopped midway, not
    // undone.
    EXPECT_EQ(settings.GetInt("BEFORE"), 1);
    EXPECT_EQ(settings.GetInt("AFTER"), 0);
  }
  std::string err;
  // The two characters of the comment mark and 65534 z make exactly 65536 bytes, so the newline is
  // not counted in a line's length.
  EXPECT_EQ(Run("# " + std::string(64 * 1024 - 2, 'z') + "\nstore AFTER int 1", &err), 0) << err;
  EXPECT_EQ(settings.GetInt("AFTER"), 1) << "64 KiB exactly is a line, and the last line needs no newline";
}

// ---- the real binary --------------------------------------------------------------------------

using testing::GameRun;

// Starts the built game as a process of its own. The runs of one test share the folder, so giving
// two of them the same profile path hands the second what the first saved.
class GameBinary : public ::testing::Test {
 protected:
  testing::TestFolder dir{"pg-scenario"};
  // Every run writes its script to the same script.pgs, which is why that name appears in the
  // expected errors. `extra` adds command line flags.
  GameRun RunGame(const fs::path& profile, const std::string& script, const std::vector<std::string>& extra = {}) {
    return testing::RunScript(profile, dir / "script.pgs", script, extra);
  }
};

TEST_F(GameBinary, ASecondRunOfTheSameProfileSeesWhatTheFirstStored) {
  // The first run still paints the saveiro although it stores another car: the choice takes effect
  // at the next start. Cars count from 0, so 2 is the hilux, after saveiro and amarok.
  GameRun first = RunGame(dir / "profile", "store CURRENTCAR int 2\nstore MYNAME text \"Ana\"\nwait 0.3\n");
  ASSERT_EQ(first.status, 0) << first.out;
  EXPECT_THAT(first.out, ::testing::HasSubstr("aplicando cores ao : saveiro"));
  GameRun second = RunGame(dir / "profile", "wait 0.3\ncall GetCarModel\ndump\n");
  ASSERT_EQ(second.status, 0) << second.out;
  EXPECT_THAT(second.out, ::testing::HasSubstr("aplicando cores ao : hilux\n"));
  EXPECT_THAT(second.out, ::testing::HasSubstr(R"({"call":"GetCarModel","returned":"hilux"})"));
  // Stops the test here if nothing was dumped, since back() on an empty vector is undefined.
  ASSERT_FALSE(second.dumps.empty());
  const json& d = second.dumps.back();
  EXPECT_EQ(d["settings"]["MYNAME"]["value"], "Ana");
  EXPECT_EQ(d["controller"]["myPlayerName"], "Ana");
}

TEST_F(GameBinary, ABadLineExitsWithStatusTwoAndWritesNothingAfterIt) {
  GameRun r = RunGame(dir / "profile", "store BEFORE int 1\ncall Nope\nstore AFTER int 1\n");
  EXPECT_EQ(r.status, 2);
  EXPECT_THAT(r.out, ::testing::HasSubstr("script.pgs:2: GameController has no operation 'Nope'"));
  // A third process state is needed to prove the saving: this run only dumps the profile. BEFORE
  // is there, so what ran ahead of the error was kept even though the game left with status 2.
  GameRun check = RunGame(dir / "profile", "dump\n");
  ASSERT_EQ(check.dumps.size(), 1u);
  const json& d = check.dumps[0];
  EXPECT_EQ(d["settings"]["BEFORE"]["value"], 1);
  EXPECT_FALSE(d["settings"].contains("AFTER"));
}

TEST_F(GameBinary, DriveWarpAndNitroMoveThePlayersTruck) {
  GameRun early = RunGame(dir / "profile", "warp 0 0 50\n");
  EXPECT_EQ(early.status, 2);
  EXPECT_THAT(early.out, ::testing::HasSubstr("script.pgs:1: there is no player's truck (start a drive first)"));

  GameRun r = RunGame(dir / "profile",
                      "press BTNJogarOffline\nwait 0.5\ndrive 2 0 4\ndump\nwarp -10 0 200 180\nnitro on\nwait 0.5\ndump\n");
  ASSERT_EQ(r.status, 0) << r.out;
  const std::vector<json>& dumps = r.dumps;
  ASSERT_EQ(dumps.size(), 2u);
  // Finds the truck by the name of the spawned copy and returns null JSON if there is none.
  auto truck = [](const json& d) {
    for (const json& o : d["objects"])
      if (o["name"] == "saveiroOFF(Clone)") return o;
    return json();
  };
  const json first = truck(dumps[0]);
  // A stock pickup, 4 s of full throttle from rest (about 35 km/h, 20 m).
  EXPECT_GT(first["position"][2].get<float>(), 42) << "it drove north from the spawn point";
  // From rest to 35 km/h, or 9.7 m/s, the mean is about 4.9 m/s, which over 4 s gives the 20 m.
  // The bound of 25 leaves room for tuning of the truck.
  EXPECT_GT(first["components"]["DriveController"]["speed"].get<float>(), 25);
  const json second = truck(dumps[1]);
  // The half second after the warp has nitro on but no drive command, and the truck stays within
  // half a metre of where it was put.
  EXPECT_NEAR(second["position"][0].get<float>(), -10, 0.5);
  EXPECT_NEAR(second["position"][2].get<float>(), 200, 0.5);
  EXPECT_EQ(dumps[1]["controller"]["gameStarted"], true);
}

TEST_F(GameBinary, WithNoMicrophoneTheTalkButtonColoursAndTheLogSaysSoOnce) {
  GameRun r = RunGame(dir / "profile",
                      "talk on\n"  // in the garage the button is off screen: nothing happens
                      "press BTNJogarOffline\nwait 0.5\ntalk on\nwait 0.3\ndump\ntalk off\ntalk on\nwait 0.3\ntalk off\ndump\n");
  ASSERT_EQ(r.status, 0) << r.out;
  const std::vector<json>& dumps = r.dumps;
  ASSERT_EQ(dumps.size(), 2u);
  EXPECT_EQ(dumps[0]["controller"]["BTNChatVoice"], "canvasControles/BTNChatVoice");
  for (const json& o : dumps[0]["objects"]) {
    if (o["path"] == "canvasControles/BTNChatVoice") {
      EXPECT_EQ(o["components"]["Image"]["color"], json::array({0.0, 1.0, 0.0, 1.0}));
    }
  }
  // Talking follows the button, not the microphone: it is true here while no frame is sent.
  EXPECT_EQ(dumps[0]["voice"]["talking"], true);
  EXPECT_EQ(dumps[0]["voice"]["microphone"], false);
  EXPECT_EQ(dumps[1]["voice"]["talking"], false);
  EXPECT_EQ(dumps[1]["voice"]["framesSent"], 0);
  std::size_t said = 0;
  // Moving on by one after each find keeps the search from finding the same place again. The
  // button goes down twice during the drive, but the message may appear only once.
  for (std::size_t at = 0; (at = r.out.find("sem microfone\n", at)) != std::string::npos; ++at) ++said;
  EXPECT_EQ(said, 1u);

  // The script file itself serves as the microphone file: it exists but holds text, so the refusal
  // is about its content and not a missing file.
  GameRun bad = RunGame(dir / "profile", "wait 0.1\n", {"--mic", (dir / "script.pgs").string()});
  EXPECT_EQ(bad.status, 2);
  EXPECT_THAT(bad.out, ::testing::HasSubstr("is not a sound file this game can read"));
}

// A bad flag or a script that is no script ends the run at once with status 2 and the reason:
// a folder is not read as an empty script, and an endless device does not fill the memory.
TEST_F(GameBinary, BadFlagsAndScriptsThatAreNoScriptExitWithStatusTwo) {
  struct Case {
    std::vector<std::string> args;
    std::string input;
    std::string says;
  };
  const std::vector<std::string> run = {"--headless", "--profile", (dir / "profile").string()};
  // Copies the common flags before adding to them, so no case sees the arguments of another.
  auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> args = run;
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  const std::string folder = dir.path().string();
  const std::vector<Case> cases = {
      {{"--bogus"}, "", "The following argument was not expected: --bogus"},
      {{"--seed", "soon"}, "", "Could not convert: --seed = soon"},
      {{"--script"}, "", "--script: 1 required TEXT missing"},
      {with({"--script", folder}), "", "cannot open script " + folder + ": a folder, not a file"},
      {with({"--script", "/dev/zero"}), "", "cannot open script /dev/zero: not a regular file"},
      {with({"--script", (dir / "none.pgs").string()}), "", "no such file"},
      {with({"--script", "-"}), "/dev/zero", "stdin:1: line longer than 65536 bytes (64 KiB)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    // Without an input of its own a case reads /dev/null, so the game cannot sit waiting for the
    // test's standard input.
    GameRun r = testing::RunGame(c.args, {}, c.input.empty() ? "/dev/null" : c.input);
    EXPECT_EQ(r.status, 2);
    EXPECT_THAT(r.out, ::testing::HasSubstr(c.says));
  }
  GameRun help = testing::RunGame({"--help"}, {}, "/dev/null");
  EXPECT_EQ(help.status, 0);
  EXPECT_THAT(help.out, ::testing::HasSubstr("--script"));
}

// --help says where the save file is for this player and which environment variables matter;
// --version gives the version and the source revision.
TEST_F(GameBinary, HelpAndVersionSayWhatAPlayerNeeds) {
  const std::string data = (dir / "xdg").string();
  GameRun help = testing::RunGame({"--help"}, "XDG_DATA_HOME=" + testing::ShellQuote(data), "/dev/null");
  EXPECT_EQ(help.status, 0);
  for (const std::string& text :
       std::vector<std::string>{"$XDG_DATA_HOME/pickup-garage", "for you now: " + data + "/pickup-garage/settings.db\n",
                                "SDL_VIDEODRIVER", "SDL_AUDIODRIVER", "--version"})
    EXPECT_THAT(help.out, ::testing::HasSubstr(text));
  // A relative XDG_DATA_HOME is ignored, and the path falls back to .local/share under HOME.
  GameRun relative = testing::RunGame({"--help"}, "XDG_DATA_HOME=relative HOME=" + testing::ShellQuote(data), "/dev/null");
  EXPECT_THAT(relative.out, ::testing::HasSubstr("for you now: " + data + "/.local/share/pickup-garage/settings.db\n"));

  GameRun version = testing::RunGame({"--version"}, {}, "/dev/null");
  EXPECT_EQ(version.status, 0);
  EXPECT_THAT(version.out, ::testing::MatchesRegex(R"(pickup-garage [0-9]+\.[0-9]+\.[0-9]+ \(revision [^ ()]+\)\s*)"));
}

// The ads as a headless run sees them: where the banner is, what is loaded and on screen, the
// seconds before the video's reward; and a video whose load failed (no fill) that loads later.
TEST_F(GameBinary, DumpShowsTheAds) {
  // PainelRodas is called first so that the video's button is on screen and the press counts. The
  // last two waits add up to 15.5 s, just past the video's 15.
  GameRun r = RunGame(dir / "profile",
                      "ad-fill off\nwait 1.5\ndump\nad-fill on\nwait 3\ndump\n"
                      "call PainelRodas\npress BTNAssistir\nwait 2\ndump\nwait 13.5\ndump\n");
  ASSERT_EQ(r.status, 0) << r.out;
  ASSERT_EQ(r.dumps.size(), 4u);
  std::vector<json> d;
  for (const json& dump : r.dumps) d.push_back(dump["ads"]);
  EXPECT_EQ(d[0]["rewarded"]["status"], "nofill");
  EXPECT_EQ(d[0]["rewarded"]["loaded"], false);
  EXPECT_EQ(d[0]["banner"]["shown"], false);
  // 2 s later the failed loads were asked for again, and filled this time.
  EXPECT_EQ(d[1]["rewarded"]["loaded"], true);
  // The count includes the load that came back without an ad: one failed, one filled.
  EXPECT_EQ(d[1]["rewarded"]["loads"], 2);
  EXPECT_EQ(d[1]["banner"]["shown"], true);
  EXPECT_EQ(d[1]["banner"]["loaded"], true);
  EXPECT_EQ(d[1]["banner"]["position"], "top");
  EXPECT_EQ(d[1]["banner"]["size"], json::array({320, 50}));
  EXPECT_EQ(d[1]["interstitial"]["loaded"], true);
  EXPECT_EQ(d[1]["interstitial"]["showing"], false);
  // The video on screen, 2 s into its 15.
  EXPECT_EQ(d[2]["rewarded"]["showing"], true);
  // 15 s less the 2 s waited leaves 13; the tolerance allows for time moving in whole frames.
  EXPECT_NEAR(d[2]["rewarded"]["rewardIn"].get<double>(), 13, 0.05);
  EXPECT_EQ(d[2]["rewarded"]["rewardEarned"], false);
  EXPECT_EQ(d[2]["pendingReward"], false);
  // Played to its end, still on screen: the reward was earned and handed out by the poll.
  EXPECT_EQ(d[3]["rewarded"]["rewardIn"], 0);
  // The countdown stops at 0 though 15.5 s have passed. Earned stays true after the reward is
  // handed out, while pendingReward is already false again.
  EXPECT_EQ(d[3]["rewarded"]["rewardEarned"], true);
  EXPECT_EQ(d[3]["pendingReward"], false);
}

TEST_F(GameBinary, TheLogCanGoToAFile) {
  // With --log the game's messages go to the file instead of the output, not to both.
  GameRun r = RunGame(dir / "profile", "wait 0.3\n", {"--log", (dir / "game.log").string()});
  ASSERT_EQ(r.status, 0);
  EXPECT_THAT(r.out, ::testing::Not(::testing::HasSubstr("aplicando")));
  std::ifstream in(dir / "game.log");
  std::stringstream s;
  s << in.rdbuf();
  // The whole file is compared, so the log has no time stamps or headings: just the same four
  // lines that a first dump carries.
  EXPECT_EQ(s.str(), "aplicando cores ao : saveiro\nsaveiro\nSaveiro Som0\nEntrou Loop Saveiro\n");
}

}  // namespace
}  // namespace pg

// PlayerProperties: the setters 0.2 s after each activation and their conditions, the getters, and
// the name tag.
#include "online/player_properties.h"

#include <gtest/gtest.h>

#include "support/truck_fixture.h"

namespace pg {
namespace {

using testing::GarageTest;

// The tests fill the settings first and call StartUnlocked second, because the controller reads
// the profile when the game is created. They then advance the clock past 0.2 s, when a truck's
// setters have copied the profile into its PlayerProperties.
class Properties : public GarageTest {
 protected:
  // Call this before StartUnlocked. The stored numbers differ from the template's zeros, so a
  // getter that still returns 0 shows that the setters did not run for that truck.
  void StoreProfile() {
    settings.SetFloat("SUSPAMAROK", -0.3f);
    settings.SetInt("SOMAMAROK", 2);
    settings.SetInt("RODAMODELAMAROK", 4);
    settings.SetFloat("AROAMAROK", 1.1f);
    settings.SetInt("ADESIVOAMAROK", 5);
    // Green is the one body channel stored. Red and blue stay unset and read as 0, which is why
    // the painted body is expected as {0, 0.5, 0, 1}.
    settings.SetFloat("AMAROK_BODY_G", 0.5f);
    settings.SetFloat("AMAROK_VIDROS_A", 0.3f);
    settings.SetInt("CURRENTCAR", 1);
  }
  struct Filled {
    float altura;
    int som, wheel;
    float size;
    int decal;
    Color body, windows;
  };
  // The braces fill Filled by position. som, wheel and decal are all ints, so swapping two getters
  // here or two fields there would still compile and quietly compare the wrong values.
  static Filled Read(PlayerProperties& p) {
    return {p.GetSuspesaoAltura(), p.GetSomOPT(), p.GetWheelOPT(), p.GetWheelSizeOPT(), p.GetAdesivoOPT(),
            p.GetColor("Chassi"), p.GetColor("Vidros")};
  }
};

TEST_F(Properties, ALocalTruckTakesTheProfile0Point2SecondsAfterItStartsButNotThePaint) {
  StoreProfile();
  StartUnlocked();
  GameObject& truck = DriveOffline();
  PlayerProperties& p = Props(truck);
  EXPECT_FALSE(p.isMultiplayer);
  // 0.19 s and then 0.02 s more put the two reads on either side of the 0.2 s delay.
  rt.Advance(0.19);
  EXPECT_EQ(p.GetWheelOPT(), 0) << "template values until the setters run";
  log.TakeNew();
  rt.Advance(0.02);
  const Filled f = Read(p);
  EXPECT_EQ(f.altura, -0.3f);
  EXPECT_EQ(f.som, 2);
  EXPECT_EQ(f.wheel, 4);
  // The getter gives the rim scale, not the stored rim size: 1.1 times the Amarok's 110, about
  // 121. Writing the same float product here lets the comparison be exact.
  EXPECT_EQ(f.size, 1.1f * 110);
  EXPECT_EQ(f.decal, 5);
  EXPECT_EQ(f.body, (Color{0, 0, 0, 1})) << "a local truck keeps the template's colours";
  EXPECT_EQ(f.windows, (Color{0, 0, 0, 0}));
  EXPECT_EQ(log.Count("Passando por aqui"), 0);
  EXPECT_FALSE(p.thisPlayerName.has_value()) << "no name on a local truck";
}

TEST_F(Properties, TheOwnersNetworkedTruckTakesThePaintAsSavedAndOthersTakeNothing) {
  StoreProfile();
  StartUnlocked();
  // Both trucks exist before the clock moves, so one Advance carries both past their delay, and
  // ownership is what separates the results.
  GameObject& mine = SpawnNetworkedTruck("amarok", true);
  GameObject& theirs = SpawnNetworkedTruck("amarok", false);
  rt.Advance(0.21);
  const Filled m = Read(Props(mine));
  EXPECT_EQ(m.body, (Color{0, 0.5f, 0, 1}));
  EXPECT_EQ(m.windows, (Color{0, 0, 0, 0.3f}));
  EXPECT_EQ(m.wheel, 4);
  EXPECT_EQ(log.Count("Passando por aqui"), 1);
  const Filled t = Read(Props(theirs));
  EXPECT_EQ(t.wheel, 0) << "another player's values come from the stream";
  EXPECT_EQ(t.altura, 0.0f);
  EXPECT_EQ(t.body, (Color{0, 0, 0, 1}));
}

TEST_F(Properties, GetColorGivesAlphaOneForBodyAndWheelsAndWhiteForAnythingElse) {
  StartUnlocked();
  PlayerProperties& p = Props(DriveOffline());
  // The clock is not advanced in this test, so the delayed setters cannot overwrite these channels
  // before GetColor reads them.
  p.R_Chassi = 0.1f, p.G_Chassi = 0.2f, p.B_Chassi = 0.3f;
  p.R_Rodas = 0.4f, p.G_Rodas = 0.5f, p.B_Rodas = 0.6f;
  p.R_Vidros = 0.7f, p.G_Vidros = 0.8f, p.B_Vidros = 0.9f, p.A_Vidros = 0.25f;
  struct Case {
    const char* part;
    Color color;
  };
  // The part name is matched with its case: "chassi" falls through to white just as the empty name
  // does.
  for (const Case& c : std::vector<Case>{{"Chassi", {0.1f, 0.2f, 0.3f, 1}},
                                         {"Rodas", {0.4f, 0.5f, 0.6f, 1}},
                                         {"Vidros", {0.7f, 0.8f, 0.9f, 0.25f}},
                                         {"chassi", {1, 1, 1, 1}},
                                         {"", {1, 1, 1, 1}}})
    EXPECT_EQ(p.GetColor(c.part), c.color) << c.part;
}

TEST_F(Properties, TheNameTagShowsTheOwnerInUpperCaseGreenForMineRedForOthers) {
  StartUnlocked();
  struct Case {
    bool mine;
    std::string nick;
    std::string tag;
    Color color;
  };
  // The accented nickname needs upper-casing beyond ASCII, since é must become É. The empty one
  // must still clear the tag and colour it red.
  for (const Case& c : std::vector<Case>{{true, "ana", "ANA", {0, 1, 0, 1}},
                                         {false, "José da Silva", "JOSÉ DA SILVA", {1, 0, 0, 1}},
                                         {false, "", "", {1, 0, 0, 1}}}) {
    SCOPED_TRACE(c.tag);
    GameObject& truck = SpawnNetworkedTruck("hilux", c.mine, c.nick);
    GameObject& tagObject = rt.CreateObject("nameTag", &truck.transform());
    Text& tag = tagObject.AddComponent<Text>();
    // A visible placeholder, so that an empty tag for the empty nickname proves the setter wrote
    // to it.
    tag.text = "?";
    PlayerProperties& p = Props(truck);
    p.playerNameTXT = &tag;
    rt.Advance(0.21);
    EXPECT_EQ(tag.text, c.tag);
    EXPECT_EQ(tag.color, c.color);
    EXPECT_EQ(p.thisPlayerName, std::optional<std::string>(c.nick)) << "the nickname keeps its own case";
  }
}

TEST_F(Properties, ALocalTrucksNameTagIsLeftAlone) {
  StartUnlocked();
  GameObject& truck = DriveOffline();
  Text& tag = rt.CreateObject("nameTag", &truck.transform()).AddComponent<Text>();
  tag.text = "?";
  Props(truck).playerNameTXT = &tag;
  // With an owner's name available, the tag can stay "?" only because the truck is local, not
  // because there was no name to show.
  truck.AddComponent<NetworkView>().owner = "ana";
  rt.Advance(0.21);
  EXPECT_EQ(tag.text, "?");
}

TEST_F(Properties, EachActivationTakesTheProfileAgain) {
  StartUnlocked();
  GameObject& truck = DriveOffline();
  rt.Advance(0.3);
  EXPECT_EQ(Props(truck).GetSomOPT(), 0);
  gc().OptSom(3);
  rt.Advance(0.3);
  EXPECT_EQ(Props(truck).GetSomOPT(), 0) << "the values were taken once";
  // Switching the truck off and on starts a new 0.2 s wait, after which option 3, chosen too late
  // for the first activation, is picked up.
  truck.SetActive(false);
  truck.SetActive(true);
  rt.Advance(0.21);
  EXPECT_EQ(Props(truck).GetSomOPT(), 3);
}

}  // namespace
}  // namespace pg

namespace pg {
namespace {

TEST_F(Properties, TheOnlineTemplateIsMultiplayerWithItsNameTagAndPaint) {
  settings.SetFloat("SAVEIRO_BODY_B", 0.9f);
  StartUnlocked();
  GameObject& other = *rt.Instantiate("amarok", {}, {});  // the first truck seen here: id 0
  // Second to arrive, so this truck gets material id 1 and wears the "net01" set checked below.
  GameObject& mine = *rt.Instantiate("saveiro", {}, {});
  auto& otherView = *other.GetComponent<NetworkView>();
  otherView.isMine = false;
  otherView.owner = "bia";
  mine.GetComponent<NetworkView>()->owner = "Ana";
  ASSERT_TRUE(Props(mine).isMultiplayer);
  rt.Advance(0.21);
  const Text& tag = *mine.transform().Find("playerName")->gameObject().GetComponent<Text>();
  EXPECT_EQ(tag.text, "ANA");
  EXPECT_EQ(tag.color, (Color{0, 1, 0, 1}));
  EXPECT_EQ(other.transform().Find("playerName")->gameObject().GetComponent<Text>()->text, "BIA");
  // The setters have only filled the values by now. The paint reaches the materials about two
  // seconds after the truck arrives, hence the longer wait.
  rt.Advance(2);
  const Renderer& body = *Part(mine, "chassi/carroceria").gameObject().GetComponent<Renderer>();
  EXPECT_EQ(MaterialNames(body)[0], "BASE-net01");
  EXPECT_EQ(Mat("BASE-net01").color, (Color{0, 0, 0.9f, 1}));
  EXPECT_EQ(Mat("BASE-local").color, (Color{0, 0, 0, 1})) << "the other player's truck, before its stream";
}

}  // namespace
}  // namespace pg

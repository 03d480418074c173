// The 16 values of a truck's state stream: their order and types, the reader stopping at a value
// of another type, and what the other players see of a truck two seconds after it arrives.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>

#include "customisation/set_cacamba_game_play.h"
#include "customisation/set_som.h"
#include "net/value_stream.h"
#include "platform/animation.h"
#include "online/network_materials.h"
#include "online/player_properties.h"
#include "platform/network_view.h"
#include "platform/render.h"
#include "platform/ui.h"
#include "room_fixture.h"
#include "support/game_fixture.h"

namespace pg {
namespace {

using testing::Game;

class StateStreamValues : public testing::GameTest {
 protected:
  PlayerProperties* props = nullptr;
  void SetUp() override {
    StartGame();
    GameObject* truck = rt.Instantiate("amarok", {}, {});
    props = truck->GetComponent<PlayerProperties>();
    props->R_Chassi = 0.1f, props->G_Chassi = 0.2f, props->B_Chassi = 0.3f;
    props->R_Rodas = 0.4f, props->G_Rodas = 0.5f, props->B_Rodas = 0.6f;
    props->R_Vidros = 0.7f, props->G_Vidros = 0.8f, props->B_Vidros = 0.9f, props->A_Vidros = 0.25f;
    props->alturaSusp = -0.3f;
    props->wheelOption = 4;
    props->wheelSize = 115.5f;
    props->optSom = 2;
    props->adesiveID = 5;
    props->thisPlayerName = "Ana";
  }
};

TEST_F(StateStreamValues, TheOwnerWritesSixteenTypedValuesInTheStreamsOrder) {
  std::vector<NetValue> out;
  net::ValueStream writer(out);
  props->OnStateStream(writer);
  const std::vector<NetValue> expected = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 0.25f, -0.3f,
                                          std::int32_t{2}, std::int32_t{4}, 115.5f, std::int32_t{5},
                                          std::string("Ana")};
  EXPECT_EQ(out, expected);
}

TEST_F(StateStreamValues, AValueOfAnotherTypeStopsTheReadAndKeepsWhatCameBefore) {
  std::vector<NetValue> in = {1.0f, 1.0f, 1.0f, 0.5f, 0.5f, 0.5f, 0.2f, 0.2f, 0.2f, 0.9f, -0.1f,
                              std::int32_t{3}, 7.0f /* a float where the wheel model goes */, 121.0f,
                              std::int32_t{1}, std::monostate{}};
  net::ValueStream reader(in, net::WireError::kNone);
  props->OnStateStream(reader);
  EXPECT_TRUE(reader.Failed());
  EXPECT_EQ(props->R_Chassi, 1.0f);
  EXPECT_EQ(props->A_Vidros, 0.9f);
  EXPECT_EQ(props->alturaSusp, -0.1f);
  EXPECT_EQ(props->optSom, 3);
  EXPECT_EQ(props->wheelOption, 4) << "the bad value and everything after it keep their old values";
  EXPECT_EQ(props->wheelSize, 115.5f);
  EXPECT_EQ(props->adesiveID, 5);
  EXPECT_EQ(props->thisPlayerName, "Ana");

  std::vector<NetValue> whole = in;
  whole[12] = std::int32_t{1};
  net::ValueStream again(whole, net::WireError::kNone);
  props->OnStateStream(again);
  EXPECT_FALSE(again.Failed());
  EXPECT_EQ(props->wheelOption, 1);
  EXPECT_EQ(props->wheelSize, 121.0f);
  EXPECT_FALSE(props->thisPlayerName.has_value()) << "a null name is accepted";
}

// What another client sends is held to what a garage can give: the stock value for a number that
// is not finite, the ends of the garage's reach for one beyond them, option 0 for a speaker box
// the truck does not have. The truck is an Amarok: its rim scale is 110 times the rim size.
TEST_F(StateStreamValues, HostileValuesFromAnotherClientFallBackToWhatAGarageCouldGive) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* what;
    size_t index;  // in the stream
    NetValue sent;
    std::function<float(const PlayerProperties&)> field;
    float expected;
  };
  auto f = [](float PlayerProperties::*m) { return [m](const PlayerProperties& p) { return p.*m; }; };
  auto i = [](int PlayerProperties::*m) { return [m](const PlayerProperties& p) { return static_cast<float>(p.*m); }; };
  const std::vector<Case> cases = {
      {"NaN body red: the stock red", 0, nan, f(&PlayerProperties::R_Chassi), 1},
      {"infinite body green: the stock 0", 1, inf, f(&PlayerProperties::G_Chassi), 0},
      {"huge wheel red", 3, 1e30f, f(&PlayerProperties::R_Rodas), 1},
      {"negative wheel green", 4, -0.5f, f(&PlayerProperties::G_Rodas), 0},
      {"NaN wheel blue: the stock white", 5, nan, f(&PlayerProperties::B_Rodas), 1},
      {"minus infinity window alpha: the stock 0.2", 9, -inf, f(&PlayerProperties::A_Vidros), 0.2f},
      {"huge window alpha", 9, 1e30f, f(&PlayerProperties::A_Vidros), 1},
      {"NaN height: as built", 10, nan, f(&PlayerProperties::alturaSusp), 0},
      {"huge height", 10, 1e30f, f(&PlayerProperties::alturaSusp), 0.1f},
      {"height far below", 10, -1e30f, f(&PlayerProperties::alturaSusp), -0.6f},
      {"speaker option past the bed's five", 11, std::int32_t{99}, i(&PlayerProperties::optSom), 0},
      {"negative speaker option", 11, std::int32_t{-1}, i(&PlayerProperties::optSom), 0},
      {"the last speaker option is fine", 11, std::int32_t{4}, i(&PlayerProperties::optSom), 4},
      {"NaN rim scale: the stock rim", 13, nan, f(&PlayerProperties::wheelSize), 110},
      {"infinite rim scale: the stock rim", 13, inf, f(&PlayerProperties::wheelSize), 110},
      {"huge rim scale", 13, 1e30f, f(&PlayerProperties::wheelSize), 1.25f * 110},
      {"negative rim scale", 13, -5.0f, f(&PlayerProperties::wheelSize), 0.95f * 110},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<NetValue> in = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, -0.3f,
                                std::int32_t{2}, std::int32_t{1}, 121.0f, std::int32_t{1}, std::string("Mal")};
    in[c.index] = c.sent;
    net::ValueStream reader(in, net::WireError::kNone);
    props->OnStateStream(reader);
    EXPECT_FALSE(reader.Failed());
    EXPECT_FLOAT_EQ(c.field(*props), c.expected);
  }

  // On the road: a speaker option the truck does not have shows no box and keeps the bed closed.
  GameObject& truck = props->gameObject();
  truck.SetActive(false);
  truck.SetActive(true);
  rt.Advance(0.3);  // past the owner-side setters of this offline-built copy
  std::vector<NetValue> in = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, -0.3f,
                              std::int32_t{7}, std::int32_t{1}, 121.0f, std::int32_t{1}, std::string("Mal")};
  net::ValueStream reader(in, net::WireError::kNone);
  props->OnStateStream(reader);
  rt.Advance(1.9);
  const auto* boxes = truck.GetComponent<SetSom>();
  ASSERT_NE(boxes, nullptr);
  EXPECT_TRUE(boxes->SomOPT[0]->activeSelf());
  for (size_t k = 1; k < boxes->SomOPT.size(); ++k) EXPECT_FALSE(boxes->SomOPT[k]->activeSelf()) << k;
  const auto* bed = truck.GetComponentInChildren<SetCacambaGamePlay>();
  ASSERT_NE(bed, nullptr);
  EXPECT_EQ(bed->anim->lastPlayed(), "Close");
}

TEST_F(StateStreamValues, ALocalTruckNeitherWritesNorReads) {
  props->isMultiplayer = false;
  std::vector<NetValue> out;
  net::ValueStream writer(out);
  props->OnStateStream(writer);
  EXPECT_TRUE(out.empty());
  std::vector<NetValue> in(16, 0.0f);
  net::ValueStream reader(in, net::WireError::kNone);
  props->OnStateStream(reader);
  EXPECT_EQ(props->R_Chassi, 0.1f);
}

class OnlineLook : public testing::RoomTest {
 protected:
  static std::vector<GameObject*> Trucks(Game& g) {
    std::vector<GameObject*> out;
    for (const auto& o : g.rt->objects())
      if (o->GetComponent<NetworkView>() && !o->destroyed()) out.push_back(o.get());
    return out;
  }
  // `first` goes online and makes a room; `second` joins it; both see both trucks' appliers done.
  void OneAfterTheOther(Game& first, Game& second) {
    With(first, [](GameController& gc) { gc.IniciarModoMultiplayer(); });
    Run(2);
    With(second, [](GameController& gc) { gc.IniciarModoMultiplayer(); });
    Run(3);
  }
  static GameObject* TruckOf(Game& g, const std::string& owner) {
    for (GameObject* t : Trucks(g))
      if (t->GetComponent<NetworkView>()->owner == owner) return t;
    return nullptr;
  }
};

TEST_F(OnlineLook, OtherPlayersSeeTheOwnersCustomisationAndNameTags) {
  Game& ana = AddGame("ana", 7);
  Game& bia = AddGame("Bia", 8);
  ana.settings.SetFloat("SAVEIRO_BODY_R", 0.2f);
  ana.settings.SetFloat("SAVEIRO_BODY_G", 0.4f);
  ana.settings.SetFloat("SAVEIRO_BODY_B", 0.6f);
  ana.settings.SetInt("RODAMODELSAVEIRO", 3);
  ana.settings.SetInt("SOMSAVEIRO", 2);
  ana.settings.SetInt("ADESIVOSAVEIRO", 4);
  ana.settings.SetFloat("SUSPSAVEIRO", -0.2f);
  // The profile is read at creation: restart Ana's game so it has her settings.
  With(ana, [](GameController& gc) { gc.RestarGame(); });
  Run(0.2);
  OneAfterTheOther(ana, bia);

  GameObject* seen = TruckOf(bia, "ana");
  ASSERT_NE(seen, nullptr);
  auto* props = seen->GetComponent<PlayerProperties>();
  auto* own = TruckOf(ana, "ana")->GetComponent<PlayerProperties>();
  // Both copies hold the same 16 values.
  EXPECT_EQ(props->R_Chassi, 0.2f);
  EXPECT_EQ(props->G_Chassi, own->G_Chassi);
  EXPECT_EQ(props->wheelOption, 3);
  EXPECT_EQ(props->optSom, 2);
  EXPECT_EQ(props->adesiveID, 4);
  EXPECT_EQ(props->alturaSusp, -0.2f);
  EXPECT_EQ(props->wheelSize, own->wheelSize);
  EXPECT_EQ(props->thisPlayerName, "ana");
  // The name tags: upper case, green for the own truck, red for the others.
  EXPECT_EQ(props->playerNameTXT->text, "ANA");
  EXPECT_EQ(props->playerNameTXT->color, (Color{1, 0, 0, 1}));
  EXPECT_EQ(own->playerNameTXT->text, "ANA");
  EXPECT_EQ(own->playerNameTXT->color, (Color{0, 1, 0, 1}));
  // And the appliers showed them 2 s after the truck arrived: the wheel model and the decal.
  EXPECT_TRUE(seen->transform().Find("rodaFR/aroFR/roda3")->gameObject().activeSelf());
  EXPECT_FALSE(seen->transform().Find("rodaFR/aroFR/roda0")->gameObject().activeSelf());
  EXPECT_EQ(seen->transform().Find("chassi/carroceria/adesivoP1")->gameObject().GetComponent<Renderer>()
                ->sharedMaterial()->name(),
            "Adesivo04");
  // Ana's truck is the first to arrive on Bia's client after her own: its own material set.
  const int id = seen->GetComponent<NetworkMaterials>()->idMaterial;
  EXPECT_NE(id, TruckOf(bia, "Bia")->GetComponent<NetworkMaterials>()->idMaterial);
}

// A truck that was never painted wears the garage's stock colours for everyone: a red body, white
// wheels and translucent white windows, though its saved channels are all 0 and stay so.
TEST_F(OnlineLook, ANeverPaintedTruckShowsItsStockColoursToTheOthers) {
  Game& ana = AddGame("Ana", 7);
  Game& bia = AddGame("Bia", 8);
  Run(0.2);
  OneAfterTheOther(ana, bia);
  GameObject* seen = TruckOf(bia, "Ana");
  ASSERT_NE(seen, nullptr);
  auto* props = seen->GetComponent<PlayerProperties>();
  EXPECT_EQ(props->GetColor("Chassi"), (Color{1, 0, 0, 1}));
  EXPECT_EQ(props->GetColor("Rodas"), (Color{1, 1, 1, 1}));
  EXPECT_EQ(props->GetColor("Vidros"), (Color{1, 1, 1, 0.2f}));
  // Painted so on Bia's screen, in the material set Ana's truck has there.
  const int id = seen->GetComponent<NetworkMaterials>()->idMaterial;
  const std::string set = id == 0 ? "local" : "net0" + std::to_string(id);
  EXPECT_EQ(bia.rt->resources().GetMaterial("BASE-" + set).color, (Color{1, 0, 0, 1}));
  EXPECT_EQ(bia.rt->resources().GetMaterial("VIDROS-" + set).color, (Color{1, 1, 1, 0.2f}));
  // And on Ana's own, where her truck wears the garage's set.
  EXPECT_EQ(ana.rt->resources().GetMaterial("Rodao-local").color, (Color{1, 1, 1, 1}));
  const auto saved = ana.settings.All();
  EXPECT_TRUE(std::none_of(saved.begin(), saved.end(), [](const auto& e) { return e.key.find("_BODY_") != std::string::npos; }))
      << "nothing is saved for it";
}

TEST_F(OnlineLook, MaterialIdsFollowArrivalAndAFreedIdGoesToTheNextTruck) {
  const char* names[] = {"Ana", "Bia", "Caio", "Davi"};
  std::vector<Game*> g;
  for (int i = 0; i < 4; ++i) g.push_back(&AddGame(names[i], 20 + static_cast<uint64_t>(i)));
  Run(0.2);
  for (Game* p : g) {
    With(*p, [](GameController& gc) { gc.IniciarModoMultiplayer(); });
    Run(1.5);
  }
  Run(0.5);
  // On Ana's client the trucks became active in the order their owners arrived.
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(TruckOf(*g[0], names[i])->GetComponent<NetworkMaterials>()->idMaterial, i) << names[i];
  EXPECT_EQ(g[0]->gc->indexListRoom, 4);
  // Bia leaves, Eva comes: Eva's truck takes the freed id 1 on Ana's client.
  With(*g[1], [](GameController& gc) { gc.RestarGame(); });
  Run(0.5);
  Game& eva = AddGame("Eva", 30);
  Run(0.2);
  With(eva, [](GameController& gc) { gc.IniciarModoMultiplayer(); });
  Run(2);
  ASSERT_NE(TruckOf(*g[0], "Eva"), nullptr);
  EXPECT_EQ(TruckOf(*g[0], "Eva")->GetComponent<NetworkMaterials>()->idMaterial, 1);
  EXPECT_GE(log.Count("My ID:1"), 2);
}

}  // namespace
}  // namespace pg

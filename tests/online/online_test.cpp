// Online play through the loopback: names, rooms, the spawn, the player list, name tags, leaving.
#include <gtest/gtest.h>

#include "online/rotate_player_name.h"
#include "platform/network_view.h"
#include "platform/ui.h"
#include "platform/vehicle.h"
#include "room_fixture.h"

namespace pg {
namespace {

using testing::Game;

class Online : public testing::RoomTest {
 protected:
  static std::string Status(Game& g) { return g.gc->statusInfo->text; }
  // Every distinct status text a game showed, in order.
  std::vector<std::string> statuses;
  void Track(Game& g) {
    if (statuses.empty() || statuses.back() != Status(g)) statuses.push_back(Status(g));
  }
  void GoOnline(Game& g) {
    With(g, [](GameController& gc) { gc.IniciarModoMultiplayer(); });
  }
  static std::vector<NetworkView*> Trucks(Game& g) {
    std::vector<NetworkView*> out;
    for (const auto& o : g.rt->objects())
      if (auto* v = o->GetComponent<NetworkView>(); v && !o->destroyed()) out.push_back(v);
    return out;
  }
};

TEST_F(Online, AloneInANewRoom) {
  Game& ana = AddGame("Ana", 7);
  Run(0.2);
  GoOnline(ana);
  Track(ana);
  Run(2, [&] { Track(ana); });
  ASSERT_TRUE(ana.gc->roomName.has_value());
  const std::string room = *ana.gc->roomName;
  const int number = std::stoi(room);
  EXPECT_GE(number, 100);
  EXPECT_LE(number, 998);
  EXPECT_EQ(room.size(), 3u);
  EXPECT_EQ(statuses, (std::vector<std::string>{"Conectando ao Servidor", "Procurando sala",
                                                "Criando sala: " + room + ", aguarde", "Conectado a Sala " + room,
                                                "Sala: " + room}));
  GameController& gc = *ana.gc;
  EXPECT_EQ(gc.nameCar, "Anasaveiro");
  EXPECT_EQ(gc.myCar->name, "Anasaveiro");
  EXPECT_TRUE(gc.gameStarted);
  EXPECT_EQ(gc.ZarvelPlayerName->text, "Ana");
  EXPECT_EQ(gc.ZarvelPlayerName->color, (Color{0, 1, 0, 1}));
  for (Text* t : gc.otherPlayers) EXPECT_EQ(t->text, "");
  for (const char* hidden : {"Garagem", "Canvas/mainMenu", "Canvas/menuGameStart", "canvasOptions", "loadingIndicator"})
    EXPECT_FALSE(ana.Obj(hidden).activeSelf()) << hidden;
  EXPECT_TRUE(ana.Obj("canvasControles").activeSelf());
  auto* drive = gc.myCar->GetComponent<DriveController>();
  EXPECT_EQ(drive->engineTorque, 230.0f);
  EXPECT_EQ(drive->topSpeed, 180.0f);
  EXPECT_EQ(VehiclePackage::Of(*ana.rt).playerVehicle(), drive);
  EXPECT_EQ(log.Count("Iniciando Instanciacao"), 1);
  EXPECT_EQ(log.Count("Anasaveiro"), 1) << "the vehicle package names the player's truck";
  EXPECT_GE(log.Count("Passando no CHeckListNames"), 2);
}

TEST_F(Online, TheNamePanelTakesAnyTextButTheEmptyOne) {
  Game& g = AddGame("", 3);
  Run(0.1);
  With(g, [](GameController& gc) { gc.IniciarModoMultiplayer(); });
  EXPECT_TRUE(g.Obj("painelProfile").activeSelf());
  EXPECT_FALSE(g.Obj("canvasOptions").activeSelf());
  With(g, [](GameController& gc) { gc.SetMyNameAndStart(); });
  EXPECT_EQ(g.gc->alertInputField->text, "Nome Inválido");
  EXPECT_TRUE(g.Obj("painelProfile").activeSelf());
  EXPECT_EQ(g.settings.GetString("MYNAME"), "");
  g.gc->inputProfileName->text = "   ";
  With(g, [](GameController& gc) { gc.SetMyNameAndStart(); });
  EXPECT_EQ(g.settings.GetString("MYNAME"), "   ");
  EXPECT_FALSE(g.Obj("painelProfile").activeSelf());
  EXPECT_TRUE(g.Obj("canvasOptions").activeSelf());
  EXPECT_TRUE(g.Obj("loadingIndicator").activeSelf());
  EXPECT_EQ(Status(g), "Conectando ao Servidor");
}

TEST_F(Online, ASecondPlayerJoinsTheRoomAndBothSeeEachOther) {
  Game& ana = AddGame("Ana", 7);
  Game& bia = AddGame("Bia", 8);
  Run(0.2);
  GoOnline(ana);
  Run(2);
  GoOnline(bia);
  Run(0.7);
  EXPECT_EQ(Status(bia), "Conectado a Sala ") << "a joined room's name is not known";
  Run(1.5);
  EXPECT_EQ(Status(bia), "Sala: ");
  EXPECT_FALSE(bia.gc->roomName.has_value());
  EXPECT_EQ(Trucks(ana).size(), 2u);
  EXPECT_EQ(Trucks(bia).size(), 2u);
  EXPECT_EQ(ana.gc->otherPlayers[0]->text, "Bia");
  EXPECT_EQ(ana.gc->otherPlayers[0]->color, (Color{1, 0, 0, 1}));
  EXPECT_EQ(bia.gc->otherPlayers[0]->text, "Ana");
  // Other players' trucks keep their instance names and are never the player's.
  EXPECT_NE(ana.rt->FindAny("saveiro(Clone)"), nullptr);
  EXPECT_EQ(VehiclePackage::Of(*ana.rt).playerVehicle(), ana.gc->myCar->GetComponent<DriveController>());
  for (NetworkView* v : Trucks(ana)) {
    EXPECT_EQ(v->isMine, v->owner == "Ana");
    if (!v->isMine) {
      EXPECT_FALSE(v->gameObject().GetComponent<DriveController>()->simulate);
    }
  }

  // Bia drives off: Ana sees the truck follow.
  With(bia, [](GameController& gc) { gc.myCar->GetComponent<DriveController>()->Warp({40, 0, 100}, 0); });
  Run(1);
  const Vec3 seen = ana.rt->FindAny("saveiro(Clone)")->transform().position();
  EXPECT_NEAR(seen.x, 40, 0.5);
  EXPECT_NEAR(seen.z, 100, 0.5);

  // Bia restarts: she leaves the room, and Ana's list and trucks follow within a second.
  With(bia, [](GameController& gc) { gc.RestarGame(); });
  Run(1.1);
  EXPECT_EQ(Trucks(ana).size(), 1u);
  EXPECT_EQ(ana.gc->otherPlayers[0]->text, "");
  EXPECT_TRUE(bia.Obj("Canvas/mainMenu").activeSelf()) << "back in the garage";
}

TEST_F(Online, FourPlayersFillTheListInRoomOrder) {
  const char* names[] = {"Ana", "Bia", "Caio", "Davi"};
  std::vector<Game*> g;
  for (int i = 0; i < 4; ++i) g.push_back(&AddGame(names[i], 10 + static_cast<uint64_t>(i)));
  Run(0.2);
  for (Game* p : g) {
    GoOnline(*p);
    Run(1.5);
  }
  Run(1.5);
  std::vector<std::string> others;
  for (Text* t : g[0]->gc->otherPlayers) others.push_back(t->text);
  EXPECT_EQ(others, (std::vector<std::string>{"Bia", "Caio", "Davi"}));
  std::vector<std::string> fromCaio;
  for (Text* t : g[2]->gc->otherPlayers) fromCaio.push_back(t->text);
  EXPECT_EQ(fromCaio, (std::vector<std::string>{"Ana", "Bia", "Davi"}));
  EXPECT_EQ(g[2]->gc->ZarvelPlayerName->text, "Caio");
  for (Game* p : g) EXPECT_EQ(Trucks(*p).size(), 4u);
}

TEST_F(Online, NameTagsTurnWithTheCameraAndThePushToTalkButtonColours) {
  Game& ana = AddGame("Ana", 7);
  Run(0.2);
  GoOnline(ana);
  Run(3);
  GameObject& tag = ana.gc->myCar->transform().Find("playerName")->gameObject();
  auto* rotate = tag.GetComponent<RotatePlayerName>();
  ASSERT_NE(rotate, nullptr);
  EXPECT_TRUE(rotate->isEnabled);
  EXPECT_EQ(tag.transform().rotation(), ana.Obj("cameraGameplay").transform().rotation());
  EXPECT_GT(log.Count("Passando na camera"), 0);

  With(ana, [](GameController& gc) { gc.OnPressedChatVoice(true); });
  EXPECT_EQ(ana.gc->BTNChatVoice->color, (Color{0, 1, 0, 1}));
  With(ana, [](GameController& gc) { gc.OnPressedChatVoice(false); });
  EXPECT_EQ(ana.gc->BTNChatVoice->color, (Color{1, 0, 0, 1}));
}

}  // namespace
}  // namespace pg

// Joining a friend's room by its number from the garage's start menu, on one server (the
// loopback): into the room, a missing room, a full one, and the name panel first.
#include <gtest/gtest.h>

#include "platform/ui.h"
#include "room_fixture.h"

namespace pg {
namespace {

using testing::Game;

class JoinByNumber : public testing::RoomTest {
 protected:
  static std::string Status(Game& g) { return g.gc->statusInfo->text; }
  // Puts a game in a room the way the online button does; returns the room's name.
  std::string Host(Game& g) {
    With(g, [](GameController& gc) { gc.IniciarModoMultiplayer(); });
    Run(2);
    return g.gc->roomName.value_or("");
  }
  // Types the number and presses "Entrar na sala", as a player would.
  void Enter(Game& g, const std::string& number) {
    With(g, [&](GameController&) {
      g.Obj("inputRoomNumber").GetComponent<InputField>()->text = number;
      ASSERT_TRUE(g.Obj("BTNEntrarSala").GetComponent<Button>()->Press());
    });
  }
  // Every distinct status text, in order, while running.
  std::vector<std::string> Statuses(Game& g, double seconds) {
    std::vector<std::string> out;
    Run(seconds, [&] {
      if (out.empty() || out.back() != Status(g)) out.push_back(Status(g));
    });
    return out;
  }
  std::size_t InRoom(const std::string& room) {
    std::size_t n = 0;
    for (auto& g : games)
      if (g->mp->RoomName() == room) ++n;
    return n;
  }
};

TEST_F(JoinByNumber, TheStartMenuHasTheFieldAndTheButton) {
  Game& ana = AddGame("Ana", 7);
  Run(0.1);
  EXPECT_TRUE(ana.Obj("Canvas/menuGameStart/inputRoomNumber").activeInHierarchy());
  EXPECT_EQ(ana.Obj("inputRoomNumber").GetComponent<InputField>()->placeholder, "Número da sala");
  EXPECT_EQ(ana.gc->inputRoomNumber, ana.Obj("inputRoomNumber").GetComponent<InputField>());
  EXPECT_TRUE(ana.Obj("Canvas/menuGameStart/BTNEntrarSala").activeInHierarchy());
  EXPECT_EQ(ana.Obj("BTNEntrarSala").GetComponent<Button>()->label, "Entrar na sala");
}

TEST_F(JoinByNumber, AFriendJoinsTheRoomByItsNumberWithTheUsualTexts) {
  Game& caio = AddGame("Caio", 9);
  Game& bia = AddGame("Bia", 8);
  Run(0.2);
  // Caio's room comes first, so a random join would land there and not in Ana's.
  ASSERT_EQ(Host(caio).size(), 3u);
  net::ClientSession& ana = network.AddClient();
  auto poll = [&] { ana.Poll(bia.rt->time()); };
  ana.SetNickname("Ana");
  ana.Connect();
  Run(0.1, poll);
  ana.CreateRoom("777", RoomOptions{true, true, 4});
  Run(0.1, poll);
  ASSERT_EQ(ana.RoomName(), "777");

  Enter(bia, " 777 ");
  EXPECT_EQ(bia.gc->roomToJoin, "777");
  std::vector<std::string> seen;
  Run(2, [&] {
    poll();
    if (seen.empty() || seen.back() != Status(bia)) seen.push_back(Status(bia));
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"Conectando ao Servidor", "Procurando sala", "Conectado a Sala ", "Sala: "}));
  EXPECT_EQ(bia.mp->RoomName(), "777");
  EXPECT_FALSE(bia.gc->roomName.has_value()) << "the name of a joined room is never the game's own";
  EXPECT_EQ(bia.gc->otherPlayers[0]->text, "Ana");
  EXPECT_TRUE(bia.gc->gameStarted);
}

TEST_F(JoinByNumber, AMissingRoomSaysSoAndTheGarageStaysUsable) {
  Game& bia = AddGame("Bia", 8);
  Run(0.2);
  Enter(bia, "555");
  const auto seen = Statuses(bia, 2);
  EXPECT_EQ(seen, (std::vector<std::string>{"Conectando ao Servidor", "Procurando sala", "Sala 555 não encontrada"}));
  EXPECT_FALSE(bia.Obj("loadingIndicator").activeSelf());
  EXPECT_TRUE(bia.Obj("Canvas/menuGameStart").activeInHierarchy());
  EXPECT_FALSE(bia.gc->gameStarted);
  EXPECT_EQ(bia.mp->State(), ConnectionState::kDisconnected);

  // She can try again, and can play: the online button now finds (makes) a random room.
  Enter(bia, "556");
  Run(2);
  EXPECT_EQ(Status(bia), "Sala 556 não encontrada");
  With(bia, [](GameController& gc) { gc.IniciarModoMultiplayer(); });
  Run(2.5);
  ASSERT_TRUE(bia.gc->roomName.has_value());
  EXPECT_EQ(Status(bia), "Sala: " + *bia.gc->roomName);
  EXPECT_TRUE(bia.gc->gameStarted);
}

TEST_F(JoinByNumber, AFullRoomSaysSo) {
  std::vector<Game*> four;
  for (int i = 0; i < 4; ++i) four.push_back(&AddGame("P" + std::to_string(i), 20 + i));
  Game& late = AddGame("Late", 30);
  Run(0.2);
  const std::string room = Host(*four[0]);
  for (int i = 1; i < 4; ++i) {
    Enter(*four[i], room);
    Run(1.5);
  }
  ASSERT_EQ(InRoom(room), 4u);
  Enter(late, room);
  Run(2);
  EXPECT_EQ(Status(late), "Sala " + room + " cheia");
  EXPECT_FALSE(late.Obj("loadingIndicator").activeSelf());
  EXPECT_FALSE(late.gc->gameStarted);
}

TEST_F(JoinByNumber, WithNoNameTheNamePanelComesFirstThenTheRoom) {
  Game& ana = AddGame("Ana", 7);
  Game& novo = AddGame("", 11);
  Run(0.2);
  const std::string room = Host(ana);
  Enter(novo, room);
  EXPECT_TRUE(novo.Obj("painelProfile").activeSelf());
  EXPECT_FALSE(novo.Obj("canvasOptions").activeSelf());
  With(novo, [](GameController& gc) {
    gc.inputProfileName->text = "Zé";
    gc.SetMyNameAndStart();
  });
  Run(2);
  EXPECT_EQ(novo.mp->RoomName(), room);
  EXPECT_EQ(ana.gc->otherPlayers[0]->text, "Zé");
  EXPECT_EQ(novo.settings.GetString("MYNAME"), "Zé");
}

}  // namespace
}  // namespace pg

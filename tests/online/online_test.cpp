// Online play through the loopback: names, rooms, the spawn, the player list, name tags, leaving.
#include <gtest/gtest.h>

#include <functional>

#include "backends/bullet_physics.h"
#include "online/rotate_player_name.h"
#include "support/tone.h"
#include "voice/file_microphone.h"
#include "platform/network_view.h"
#include "platform/random.h"
#include "platform/ui.h"
#include "platform/vehicle.h"
#include "room_fixture.h"

namespace pg {
namespace {

using testing::Game;

class Online : public testing::RoomTest {
 protected:
  explicit Online(server::Limits limits = {}) : RoomTest(std::move(limits)) {}
  static std::string Status(Game& g) { return g.gc->statusInfo->text; }
  // Every distinct status text a game showed, in order.
  std::vector<std::string> statuses;
  void Track(Game& g) {
    if (statuses.empty() || statuses.back() != Status(g)) statuses.push_back(Status(g));
  }
  void GoOnline(Game& g) {
    With(g, [](GameController& gc) { gc.IniciarModoMultiplayer(); });
  }
  void Press(Game& g, const std::string& button) {
    With(g, [&](GameController&) { EXPECT_TRUE(g.Obj(button).GetComponent<Button>()->Press()) << button; });
  }
  // A client written by hand, as a hostile room-mate would write one: it connects, takes the first
  // open room, or creates the room `create` when given, and is polled with `clock`'s time.
  net::ClientSession& HandMadeClient(Game& clock, const std::string& nickname, const std::string& create = "",
                                     bool visible = true) {
    net::ClientSession& c = network.AddClient();
    c.SetNickname(nickname);
    c.Connect();
    Run(0.5, [&] {
      c.Poll(clock.rt->time());
      if (c.State() != ConnectionState::kConnectedAndReady) return;
      if (create.empty()) c.JoinRandomRoom();
      else c.CreateRoom(create, {visible, true, 4});
    });
    EXPECT_EQ(c.State(), ConnectionState::kInRoom) << nickname;
    return c;
  }
  // The player drives online in a room of her own, on the real physics world.
  std::unique_ptr<vehicle::VehiclePhysics> physics;
  Game& DrivingOnline(const std::string& name) {
    Game& g = AddGame(name, 7);
    physics = vehicle::MakeBulletPhysics();
    g.rt->Provide<vehicle::VehiclePhysics>(physics.get());
    With(g, [](GameController& gc) { gc.RestarGame(); });  // the world again, on the physics
    Run(0.2);
    GoOnline(g);
    Run(2.5);
    EXPECT_TRUE(g.gc->gameStarted);
    return g;
  }
  // A room-mate asks the network for the offline truck while the player drives with the throttle
  // held. Whoever stops it (the server, or else the player's game), the player keeps her truck.
  void ARoomMateAsksForTheOfflineTruck(bool serverRefuses) {
    Game& ana = DrivingOnline("Ana");
    auto* drive = ana.gc->myCar->GetComponent<DriveController>();
    ASSERT_EQ(VehiclePackage::Of(*ana.rt).playerVehicle(), drive);
    net::ClientSession& mal = HandMadeClient(ana, "Mal");
    const Vec3 at = ana.gc->myCar->transform().position();
    EXPECT_NE(mal.Instantiate("saveiroOFF", {at.x, at.y, at.z}, {}, 0, {}), kNoNetworkId);
    VehiclePackage::Of(*ana.rt).input.throttle = 1;
    Run(3, [&] { mal.Poll(ana.rt->time()); });
    EXPECT_EQ(ana.rt->FindAny("saveiroOFF(Clone)"), nullptr);
    EXPECT_EQ(VehiclePackage::Of(*ana.rt).playerVehicle(), drive);
    EXPECT_GT((ana.gc->myCar->transform().position() - at).Length(), 5.0f) << "the player's truck drives on";
    EXPECT_GT(drive->speed, 10.0f);
    EXPECT_EQ(roomServer().counters().rejectedTemplate, serverRefuses ? 1u : 0u);
    EXPECT_EQ(log.Count("instanciação de rede ignorada: saveiroOFF não é um modelo de rede (objeto 2001 de Mal)"),
              serverRefuses ? 0 : 1);
    VehiclePackage::Of(*ana.rt).input = {};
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

// Four players arrive in a room: each truck starts on a place of its own near the spawn point, by
// its owner's order in the room, and every client sees the four apart. The own name tag stays low
// in the own view, under its middle; the others' tags ride over their cabs.
TEST_F(Online, FourPlayersSpawnApartNearTheSpawnPointAndTheOwnTagStaysOutOfTheMiddle) {
  const char* names[] = {"Ana", "Bia", "Caio", "Davi"};
  std::vector<Game*> g;
  for (int i = 0; i < 4; ++i) g.push_back(&AddGame(names[i], 20 + static_cast<uint64_t>(i)));
  Run(0.2);
  for (Game* p : g) {
    GoOnline(*p);
    Run(1.5);
  }
  Run(1.5);
  const Vec3 spawner = g[0]->Obj("spawnerCarPosition").transform().position();
  std::vector<Vec3> own;
  for (Game* p : g) {
    ASSERT_NE(p->gc->myCar, nullptr);
    own.push_back(p->gc->myCar->transform().position());
  }
  EXPECT_EQ(own[0], spawner) << "the room's first player on the spawn point itself";
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_LT((own[i] - spawner).Length(), 12.0f) << "near the spawn point";
    for (size_t j = i + 1; j < 4; ++j) EXPECT_GT((own[i] - own[j]).Length(), 3.4f) << names[j];
  }
  for (size_t c = 0; c < 4; ++c) {
    SCOPED_TRACE(std::string("as ") + names[c] + " sees it");
    const std::vector<NetworkView*> trucks = Trucks(*g[c]);
    ASSERT_EQ(trucks.size(), 4u);
    for (const NetworkView* t : trucks) {
      const Vec3 at = t->transform().position();
      size_t near = 0;
      for (const Vec3& o : own) near += (at - o).Length() < 0.5f;
      EXPECT_EQ(near, 1u) << "each truck where its owner put it";
    }
    const Transform& cam = g[c]->Obj("cameraGameplay").transform();
    for (const NetworkView* t : trucks) {
      const Transform* tag = t->transform().Find("playerName");
      ASSERT_NE(tag, nullptr);
      // In the camera's frame: degrees above (+) or under (-) the middle of the view.
      const Vec3 v = cam.rotation().Inverse() * (tag->position() - cam.position());
      const float up = std::atan2(v.y, v.z) * 180 / kPi;
      if (t->isMine) {
        EXPECT_LT(up, -6.0f) << "the own tag under the middle of the view";
        EXPECT_GT(v.z, 0) << "in front of the camera";
      } else {
        EXPECT_GT(tag->position().y, t->transform().position().y + 1.5f) << "over the cab";
      }
    }
  }
}

// Bia leaves a room of three and Davi comes: Davi is third in the room's order, where Caio's truck
// stands, and takes the next free place instead.
TEST_F(Online, APlayerWhosePlaceIsTakenStartsOnTheNextFreeOne) {
  const char* names[] = {"Ana", "Bia", "Caio"};
  std::vector<Game*> g;
  for (int i = 0; i < 3; ++i) g.push_back(&AddGame(names[i], 40 + static_cast<uint64_t>(i)));
  Run(0.2);
  for (Game* p : g) {
    GoOnline(*p);
    Run(1.5);
  }
  With(*g[1], [](GameController& gc) { gc.RestarGame(); });
  Run(1);
  Game& davi = AddGame("Davi", 50);
  Run(0.2);
  GoOnline(davi);
  Run(2);
  ASSERT_NE(davi.gc->myCar, nullptr);
  const Vec3 at = davi.gc->myCar->transform().position();
  EXPECT_LT((at - davi.Obj("spawnerCarPosition").transform().position()).Length(), 12.0f);
  size_t others = 0;
  for (const NetworkView* t : Trucks(davi)) {
    if (t->isMine) continue;
    ++others;
    EXPECT_GT((t->transform().position() - at).Length(), 3.4f) << t->gameObject().name;
  }
  EXPECT_EQ(others, 2u) << "Ana's and Caio's";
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

TEST_F(Online, ThePushToTalkButtonTalksAndMarkersShowWhoIsHeard) {
  Game& ana = AddGame("Ana", 7);
  Game& bia = AddGame("Bia", 8);
  GiveVoice(ana, std::make_unique<voice::FileMicrophone>(AudioClip{"tone", 48000, testing::Tone(440, 1)}));
  GiveVoice(bia, nullptr);
  Run(0.2);
  GoOnline(ana);
  Run(2);
  GoOnline(bia);
  Run(2.5);
  auto shown = [](Game& g, const std::string& marker) { return g.Obj(marker).activeSelf(); };
  const std::string anasTagOnBia = "saveiro(Clone)/playerName/falando";
  EXPECT_FALSE(shown(ana, "ZarvelPlayerNameFalando"));
  EXPECT_FALSE(shown(bia, "otherPlayers0Falando"));
  EXPECT_FALSE(shown(bia, anasTagOnBia));

  auto& button = *ana.Obj("BTNChatVoice").GetComponent<HoldButton>();
  With(ana, [&](GameController&) { button.Down(); });
  EXPECT_EQ(ana.gc->BTNChatVoice->color, (Color{0, 1, 0, 1}));
  EXPECT_TRUE(ana.voice->talking());
  Run(0.5);
  EXPECT_TRUE(shown(ana, "ZarvelPlayerNameFalando"));  // Ana's own row
  EXPECT_TRUE(shown(bia, "otherPlayers0Falando"));     // Ana's row on Bia's screen
  EXPECT_TRUE(shown(bia, anasTagOnBia));               // over Ana's truck there
  EXPECT_FALSE(shown(bia, "ZarvelPlayerNameFalando"));
  EXPECT_FALSE(shown(ana, "otherPlayers0Falando"));
  // The names keep their identity colours.
  EXPECT_EQ(bia.gc->otherPlayers[0]->text, "Ana");
  EXPECT_EQ(bia.gc->otherPlayers[0]->color, (Color{1, 0, 0, 1}));
  EXPECT_EQ(bia.Obj("saveiro(Clone)/playerName").GetComponent<Text>()->color, (Color{1, 0, 0, 1}));

  With(ana, [&](GameController&) { button.Up(); });
  EXPECT_EQ(ana.gc->BTNChatVoice->color, (Color{1, 0, 0, 1}));
  Run(0.5);
  EXPECT_FALSE(shown(ana, "ZarvelPlayerNameFalando"));
  EXPECT_FALSE(shown(bia, "otherPlayers0Falando"));
  EXPECT_FALSE(shown(bia, anasTagOnBia));
  const std::int64_t sent = ana.voice->Stats().framesSent;
  EXPECT_GT(sent, 20);

  // Held when the screen goes (back to the garage): the talk ends with it.
  With(ana, [&](GameController&) { button.Down(); });
  Run(0.1);
  With(ana, [](GameController& gc) { gc.RestarGame(); });
  Run(0.5);
  EXPECT_FALSE(ana.voice->talking());
  EXPECT_FALSE(ana.voice->Stats().microphone);
}

// ---- a hostile room-mate -------------------------------------------------------------------

TEST_F(Online, TheServerRefusesAnOfflineTruckFromARoomMateAndCountsIt) { ARoomMateAsksForTheOfflineTruck(true); }

// A server that lets any of the game's templates through (an old one, or one set so): the
// player's game itself builds only network templates.
class OnlineOnAnOpenServer : public Online {
 protected:
  OnlineOnAnOpenServer() : Online(AnyTemplate()) {}
  static server::Limits AnyTemplate() {
    server::Limits l;
    l.allowedTemplates.push_back("saveiroOFF");
    return l;
  }
};

TEST_F(OnlineOnAnOpenServer, TheGameIgnoresAnOfflineTruckFromTheNetwork) { ARoomMateAsksForTheOfflineTruck(false); }

// ---- joins that fail --------------------------------------------------------------------------

TEST_F(Online, ARoomNameInUseIsDrawnAgainAndTheJoinEndsInARoom) {
  Game& ana = AddGame("Ana", 7);
  Run(0.2);
  // The number Ana draws first is held by a room that a random join does not find.
  Random peek = ana.rt->random();
  const std::string taken = std::to_string(peek.Range(100, 999));
  const std::string next = std::to_string(peek.Range(100, 999));
  ASSERT_NE(taken, next);
  net::ClientSession& holder = HandMadeClient(ana, "Zé", taken, false);
  GoOnline(ana);
  Track(ana);
  Run(3, [&] {
    holder.Poll(ana.rt->time());
    Track(ana);
  });
  EXPECT_EQ(statuses, (std::vector<std::string>{"Conectando ao Servidor", "Procurando sala",
                                                "Criando sala: " + taken + ", aguarde",
                                                "Criando sala: " + next + ", aguarde", "Conectado a Sala " + next,
                                                "Sala: " + next}));
  EXPECT_EQ(ana.mp->RoomName(), next);
  EXPECT_TRUE(ana.gc->gameStarted);
  EXPECT_EQ(log.Count("falha ao criar a sala (2): room name \"" + taken + "\" in use"), 1);
}

TEST_F(Online, WhenEveryNameDrawnIsTakenThePlayerIsToldAndMayTryAgain) {
  Game& ana = AddGame("Ana", 7);
  Run(0.2);
  Random peek = ana.rt->random();
  std::vector<net::ClientSession*> holders;
  for (int i = 0; i < 5; ++i)
    holders.push_back(&HandMadeClient(ana, "Zé" + std::to_string(i), std::to_string(peek.Range(100, 999)), false));
  auto pollHolders = [&] {
    for (net::ClientSession* h : holders) h->Poll(ana.rt->time());
  };
  GoOnline(ana);
  Run(3, pollHolders);
  EXPECT_EQ(Status(ana), "Não foi possível criar a sala");
  EXPECT_FALSE(ana.Obj("loadingIndicator").activeSelf());
  EXPECT_EQ(log.Count("desconectado do servidor: timed out"), 0);
  EXPECT_EQ(ana.mp->State(), ConnectionState::kDisconnected);
  // The garage is there, and its online button starts again: the next names are free.
  EXPECT_TRUE(ana.Obj("Canvas/mainMenu").activeInHierarchy());
  Press(ana, "BTNJogarOnline");
  Run(3, pollHolders);
  EXPECT_TRUE(ana.gc->gameStarted);
  EXPECT_EQ(Status(ana), "Sala: " + ana.mp->RoomName());
}

// A server that keeps no place for a lost player: a lost connection ends the room for the game.
class OnlineWithoutResumes : public Online {
 protected:
  OnlineWithoutResumes() : Online(NoGrace()) {}
  static server::Limits NoGrace() {
    server::Limits l;
    l.resumeGraceMs = 0;
    return l;
  }
};

// The connection drops at one moment or another of the way in; the player is told, in Portuguese,
// the loading indicator stops, the log keeps the reason, and the way back is open.
TEST_F(OnlineWithoutResumes, ALostConnectionLeavesTheGameUsableWithAPortugueseStatus) {
  struct Case {
    const char* when;
    std::function<bool(Game&)> now;
    std::string status;
  };
  const std::vector<Case> cases = {
      {"while connecting", [](Game& g) { return g.mp->State() == ConnectionState::kConnecting; },
       "Não foi possível conectar ao servidor"},
      {"while creating the room", [](Game& g) { return Status(g).starts_with("Criando sala"); },
       "Conexão com o servidor perdida"},
      {"between joining and the spawn", [](Game& g) { return Status(g).starts_with("Conectado a Sala"); },
       "Conexão com o servidor perdida"},
      {"while driving", [](Game& g) { return g.gc->gameStarted; }, "Conexão com o servidor perdida"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.when);
    Game& g = AddGame("Ana" + std::to_string(++n), 7);
    Run(0.2);
    GoOnline(g);
    bool dropped = false;
    Run(3, [&] {
      if (!dropped && c.now(g)) {
        network.DropClient(*g.mp);
        dropped = true;
      }
    });
    ASSERT_TRUE(dropped);
    EXPECT_EQ(Status(g), c.status);
    EXPECT_TRUE(g.gc->statusInfo->gameObject().activeInHierarchy()) << "the status is on screen";
    EXPECT_FALSE(g.Obj("loadingIndicator").activeSelf());
    EXPECT_EQ(log.Count("desconectado do servidor: timed out"), n);
    if (g.gc->gameStarted) {
      Press(g, "BTNRestart");  // the driving screen's way back to the garage
      Run(0.1);
      EXPECT_TRUE(g.Obj("Canvas/mainMenu").activeSelf());
    } else {
      Press(g, "BTNJogarOnline");  // still in the garage: going online again works
      Run(3);
      EXPECT_TRUE(g.gc->gameStarted);
    }
    With(g, [](GameController& gc) { gc.RestarGame(); });  // out of the room, for the next case
    Run(0.1);
  }
}

}  // namespace
}  // namespace pg

// Connection and room joining: a name for the player, the connection to the room server, and a
// room, random or new, or a friend's room by its number. Every step is shown in the status label.
//
// When a step fails the player is told in the status label too, and is not left waiting: a room
// name that someone else took is drawn again (a few times); a connection that fails or is lost,
// or a room that cannot be created, stops the loading indicator and leaves the way back open (the
// garage's online button connects afresh; the driving screen's garage button restarts).
#include "core/game_controller.h"
#include "platform/log.h"
#include "platform/multiplayer.h"
#include "platform/runtime.h"
#include "platform/settings.h"
#include "platform/ui.h"

namespace pg {

void GameController::IniciarModoMultiplayer() {
  roomToJoin.reset();
  StartOnline();
}

// The room-number button: online play as the online button starts it, into room N.
void GameController::EntrarNaSala() {
  std::string number = inputRoomNumber->text;
  const auto first = number.find_first_not_of(" \t");
  number = first == std::string::npos ? std::string() : number.substr(first, number.find_last_not_of(" \t") - first + 1);
  roomToJoin = number;
  StartOnline();
}

void GameController::StartOnline() {
  if (!myPlayerName.empty()) {
    FuncIniciarConexao();
    return;
  }
  painelProfile->SetActive(true);
  canvasOptions->SetActive(false);
}

void GameController::SetMyNameAndStart() {
  const std::string name = inputProfileName->text;
  if (name.empty()) {
    alertInputField->text = "Nome Inválido";
    return;
  }
  myPlayerName = name;
  runtime().settings().SetString("MYNAME", name);
  painelProfile->SetActive(false);
  canvasOptions->SetActive(true);
  FuncIniciarConexao();
}

void GameController::FuncIniciarConexao() {
  serverReached_ = false;
  statusInfo->text = "Conectando ao Servidor";
  Invoke("ConectToServer", 0.3f);
  loadingIndicator->SetActive(true);
}

void GameController::ConectToServer() {
  runtime().Service<Multiplayer>().Connect();
}

void GameController::OnConnectedAndReady() {
  serverReached_ = true;
  Invoke("ConnectToRoom", 0.2f);
  statusInfo->text = "Procurando sala";
  runtime().Service<Multiplayer>().SetNickname(myPlayerName);
}

void GameController::ConnectToRoom() {
  Multiplayer& mp = runtime().Service<Multiplayer>();
  if (roomToJoin) mp.JoinRoom(*roomToJoin);
  else mp.JoinRandomRoom();
}

void GameController::OnJoinRandomFailed(std::int16_t /*code*/, const std::string& /*message*/) {
  roomNameDraws_ = 0;
  CreateNewRoom();
}

void GameController::CreateNewRoom() {
  ++roomNameDraws_;
  roomName = std::to_string(runtime().random().Range(100, 999));
  statusInfo->text = "Criando sala: " + *roomName + ", aguarde";
  RoomOptions options;
  options.visible = true;
  options.open = true;
  options.maxPlayers = 4;
  runtime().Service<Multiplayer>().CreateRoom(*roomName, options);
}

void GameController::OnJoinedRoom() {
  statusInfo->text = "Conectado a Sala " + roomName.value_or("");
  Invoke("IniciarInstanciacao", 0.2f);
}

// Room N is not there or has no place: say so, and back to the garage's start menu, where the
// player may try again or play.
void GameController::OnJoinRoomFailed(std::int16_t code, const std::string& message) {
  const std::string number = roomToJoin.value_or("");
  statusInfo->text = code == netcode::kRoomFull ? "Sala " + number + " cheia" : "Sala " + number + " não encontrada";
  Log("sala " + number + ": " + message);
  loadingIndicator->SetActive(false);
  runtime().Service<Multiplayer>().Disconnect();
}

void GameController::OnCreateRoomFailed(std::int16_t code, const std::string& message) {
  Log("falha ao criar a sala (" + Str(static_cast<int>(code)) + "): " + message);
  // Two clients that draw the same number at once: the later one draws again.
  if (code == netcode::kRoomNameInUse && roomNameDraws_ < kRoomNameDraws) {
    CreateNewRoom();
    return;
  }
  // Still connected: close, so that the online button starts again from the connection.
  runtime().Service<Multiplayer>().Disconnect();
  ConnectionFailed("Não foi possível criar a sala");
}

void GameController::OnDisconnected(const std::string& reason) {
  Log("desconectado do servidor: " + reason);
  ConnectionFailed(serverReached_ ? "Conexão com o servidor perdida" : "Não foi possível conectar ao servidor");
}

// A drop in a room: the service reconnects by itself and takes the place back; the truck keeps
// driving here meanwhile, and the status label (shown over the driving screen) says so.
void GameController::OnConnectionInterrupted() {
  Log("conexão interrompida; reconectando");
  statusInfo->text = "Reconectando...";
  canvasOptions->SetActive(true);
}

void GameController::OnRoomResumed() {
  Log("de volta à sala");
  statusInfo->text = "Sala: " + roomName.value_or("");
  if (gameStarted) canvasOptions->SetActive(false);
  RefreshPlayerLabels();
}

// The server gave the place away: the truck went with the room (the network manager destroyed
// it), and a fresh join follows through OnConnectedAndReady, which spawns a new one.
void GameController::OnRoomLost() {
  Log("a sala não guardou o lugar; entrando de novo");
  if (!carrosDisponiveis.empty() && currentCar >= 0 && static_cast<size_t>(currentCar) < carrosDisponiveis.size())
    myCar = carrosDisponiveis[static_cast<size_t>(currentCar)];
  loadingIndicator->SetActive(true);
}

void GameController::OnPlayersChanged() {
  if (gameStarted) RefreshPlayerLabels();
}

void GameController::ConnectionFailed(const std::string& status) {
  statusInfo->text = status;
  loadingIndicator->SetActive(false);
  // The status label lives on the options canvas, which driving hides.
  canvasOptions->SetActive(true);
}

}  // namespace pg

// Connection and room joining: a name for the player, the connection to the room server, and a
// room, random or new. Every step is shown in the status label.
#include "core/game_controller.h"
#include "platform/log.h"
#include "platform/runtime.h"
#include "platform/settings.h"
#include "platform/ui.h"

namespace pg {

void GameController::IniciarModoMultiplayer() {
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
  statusInfo->text = "Conectando ao Servidor";
  Invoke("ConectToServer", 0.3f);
  loadingIndicator->SetActive(true);
}

void GameController::ConectToServer() {
  runtime().Service<Multiplayer>().Connect();
}

void GameController::OnConnectedAndReady() {
  Invoke("ConnectToRoom", 0.2f);
  statusInfo->text = "Procurando sala";
  runtime().Service<Multiplayer>().SetNickname(myPlayerName);
}

void GameController::ConnectToRoom() {
  runtime().Service<Multiplayer>().JoinRandomRoom();
}

void GameController::OnJoinRandomFailed(std::int16_t /*code*/, const std::string& /*message*/) {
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

// The game has no handler for these: the screen stays as it is; the log says why.
void GameController::OnCreateRoomFailed(std::int16_t code, const std::string& message) {
  Log("falha ao criar a sala (" + Str(static_cast<int>(code)) + "): " + message);
}

void GameController::OnDisconnected(const std::string& reason) { Log("desconectado do servidor: " + reason); }

}  // namespace pg

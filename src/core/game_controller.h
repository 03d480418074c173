#pragma once
// GameController: the central behaviour of the garage. It holds the references to every panel of
// the garage and of the driving screen, the three garage trucks, the two cameras and the spawn
// point; it owns the garage profile, the unlock slots and the engine values that a spawned
// truck's drive controller receives.
//
// The class is one, as the game sees it; its operations live in the folder of their subsystem:
//   core/game_controller.cpp      start-up, screens, offline play, restart
//   core/profile.cpp              loading the garage profile, the getters
//   core/player_vehicle.cpp       which announced vehicle is the player's
//   customisation/*.cpp           paint, wheels, suspension, sound system, engine, decals
//   online/*.cpp, ads/*.cpp, world/*.cpp   as their subsystems land
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/behaviour.h"
#include "platform/math.h"
#include "platform/multiplayer.h"

namespace pg {

class Button;
class Image;
class InputField;
class Material;
class Renderer;
class Text;
class DriveController;

class GameController final : public Behaviour, public MultiplayerListener {
 public:
  static GameController* Instance;

  // ---- screens and driving (start-up and screen flow) -------------------------------------------
  GameObject* mainMenu = nullptr;
  GameObject* menuGameStart = nullptr;
  GameObject* canvasControles = nullptr;
  GameObject* canvasOptions = nullptr;
  GameObject* cameraMenu = nullptr;
  GameObject* cameraGameplay = nullptr;
  GameObject* Garagem = nullptr;
  Transform* spawnerCarPosition = nullptr;
  std::vector<GameObject*> carrosDisponiveis;
  int currentCar = 0;
  GameObject* myCar = nullptr;
  std::string carModel;
  bool gameStarted = false;
  int maxSpeed = 180;
  int torque = 230;
  bool hasTurbo = false;
  bool hasNOS = false;
  bool hasFlame = false;
  Text* ZarvelPlayerName = nullptr;
  Image* BTNChatVoice = nullptr;

  // ---- garage profile -----------------------------------------------------------------------
  float suspAltSaveiro = 0, suspAltAmarok = 0, suspAltHilux = 0;
  int indexRodaSaveiro = 0, indexRodaAmarok = 0, indexRodaHilux = 0;
  float sizeWheelSaveiro = 0, sizeWheelAmarok = 0, sizeWheelHilux = 0;
  int indexSaveiroSom = 0, indexAmarokSom = 0, indexHiluxSom = 0;
  int indexAdesivoSaveiro = 0, indexAdesivoAmarok = 0, indexAdesivoHilux = 0;
  int motorSaveiro = 0, motorAmarok = 0, motorHilux = 0;
  int turboSaveiro = 0, turboAmarok = 0, turboHilux = 0;
  int nosSaveiro = 0, nosAmarok = 0, nosHilux = 0;
  std::string myPlayerName;
  float retR = 0, retG = 0, retB = 0, retA = 0;

  // ---- car selection ------------------------------------------------------------------------
  GameObject* painelCarros = nullptr;
  Button* BTNMaisCarros = nullptr;
  Button* BTNMenosCarros = nullptr;
  int carIndex = 0;

  // ---- paint --------------------------------------------------------------------------------
  GameObject* painelPintura = nullptr;
  GameObject* pinturaLataria = nullptr;
  GameObject* pinturaRodas = nullptr;
  GameObject* pinturaPC = nullptr;
  Material* chassiMaterialCars = nullptr;
  Material* rodasMaterialCars = nullptr;
  Material* vidrosMaterialCars = nullptr;
  float R_chassi = 0, G_chassi = 0, B_chassi = 0;
  float R_rodas = 0, G_rodas = 0, B_rodas = 0;
  float R_vidros = 0, G_vidros = 0, B_vidros = 0, A_vidros = 0;

  // ---- wheels -------------------------------------------------------------------------------
  GameObject* painelRodas = nullptr;
  Button* BTNMaisRodas = nullptr;
  Button* BTNMenosRodas = nullptr;
  Button* BTNAumentarAro = nullptr;
  Button* BTNDiminuirAro = nullptr;
  std::vector<GameObject*> rodasSaveiroFR, rodasSaveiroFL, rodasSaveiroRR, rodasSaveiroRL;
  std::vector<GameObject*> rodasAmarokFR, rodasAmarokFL, rodasAmarokRR, rodasAmarokRL;
  std::vector<GameObject*> rodasHiluxFR, rodasHiluxFL, rodasHiluxRR, rodasHiluxRL;
  std::vector<Transform*> arosSaveiro, arosAmarok, arosHilux;
  int wheelIndex = 0;
  float sizeWheel = 1.0f;

  // ---- suspension ---------------------------------------------------------------------------
  GameObject* painelSuspensao = nullptr;
  Transform* chassiSaveiro = nullptr;
  Transform* chassiAmarok = nullptr;
  Transform* chassiHilux = nullptr;
  Transform* posChassi = nullptr;
  Button* BTNSubirSusp = nullptr;
  Button* BTNBaixarSusp = nullptr;
  float suspAlt = 0;

  // ---- sound system -------------------------------------------------------------------------
  GameObject* painelDeSom = nullptr;
  std::vector<GameObject*> saveiroSons, amarokSons, hiluxSons;
  GameObject* songChooserPanel = nullptr;
  bool isPlayingSong = false;

  // ---- engine upgrades ----------------------------------------------------------------------
  GameObject* painelMotor = nullptr;
  Button* BTNMotorUpgrade = nullptr;
  Button* BTNTurboUpgrade = nullptr;
  Button* BTNNOSUpgrade = nullptr;
  GameObject* installedMSG = nullptr;

  // ---- decals -------------------------------------------------------------------------------
  GameObject* painelAdesivos = nullptr;
  Renderer* rendSaveiroP1 = nullptr;
  Renderer* rendSaveiroP2 = nullptr;
  Renderer* rendAmarokP1 = nullptr;
  Renderer* rendAmarokP2 = nullptr;
  Renderer* rendHiluxP1 = nullptr;
  Renderer* rendHiluxP2 = nullptr;

  // ---- connection ---------------------------------------------------------------------------
  GameObject* painelProfile = nullptr;
  InputField* inputProfileName = nullptr;
  Text* alertInputField = nullptr;
  Text* statusInfo = nullptr;
  GameObject* loadingIndicator = nullptr;
  std::optional<std::string> roomName;
  // Joining a friend's room by its number, from the start menu.
  InputField* inputRoomNumber = nullptr;
  std::optional<std::string> roomToJoin;  // the number asked for; null for a random room

  // ---- spawning and player list -------------------------------------------------------------
  std::vector<Text*> otherPlayers;
  std::string nameCar;
  std::vector<GameObject*> playeronRoom;
  int indexListRoom = 0;

  // ---- rewarded unlocks ---------------------------------------------------------------------
  std::vector<int> unlock;
  GameObject* panelWatchAds = nullptr;
  Text* infoAds = nullptr;
  std::string carPartName;
  GameObject* lastPanelClosed = nullptr;

  // ---- refuelling and gauges ----------------------------------------------------------------
  GameObject* panelAbastecimento = nullptr;
  GameObject* gasImputIndicator = nullptr;
  int gasToComplete = 0;
  GameObject* velocimentro = nullptr;
  GameObject* gasolina = nullptr;
  GameObject* turbo = nullptr;
  GameObject* nitro = nullptr;

  // ---- moments ------------------------------------------------------------------------------
  void Awake() override;
  void Start() override;
  void OnDestroy() override;

  // ---- start-up and screen flow (core/game_controller.cpp) ----------------------------------
  void IniciarJogo();
  void BackMainMenu(std::string_view tela);
  void ChangeCameraToGamePlay(bool afirmative);
  void RestarGame();
  GameObject* returnCarSelect();
  std::string NetworkNameCar();

  // ---- garage profile (core/profile.cpp) ----------------------------------------------------
  std::string GetCarModel();
  float GetAlturaSuspensao(std::string_view car);
  int GetWheel(std::string_view carName);
  float GetSizeWheel(std::string_view carName);
  int GetSom(std::string_view car);
  int GetAdesivo();
  Color GetColorChoosed(std::string_view partType);

  // ---- car selection (core/car_selection.cpp) ---------------------------------------------
  void PainelCarros();
  void SelectCar(int carSelection);

  // ---- panel openers (each in its subsystem's file) ----------------------------------------
  void PainelPintura();    // customisation/paint.cpp
  void PainelRodas();      // customisation/wheels.cpp
  void PainelSuspensao();  // customisation/suspension.cpp
  void PainelSom();        // customisation/sound_system.cpp
  void PainelAdesivo();    // customisation/decals.cpp

  // ---- customisation choices (customisation/*.cpp) ------------------------------------------
  void OptPintura(int opt);
  void SelectWheel(int d);
  void SelectWheelSize(float d);
  void OptSuspensao(float opt);
  void OptSom(int indexSom);
  void SetPlayingSound();
  bool GetIsPlayingMusic();
  void OpenMusicPicker(bool isOpen);
  void OptAdesivos(int optAdesivo);

  // ---- engine upgrades (customisation/engine.cpp) -----------------------------------------
  void PainelMotor();
  void OptMotor(std::string_view part);
  void InstalledMessage();

  // ---- spawning and player list (online/player_list.cpp) -----------------------------------
  // Hands the truck the next network material id (its NetworkMaterials asks on activation).
  void addPlayerToList(GameObject* truck);

  // ---- rewarded unlocks (ads/unlocks.cpp) ---------------------------------------------------
  void WatchVideo();
  void DesistirAds();
  void AdsWatched();

  // ---- connection and room joining (online/connection.cpp) --------------------------------
  void IniciarModoMultiplayer();
  void EntrarNaSala();
  void SetMyNameAndStart();
  void FuncIniciarConexao();
  void ConectToServer();
  void ConnectToRoom();
  void OnConnectedAndReady() override;
  void OnJoinRandomFailed(std::int16_t code, const std::string& message) override;
  void OnJoinRoomFailed(std::int16_t code, const std::string& message) override;
  void OnJoinedRoom() override;
  void OnCreateRoomFailed(std::int16_t code, const std::string& message) override;
  void OnDisconnected(const std::string& reason) override;
  void OnConnectionInterrupted() override;
  void OnRoomResumed() override;
  void OnRoomLost() override;
  void OnPlayersChanged() override;

  // ---- spawning and player list (online/spawning.cpp) -------------------------------------
  void IniciarInstanciacao();
  void CheckPlayerListNames();

  // ---- push-to-talk (online/voice.cpp) ------------------------------------------------------
  void OnPressedChatVoice(bool isPressed);

  // ---- refuelling and gauges (world/refuelling.cpp) ----------------------------------------
  void AbastecerCarro();
  void DesistirAbastecimento();
  void PrepararAbastecimento();
  void Abastecendo();
  void FixedUpdate() override;

  // ---- re-apply operations, scheduled at start and run on every truck change ----------------
  void SetColorStart();  // customisation/paint.cpp
  void SetSuspension();  // customisation/suspension.cpp
  void SetSom();         // customisation/sound_system.cpp
  void SetWheel();       // customisation/wheels.cpp
  void SetMotor();       // customisation/engine.cpp
  void SetAdesivos();    // customisation/decals.cpp

  std::span<const Operation> operations() const override;
  const char* ClassName() const override { return "GameController"; }
  void Fields(FieldVisitor& v) const override;

 private:
  void LoadProfile();
  // The online button's first step: the name panel when no name is stored, else the connection.
  void StartOnline();
  // The unlock gate of a gated operation: true when slot `slot` is unlocked; otherwise it shows
  // the watch-ads prompt for that slot instead, and the operation does nothing more.
  bool UnlockGate(int slot);
  // Hides the garage menus and the driving controls for a customisation panel, and shows it.
  void OpenPanel(GameObject* panel);
  // The five engine values into a spawned truck's drive controller (offline and online alike).
  void GiveEngineValues(GameObject& car);
  Routine InstalledMessageRoutine();
  // The player-vehicle test of the vehicle package (core/player_vehicle.cpp).
  void ChoosePlayerVehicle(DriveController& vehicle);

  // ---- connection and room joining (online/connection.cpp) --------------------------------
  // Draws a room name and asks the service to create that room.
  void CreateNewRoom();
  // A step of the connection failed: the status label says so in `status`, the loading
  // indicator stops, and the player may go back to the garage.
  void ConnectionFailed(const std::string& status);
  // Room names drawn for one room creation before the client gives up.
  static constexpr int kRoomNameDraws = 5;
  int roomNameDraws_ = 0;
  // The connection of this attempt reached the server (so a disconnection is a lost connection).
  bool serverReached_ = false;

  // ---- spawning and player list (online/spawning.cpp) -------------------------------------
  // The player list labels from the service's list, at once (CheckPlayerListNames does this
  // every second; a lost or returning player is shown without waiting for it).
  void RefreshPlayerLabels();
  // What a room-mate's label reads: the nickname, marked while the player is lost.
  static std::string PlayerLabel(const NetPlayer& p);

  // ---- sound system (customisation/sound_system.cpp) ---------------------------------------
  // What opening the music picker hid, shown again when it closes.
  bool musicPickerHidControls_ = false;
  bool musicPickerHidMainMenu_ = false;
};

}  // namespace pg

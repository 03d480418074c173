// GameController: start-up, the panel model, offline play and restart.
#include "core/game_controller.h"

#include "platform/log.h"
#include "platform/render.h"
#include "platform/runtime.h"
#include "platform/ui.h"
#include "platform/vehicle.h"
#include "core/cam_control.h"

namespace pg {

// Null until Awake runs, so code that goes through Instance has to run after that.
GameController* GameController::Instance = nullptr;

namespace {
// Show and Hide dereference what they are given, so each object passed to them must already be
// wired; a null entry in one of the panel lists below would be dereferenced too.
void Show(GameObject* o) { o->SetActive(true); }
void Hide(GameObject* o) { o->SetActive(false); }
}  // namespace

// ---- moments ------------------------------------------------------------------------------------

void GameController::Awake() {
  Instance = this;
  // The five engine values start as a plain truck: no turbo, nitro or flame, top speed 180, torque
  // 230. These assignments replace whatever the fields held before Awake, and GiveEngineValues
  // hands them on until other code changes them.
  hasTurbo = false;
  hasNOS = false;
  maxSpeed = 180;
  torque = 230;
  hasFlame = false;
  // Loaded in Awake rather than in Start, so the profile has been read before Start schedules the
  // operations that re-apply the customisation.
  LoadProfile();
  ZarvelPlayerName->text = "";
  Show(cameraMenu);
  Hide(cameraGameplay);
  Hide(loadingIndicator);
  // The lambda keeps a bare `this`, so the package must not call it once this object is gone;
  // OnDestroy clears it for that reason.
  VehiclePackage::Of(runtime()).chooser = [this](DriveController& v) { ChoosePlayerVehicle(v); };
  // Registered last, so a multiplayer callback finds the profile loaded and the cameras and labels
  // in their starting state.
  runtime().Service<Multiplayer>().AddListener(this);
}

void GameController::Start() {
  Show(mainMenu);
  Show(menuGameStart);
  // Start hides fifteen objects, so the garage opens on its menu whatever the scene left active.
  // Ten of them are the customisation panels that BackMainMenu hides as well; a new customisation
  // panel belongs in both lists, or it stays on screen after the player goes back.
  for (GameObject* panel : {installedMSG, canvasControles, songChooserPanel, painelPintura, pinturaLataria, pinturaRodas,
                            pinturaPC, painelCarros, painelSuspensao, painelRodas, painelDeSom, painelMotor,
                            painelAdesivos, panelWatchAds, painelProfile})
    Hide(panel);
  BTNChatVoice->color = {1, 0, 0, 1};

  // All the trucks are hidden before one is shown, so exactly one is active even if the scene had
  // several switched on.
  for (GameObject* car : carrosDisponiveis) Hide(car);
  // currentCar is used without a range check: it must be at least 0 and below the list's size, so
  // the list cannot be empty. With the default 0 the first truck is shown.
  Show(carrosDisponiveis[static_cast<size_t>(currentCar)]);
  myCar = carrosDisponiveis[static_cast<size_t>(currentCar)];
  // The object's name doubles as the car model key. TruckWord compares such keys exactly, so a
  // truck named "saveiro" leads to paint keys like "SAVEIRO_BODY_R", while a renamed object would
  // match no truck.
  carModel = myCar->transform().name();

  // The six operations share one delay and are scheduled after myCar and carModel are set, so they
  // work on the truck shown above. They are named by strings, which the compiler does not check
  // against the methods. SelectCar re-applies the same parts directly, but goes through
  // OptSuspensao(0) and OptAdesivos(10) for suspension and decals.
  Invoke("SetColorStart", 0.2f);
  Invoke("SetSuspension", 0.2f);
  Invoke("SetSom", 0.2f);
  Invoke("SetWheel", 0.2f);
  Invoke("SetMotor", 0.2f);
  Invoke("SetAdesivos", 0.2f);
}

// Takes back the two registrations made in Awake. Both lead to this object, so leaving either in
// place would let a later vehicle or network event call into a destroyed controller.
void GameController::OnDestroy() {
  auto& pkg = VehiclePackage::Of(runtime());
  pkg.chooser = nullptr;
  runtime().Service<Multiplayer>().RemoveListener(this);
}

// ---- screens ------------------------------------------------------------------------------------

void GameController::BackMainMenu(std::string_view tela) {
  // Each text is its own test: the panel being left chooses the camera move back.
  if (tela == "som") CamControl::Instance->SetAnimation(2);
  // The moves back to the main view are the even codes, so "rodas" sends 4, which CamControl plays
  // as "WheelToMain". A text that matches none of the four moves no camera, but the menus and
  // panels below are still switched. A match needs CamControl::Awake to have run, as Instance is
  // dereferenced.
  if (tela == "rodas") CamControl::Instance->SetAnimation(4);
  if (tela == "motor") CamControl::Instance->SetAnimation(6);
  if (tela == "adesivo") CamControl::Instance->SetAnimation(8);
  Show(mainMenu);
  Show(menuGameStart);
  // The whole set is hidden without looking at `tela`, so the caller need not say which panel, or
  // which paint sub-panel, was open.
  for (GameObject* panel : {painelPintura, pinturaLataria, pinturaRodas, pinturaPC, painelCarros, painelSuspensao,
                            painelRodas, painelDeSom, painelMotor, painelAdesivos})
    Hide(panel);
}

// Switches both camera objects together, so one is active and the other is not after either call.
// Menus and driving controls are left to the caller.
void GameController::ChangeCameraToGamePlay(bool afirmative) {
  if (afirmative) {
    Hide(cameraMenu);
    Show(cameraGameplay);
  } else {
    Show(cameraMenu);
    Hide(cameraGameplay);
  }
}

// No field is reset by hand here; the scene is loaded again by index, and OnDestroy drops the
// registrations when this object goes.
void GameController::RestarGame() { runtime().LoadScene(0); }

// Copies the values as they stand at the call. A later change to torque or hasTurbo does not reach
// a truck already served until this runs for it again.
void GameController::GiveEngineValues(GameObject& car) {
  auto* drive = car.GetComponent<DriveController>();
  // An object without a drive controller is left untouched, and the caller is not told.
  if (!drive) return;
  drive->engineTorque = static_cast<float>(torque);
  drive->topSpeed = static_cast<float>(maxSpeed);
  drive->turbo = hasTurbo;
  drive->nitro = hasNOS;
  drive->exhaustFlame = hasFlame;
}

// The garage truck last shown by Start or SelectCar; null if nothing has set it yet.
GameObject* GameController::returnCarSelect() { return myCar; }

// Returns a copy of nameCar, which is separate from carModel: Start and SelectCar update carModel
// only, so the two can differ.
std::string GameController::NetworkNameCar() { return nameCar; }

// ---- reflection ---------------------------------------------------------------------------------

std::span<const Operation> GameController::operations() const {
  using G = GameController;
  // Built on the first call and kept for the life of the program, so the returned span stays valid
  // after the function ends. A local table without `static` would leave the span dangling. An
  // operation added to the class needs its own entry here.
  static const Operations table = {
      Op("IniciarJogo", &G::IniciarJogo),
      Op("BackMainMenu", &G::BackMainMenu),
      Op("ChangeCameraToGamePlay", &G::ChangeCameraToGamePlay),
      Op("RestarGame", &G::RestarGame),
      Op("returnCarSelect", &G::returnCarSelect),
      Op("NetworkNameCar", &G::NetworkNameCar),
      Op("GetCarModel", &G::GetCarModel),
      Op("GetAlturaSuspensao", &G::GetAlturaSuspensao),
      Op("GetWheel", &G::GetWheel),
      Op("GetSizeWheel", &G::GetSizeWheel),
      Op("GetSom", &G::GetSom),
      Op("GetAdesivo", &G::GetAdesivo),
      Op("GetColorChoosed", &G::GetColorChoosed),
      Op("PainelCarros", &G::PainelCarros),
      Op("SelectCar", &G::SelectCar),
      Op("SetColorStart", &G::SetColorStart),
      Op("PainelPintura", &G::PainelPintura),
      Op("OptPintura", &G::OptPintura),
      Op("SetWheel", &G::SetWheel),
      Op("PainelRodas", &G::PainelRodas),
      Op("SelectWheel", &G::SelectWheel),
      Op("SelectWheelSize", &G::SelectWheelSize),
      Op("SetSuspension", &G::SetSuspension),
      Op("PainelSuspensao", &G::PainelSuspensao),
      Op("OptSuspensao", &G::OptSuspensao),
      Op("SetSom", &G::SetSom),
      Op("PainelSom", &G::PainelSom),
      Op("OptSom", &G::OptSom),
      Op("OpenMusicPicker", &G::OpenMusicPicker),
      Op("GetIsPlayingMusic", &G::GetIsPlayingMusic),
      Op("SetPlayingSound", &G::SetPlayingSound),
      Op("SetMotor", &G::SetMotor, false),
      Op("PainelMotor", &G::PainelMotor),
      Op("OptMotor", &G::OptMotor),
      Op("InstalledMessage", &G::InstalledMessage, false),
      Op("SetAdesivos", &G::SetAdesivos),
      Op("PainelAdesivo", &G::PainelAdesivo),
      Op("OptAdesivos", &G::OptAdesivos),
      Op("WatchVideo", &G::WatchVideo),
      Op("DesistirAds", &G::DesistirAds),
      Op("AdsWatched", &G::AdsWatched),
      Op("IniciarModoMultiplayer", &G::IniciarModoMultiplayer),
      Op("EntrarNaSala", &G::EntrarNaSala),
      Op("SetMyNameAndStart", &G::SetMyNameAndStart),
      Op("FuncIniciarConexao", &G::FuncIniciarConexao),
      Op("ConectToServer", &G::ConectToServer, false),
      Op("ConnectToRoom", &G::ConnectToRoom, false),
      Op("OnConnectedAndReady", &G::OnConnectedAndReady),
      Op("OnJoinedRoom", &G::OnJoinedRoom),
      Op("IniciarInstanciacao", &G::IniciarInstanciacao),
      Op("CheckPlayerListNames", &G::CheckPlayerListNames, false),
      Op("OnPressedChatVoice", &G::OnPressedChatVoice),
      Op("AbastecerCarro", &G::AbastecerCarro),
      Op("DesistirAbastecimento", &G::DesistirAbastecimento),
      Op("PrepararAbastecimento", &G::PrepararAbastecimento),
      Op("Abastecendo", &G::Abastecendo, false),
  };
  return table;
}

// Reports the public members to the visitor under their own names, grouped as in the header. The
// private members that end in an underscore, such as serverReached_, are left out. A new public
// field has to be added here by hand.
void GameController::Fields(FieldVisitor& v) const {
  v.Field("mainMenu", mainMenu);
  v.Field("menuGameStart", menuGameStart);
  v.Field("canvasControles", canvasControles);
  v.Field("canvasOptions", canvasOptions);
  v.Field("cameraMenu", cameraMenu);
  v.Field("cameraGameplay", cameraGameplay);
  v.Field("Garagem", Garagem);
  v.Field("spawnerCarPosition", spawnerCarPosition);
  v.Field("carrosDisponiveis", carrosDisponiveis);
  v.Field("currentCar", currentCar);
  v.Field("myCar", myCar);
  v.Field("carModel", carModel);
  v.Field("gameStarted", gameStarted);
  // These five are the controller's own values, the source that GiveEngineValues copies from, not
  // what a spawned truck currently holds.
  v.Field("maxSpeed", maxSpeed);
  v.Field("torque", torque);
  v.Field("hasTurbo", hasTurbo);
  v.Field("hasNOS", hasNOS);
  v.Field("hasFlame", hasFlame);
  v.Field("ZarvelPlayerName", ZarvelPlayerName);
  v.Field("BTNChatVoice", BTNChatVoice);

  // The profile keeps one field per truck for each setting, so a fourth truck would need another
  // field and another line in each group.
  v.Field("suspAltSaveiro", suspAltSaveiro);
  v.Field("suspAltAmarok", suspAltAmarok);
  v.Field("suspAltHilux", suspAltHilux);
  v.Field("indexRodaSaveiro", indexRodaSaveiro);
  v.Field("indexRodaAmarok", indexRodaAmarok);
  v.Field("indexRodaHilux", indexRodaHilux);
  v.Field("sizeWheelSaveiro", sizeWheelSaveiro);
  v.Field("sizeWheelAmarok", sizeWheelAmarok);
  v.Field("sizeWheelHilux", sizeWheelHilux);
  v.Field("indexSaveiroSom", indexSaveiroSom);
  v.Field("indexAmarokSom", indexAmarokSom);
  v.Field("indexHiluxSom", indexHiluxSom);
  v.Field("indexAdesivoSaveiro", indexAdesivoSaveiro);
  v.Field("indexAdesivoAmarok", indexAdesivoAmarok);
  v.Field("indexAdesivoHilux", indexAdesivoHilux);
  v.Field("motorSaveiro", motorSaveiro);
  v.Field("motorAmarok", motorAmarok);
  v.Field("motorHilux", motorHilux);
  v.Field("turboSaveiro", turboSaveiro);
  v.Field("turboAmarok", turboAmarok);
  v.Field("turboHilux", turboHilux);
  v.Field("nosSaveiro", nosSaveiro);
  v.Field("nosAmarok", nosAmarok);
  v.Field("nosHilux", nosHilux);
  v.Field("myPlayerName", myPlayerName);
  v.Field("retR", retR);
  v.Field("retG", retG);
  v.Field("retB", retB);
  v.Field("retA", retA);

  v.Field("painelCarros", painelCarros);
  v.Field("BTNMaisCarros", BTNMaisCarros);
  v.Field("BTNMenosCarros", BTNMenosCarros);
  // The index SelectCar steps through the trucks; Start picks its truck with currentCar, which is
  // reported separately above.
  v.Field("carIndex", carIndex);

  v.Field("painelPintura", painelPintura);
  v.Field("pinturaLataria", pinturaLataria);
  v.Field("pinturaRodas", pinturaRodas);
  v.Field("pinturaPC", pinturaPC);
  v.Field("chassiMaterialCars", chassiMaterialCars);
  v.Field("rodasMaterialCars", rodasMaterialCars);
  v.Field("vidrosMaterialCars", vidrosMaterialCars);
  // Body and wheel paint have three channels each; only the windows carry a fourth, A_vidros.
  v.Field("R_chassi", R_chassi);
  v.Field("G_chassi", G_chassi);
  v.Field("B_chassi", B_chassi);
  v.Field("R_rodas", R_rodas);
  v.Field("G_rodas", G_rodas);
  v.Field("B_rodas", B_rodas);
  v.Field("R_vidros", R_vidros);
  v.Field("G_vidros", G_vidros);
  v.Field("B_vidros", B_vidros);
  v.Field("A_vidros", A_vidros);

  v.Field("painelRodas", painelRodas);
  v.Field("BTNMaisRodas", BTNMaisRodas);
  v.Field("BTNMenosRodas", BTNMenosRodas);
  v.Field("BTNAumentarAro", BTNAumentarAro);
  v.Field("BTNDiminuirAro", BTNDiminuirAro);
  // Four lists for each of the three trucks, twelve in all, each reported as a whole vector.
  v.Field("rodasSaveiroFR", rodasSaveiroFR);
  v.Field("rodasSaveiroFL", rodasSaveiroFL);
  v.Field("rodasSaveiroRR", rodasSaveiroRR);
  v.Field("rodasSaveiroRL", rodasSaveiroRL);
  v.Field("rodasAmarokFR", rodasAmarokFR);
  v.Field("rodasAmarokFL", rodasAmarokFL);
  v.Field("rodasAmarokRR", rodasAmarokRR);
  v.Field("rodasAmarokRL", rodasAmarokRL);
  v.Field("rodasHiluxFR", rodasHiluxFR);
  v.Field("rodasHiluxFL", rodasHiluxFL);
  v.Field("rodasHiluxRR", rodasHiluxRR);
  v.Field("rodasHiluxRL", rodasHiluxRL);
  v.Field("arosSaveiro", arosSaveiro);
  v.Field("arosAmarok", arosAmarok);
  v.Field("arosHilux", arosHilux);
  v.Field("wheelIndex", wheelIndex);
  v.Field("sizeWheel", sizeWheel);

  v.Field("painelSuspensao", painelSuspensao);
  v.Field("chassiSaveiro", chassiSaveiro);
  v.Field("chassiAmarok", chassiAmarok);
  v.Field("chassiHilux", chassiHilux);
  v.Field("posChassi", posChassi);
  v.Field("BTNSubirSusp", BTNSubirSusp);
  v.Field("BTNBaixarSusp", BTNBaixarSusp);
  v.Field("suspAlt", suspAlt);

  v.Field("painelDeSom", painelDeSom);
  v.Field("saveiroSons", saveiroSons);
  v.Field("amarokSons", amarokSons);
  v.Field("hiluxSons", hiluxSons);
  v.Field("songChooserPanel", songChooserPanel);
  v.Field("isPlayingSong", isPlayingSong);

  v.Field("painelMotor", painelMotor);
  v.Field("BTNMotorUpgrade", BTNMotorUpgrade);
  v.Field("BTNTurboUpgrade", BTNTurboUpgrade);
  v.Field("BTNNOSUpgrade", BTNNOSUpgrade);
  v.Field("installedMSG", installedMSG);

  v.Field("painelAdesivos", painelAdesivos);
  v.Field("rendSaveiroP1", rendSaveiroP1);
  v.Field("rendSaveiroP2", rendSaveiroP2);
  v.Field("rendAmarokP1", rendAmarokP1);
  v.Field("rendAmarokP2", rendAmarokP2);
  v.Field("rendHiluxP1", rendHiluxP1);
  v.Field("rendHiluxP2", rendHiluxP2);

  v.Field("painelProfile", painelProfile);
  v.Field("inputProfileName", inputProfileName);
  v.Field("alertInputField", alertInputField);
  v.Field("statusInfo", statusInfo);
  v.Field("loadingIndicator", loadingIndicator);
  // roomName and roomToJoin are optionals, so an unset value reaches the visitor as something
  // different from an empty string.
  v.Field("roomName", roomName);
  v.Field("inputRoomNumber", inputRoomNumber);
  v.Field("roomToJoin", roomToJoin);

  v.Field("otherPlayers", otherPlayers);
  v.Field("nameCar", nameCar);
  v.Field("playeronRoom", playeronRoom);
  v.Field("indexListRoom", indexListRoom);

  v.Field("unlock", unlock);
  v.Field("panelWatchAds", panelWatchAds);
  v.Field("infoAds", infoAds);
  v.Field("carPartName", carPartName);
  v.Field("lastPanelClosed", lastPanelClosed);

  v.Field("panelAbastecimento", panelAbastecimento);
  v.Field("gasImputIndicator", gasImputIndicator);
  v.Field("gasToComplete", gasToComplete);
  v.Field("velocimentro", velocimentro);
  v.Field("gasolina", gasolina);
  v.Field("turbo", turbo);
  v.Field("nitro", nitro);
}

}  // namespace pg

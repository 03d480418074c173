// The interface, laid out like a phone game in landscape on a 1280 × 720 canvas. Sections:
//   garage menus      mainMenu, menuGameStart, canvasOptions
//   panels            one per customisation, with their buttons
//   prompts           watch-ads prompt, profile (name) panel, installed message
//   driving screen    canvasControles with gauges, player list and push-to-talk
//   refuelling        panelAbastecimento and the indicator
#include "content/interface.h"

#include "ads/reward_notice.h"
#include "content/builders.h"
#include "content/interface_images.h"
#include "core/game_controller.h"
#include "core/stock_look.h"
#include "customisation/color_picker_tester.h"
#include "customisation/garage_marks.h"
#include "customisation/paint_picker_start.h"
#include "online/push_to_talk.h"
#include "online/talking_markers.h"
#include "platform/audio.h"
#include "platform/music_picker.h"
#include "platform/vehicle.h"

namespace pg {

using namespace content;

namespace {
constexpr Color kWhite{1, 1, 1, 1};
constexpr Color kYellow{1, 0.85f, 0.2f, 1};

// A customisation panel on the right half of the screen, so the truck stays in view.
GameObject& SidePanel(Runtime& rt, GameObject* canvas, std::string name, std::string title) {
  // The panel spans x 760 to 1240 and y 90 to 650. Children are laid out in its own 480 × 560
  // frame, where the contents keep to x 20 to 460.
  return MakePanel(rt, std::move(name), canvas, 760, 90, 480, 560, std::move(title));
}

// The button takes y 470 to 540 of a side panel, so contents must end above 470. The tallest, the
// colour picker, ends at 440.
Button& BackButton(Runtime& rt, GameObject* panel, std::string name, std::function<void()> onClick) {
  Button& b = MakeButton(rt, std::move(name), panel, 20, 470, 200, 70, "Voltar", std::move(onClick));
  b.back = true;
  return b;
}

// A padlock on a button, named after it ("BTNRodasCadeado"); GarageMarks shows it while the
// button's unlock slot is locked.
void LockMarker(Runtime& rt, GarageMarks& marks, Button& button, float x, float y, float side, int slot,
                std::string upgrade = {}) {
  // The lock is a child of the button, so x and y count from the button's corner and the lock
  // moves with it.
  GameObject& lock = Widget(rt, button.gameObject().name + "Cadeado", &button.gameObject(), x, y, side, side);
  lock.AddComponent<Image>().texture = "cadeado";
  // A menu entry leaves `upgrade` empty. An engine upgrade passes the same key that its button
  // hands to OptMotor.
  marks.locks.push_back({&lock, slot, std::move(upgrade)});
}

// A row of small bars that GarageMarks lights: the wheel models, the rim sizes.
std::vector<Image*> Pips(Runtime& rt, GameObject* panel, const std::string& name, int count, float y) {
  std::vector<Image*> pips;
  // The bars and their gaps fill the 440 units between x 20 and 460. Six bars are (440 - 80) / 6 =
  // 60 wide and start every 76, so the last runs from 400 to 460.
  const float gap = 16, w = (440 - gap * static_cast<float>(count - 1)) / static_cast<float>(count);
  // The vector keeps the order from left to right, so an index in it is also the number in the
  // bar's name.
  for (int i = 0; i < count; ++i)
    pips.push_back(&Widget(rt, name + std::to_string(i), panel, 20 + static_cast<float>(i) * (w + gap), y, w, 14)
                        .AddComponent<Image>());
  return pips;
}
}  // namespace

void BuildInterface(Runtime& rt, GameController& gc) {
  // The button callbacks copy this pointer and run long after this function has returned, so the
  // controller must outlive the interface.
  GameController* g = &gc;
  // Registers "cadeado", the texture name that LockMarker gives to its images.
  DefineInterfaceImages(rt.resources());
  GameObject& canvas = MakePanel(rt, "Canvas", nullptr, 0, 0, 1280, 720, "", true);
  // The marks of what the selected truck has (locks, choices, installed upgrades, its name).
  auto& marks = canvas.AddComponent<GarageMarks>();

  // ---- garage menus ------------------------------------------------------------------------
  GameObject& mainMenu = MakePanel(rt, "mainMenu", &canvas, 20, 90, 260, 600, "Garagem", true);
  gc.mainMenu = &mainMenu;
  struct Entry {
    const char* name;
    const char* label;
    std::function<void()> onClick;
    int slot;  // the unlock slot of its panel; -1 for the engine panel, which has none
  };
  // Each button is 72 high with a gap of 10, hence the step of 82. The seventh ends at 6 × 82 + 72
  // = 564, inside the panel's 600.
  float y = 0;
  for (const Entry& e : std::initializer_list<Entry>{{"BTNPintura", "Pintura", [g] { g->PainelPintura(); }, 3},
                                                     {"BTNRodas", "Rodas", [g] { g->PainelRodas(); }, 4},
                                                     {"BTNSuspensao", "Suspensão", [g] { g->PainelSuspensao(); }, 1},
                                                     {"BTNSom", "Som", [g] { g->PainelSom(); }, 2},
                                                     {"BTNMotor", "Motor", [g] { g->PainelMotor(); }, -1},
                                                     {"BTNAdesivos", "Adesivos", [g] { g->PainelAdesivo(); }, 8},
                                                     {"BTNConcessionaria", "Concessionária", [g] { g->PainelCarros(); }, 0}}) {
    Button& b = MakeButton(rt, e.name, &mainMenu, 0, y, 260, 72, e.label, e.onClick);
    // Centred in the button's height (16 + 40 + 16 = 72) and 12 from its right edge. The slots
    // here and in the engine panel are numbers from 0 to 8, each used once, so a new lock needs a
    // number of its own.
    if (e.slot >= 0) LockMarker(rt, marks, b, 208, 16, 40, e.slot);
    y += 82;
  }

  GameObject& menuGameStart = MakePanel(rt, "menuGameStart", &canvas, 900, 425, 360, 275, "", true);
  gc.menuGameStart = &menuGameStart;
  MakeButton(rt, "BTNJogarOffline", &menuGameStart, 0, 0, 360, 80, "Dirigir", [g] { g->IniciarJogo(); });
  MakeButton(rt, "BTNJogarOnline", &menuGameStart, 0, 95, 360, 80, "Jogar Online", [g] { g->IniciarModoMultiplayer(); });
  // A friend's room by its number, next to the online button.
  auto& roomNumber = Widget(rt, "inputRoomNumber", &menuGameStart, 0, 190, 170, 80).AddComponent<InputField>();
  roomNumber.placeholder = "Número da sala";
  // EntrarNaSala takes no argument, so the typed number reaches the controller through this
  // reference.
  gc.inputRoomNumber = &roomNumber;
  MakeButton(rt, "BTNEntrarSala", &menuGameStart, 180, 190, 180, 80, "Entrar na sala", [g] { g->EntrarNaSala(); });

  // A root of its own, not a child of Canvas, so the status line and the spinner do not hang on
  // the garage canvas.
  GameObject& options = MakePanel(rt, "canvasOptions", nullptr, 0, 0, 1280, 720, "", true);
  gc.canvasOptions = &options;
  gc.statusInfo = &MakeText(rt, "statusInfo", &options, 340, 660, 600, 40, "", 22, kWhite);
  // Centred on the canvas: 610 + 30 = 640 and 330 + 30 = 360.
  GameObject& loading = Widget(rt, "loadingIndicator", &options, 610, 330, 60, 60);
  loading.AddComponent<Image>().texture = "spinner";
  gc.loadingIndicator = &loading;

  // ---- panels ------------------------------------------------------------------------------
  GameObject& carros = SidePanel(rt, &canvas, "painelCarros", "Concessionária");
  gc.painelCarros = &carros;
  // The argument is a step through the trucks, not an index: -1 goes back one, 1 goes on one.
  gc.BTNMenosCarros = &MakeButton(rt, "BTNMenosCarros", &carros, 20, 200, 200, 90, "<", [g] { g->SelectCar(-1); });
  gc.BTNMaisCarros = &MakeButton(rt, "BTNMaisCarros", &carros, 260, 200, 200, 90, ">", [g] { g->SelectCar(1); });
  // This arrow starts disabled and nothing in this function enables it again; that has to happen
  // through the controller's reference.
  gc.BTNMenosCarros->interactable = false;
  marks.truckName = &MakeText(rt, "nomeCarro", &carros, 20, 90, 440, 70, "", 48, kWhite);
  // BackMainMenu gets an empty string from this panel and the suspension panel, while wheels,
  // sound, engine and decals each pass a key. The keys are not the panel names ("adesivo", "som"),
  // so keep them in step with the controller.
  BackButton(rt, &carros, "BTNVoltarCarros", [g] { g->BackMainMenu(""); });

  GameObject& pintura = SidePanel(rt, &canvas, "painelPintura", "Pintura");
  gc.painelPintura = &pintura;
  // OptPintura takes a code: 1 to 3 open the body, wheel and glass pickers, 0 comes from this
  // menu's back button, and 4 from the back button of a picker panel.
  MakeButton(rt, "BTNPinturaLataria", &pintura, 20, 40, 440, 80, "Lataria", [g] { g->OptPintura(1); });
  MakeButton(rt, "BTNPinturaRodas", &pintura, 20, 140, 440, 80, "Rodas", [g] { g->OptPintura(2); });
  MakeButton(rt, "BTNPinturaVidros", &pintura, 20, 240, 440, 80, "Vidros", [g] { g->OptPintura(3); });
  BackButton(rt, &pintura, "BTNVoltarPintura", [g] { g->OptPintura(0); });
  // One row per paintable part. The two pointers let a single loop body fill a different
  // controller field and set a different flag for each row.
  struct Sub {
    const char* name;
    const char* title;
    GameObject** field;
    // A pointer to a member: it names which flag of ColorPickerTester to set, without needing an
    // instance yet.
    bool ColorPickerTester::*part;
    const char* material;  // the garage's paint material that the picker opens on
  };
  // The row named pinturaPC is the glass panel, as its title, flag and material show.
  for (const Sub& s : std::initializer_list<Sub>{
           {"pinturaLataria", "Lataria", &gc.pinturaLataria, &ColorPickerTester::body, "BASE-local"},
           {"pinturaRodas", "Rodas", &gc.pinturaRodas, &ColorPickerTester::rodas, "Rodao-local"},
           {"pinturaPC", "Vidros", &gc.pinturaPC, &ColorPickerTester::vidros, "VIDROS-local"}}) {
    // A sibling of the paint menu in the very same rectangle, not its child, so the menu and the
    // three picker panels have to be shown one at a time.
    GameObject& sub = SidePanel(rt, &canvas, s.name, s.title);
    *s.field = &sub;
    GameObject& pickerObject = Widget(rt, std::string(s.name) + "Picker", &sub, 40, 40, 400, 400);
    auto& picker = pickerObject.AddComponent<ColorPicker>();
    auto& start = pickerObject.AddComponent<PaintPickerStart>();
    start.picker = &picker;
    // This is the address of the store's own material, not a copy, so the picker's start can
    // follow the colour that the material holds by then.
    start.material = &rt.resources().GetMaterial(s.material);
    // The binding sits on the panel and the picker on a child object, so the two are joined by the
    // pointer set below.
    auto& binding = sub.AddComponent<ColorPickerTester>();
    binding.picker = &picker;
    // Reads as binding.*(s.part): the row for pinturaRodas sets binding.rodas. One flag is set per
    // panel, which ties its picker to one part.
    binding.*s.part = true;
    BackButton(rt, &sub, std::string("BTNVoltar_") + s.name, [g] { g->OptPintura(4); });
  }

  GameObject& rodas = SidePanel(rt, &canvas, "painelRodas", "Rodas");
  gc.painelRodas = &rodas;
  MakeText(rt, "labelModelo", &rodas, 20, 40, 440, 40, "Modelo", 26, kYellow);
  gc.BTNMenosRodas = &MakeButton(rt, "BTNMenosRodas", &rodas, 20, 90, 200, 90, "<", [g] { g->SelectWheel(-1); });
  gc.BTNMaisRodas = &MakeButton(rt, "BTNMaisRodas", &rodas, 260, 90, 200, 90, ">", [g] { g->SelectWheel(1); });
  // Shares the heading's line, taking its right-hand 160 units, and ends at 460 like the arrow
  // below it.
  marks.wheelModelLabel = &MakeText(rt, "modeloEscolhido", &rodas, 300, 40, 160, 40, "", 26, kWhite);
  // One bar for each of the six rim designs in content/meshes.cpp. The count is a literal, so a
  // new design needs it raised here too. The bars take y 192 to 206, between the arrows and the
  // next heading.
  marks.wheelModels = Pips(rt, &rodas, "modeloRoda", 6, 192);
  MakeText(rt, "labelAro", &rodas, 20, 220, 440, 40, "Aro", 26, kYellow);
  // The argument is a signed change of the rim size, not a size.
  gc.BTNDiminuirAro = &MakeButton(rt, "BTNDiminuirAro", &rodas, 20, 270, 200, 90, "-", [g] { g->SelectWheelSize(-kRimStep); });
  gc.BTNAumentarAro = &MakeButton(rt, "BTNAumentarAro", &rodas, 260, 270, 200, 90, "+", [g] { g->SelectWheelSize(kRimStep); });
  marks.rimSizeLabel = &MakeText(rt, "aroEscolhido", &rodas, 300, 220, 160, 40, "", 26, kWhite);
  marks.rimSteps = Pips(rt, &rodas, "aroTamanho", 5, 372);
  // The marks get the same step as the two buttons, so that one press and one bar stand for the
  // same change.
  marks.rimStep = kRimStep;
  BackButton(rt, &rodas, "BTNVoltarRodas", [g] { g->BackMainMenu("rodas"); });

  GameObject& susp = SidePanel(rt, &canvas, "painelSuspensao", "Suspensão");
  gc.painelSuspensao = &susp;
  // A positive step raises the truck and a negative one lowers it.
  gc.BTNSubirSusp = &MakeButton(rt, "BTNSubirSusp", &susp, 20, 120, 200, 90, "Subir", [g] { g->OptSuspensao(kSuspensionStep); });
  gc.BTNBaixarSusp = &MakeButton(rt, "BTNBaixarSusp", &susp, 260, 120, 200, 90, "Baixar", [g] { g->OptSuspensao(-kSuspensionStep); });
  BackButton(rt, &susp, "BTNVoltarSuspensao", [g] { g->BackMainMenu(""); });

  GameObject& som = SidePanel(rt, &canvas, "painelDeSom", "Som");
  gc.painelDeSom = &som;
  // Three buttons a row: option 4 falls in column 1 of row 1, at x 170, y 140, and ends at 230,
  // clear of the music buttons at 250. Option 0 means no speakers; 1 to 4 match the meshes
  // "speakers.1" to "speakers.4". Each callback copies its own i, and the place in somOptions
  // equals the option number.
  for (int i = 0; i < kSoundOptions; ++i)
    marks.somOptions.push_back(&MakeButton(rt, "BTNSom" + std::to_string(i), &som, 20 + static_cast<float>(i % 3) * 150,
                                           40 + static_cast<float>(i / 3) * 100, 140, 90,
                                           i == 0 ? "Sem caixa" : "Caixa " + std::to_string(i), [g, i] { g->OptSom(i); }));
  MakeButton(rt, "BTNTocarMusica", &som, 20, 250, 210, 80, "Tocar / Parar", [g] { g->SetPlayingSound(); });
  MakeButton(rt, "BTNMusica", &som, 250, 250, 210, 80, "Escolher Música", [g] { g->OpenMusicPicker(true); });
  BackButton(rt, &som, "BTNVoltarSom", [g] { g->BackMainMenu("som"); });

  GameObject& motor = SidePanel(rt, &canvas, "painelMotor", "Motor");
  gc.painelMotor = &motor;
  gc.BTNMotorUpgrade = &MakeButton(rt, "BTNMotorUpgrade", &motor, 20, 40, 440, 90, "Motor", [g] { g->OptMotor("motor"); });
  gc.BTNTurboUpgrade = &MakeButton(rt, "BTNTurboUpgrade", &motor, 20, 150, 440, 90, "Turbo", [g] { g->OptMotor("turbo"); });
  gc.BTNNOSUpgrade = &MakeButton(rt, "BTNNOSUpgrade", &motor, 20, 260, 440, 90, "Nitro", [g] { g->OptMotor("nitro"); });
  // The marks point at the same buttons as the controller, so both act on one set of objects.
  marks.motorUpgrade = gc.BTNMotorUpgrade;
  marks.turboUpgrade = gc.BTNTurboUpgrade;
  marks.nitroUpgrade = gc.BTNNOSUpgrade;
  // The engine panel has no lock on its menu button; instead each upgrade carries its own slot and
  // key.
  LockMarker(rt, marks, *gc.BTNMotorUpgrade, 380, 20, 50, 5, "motor");
  LockMarker(rt, marks, *gc.BTNTurboUpgrade, 380, 20, 50, 6, "turbo");
  LockMarker(rt, marks, *gc.BTNNOSUpgrade, 380, 20, 50, 7, "nitro");
  BackButton(rt, &motor, "BTNVoltarMotor", [g] { g->BackMainMenu("motor"); });

  GameObject& adesivos = SidePanel(rt, &canvas, "painelAdesivos", "Adesivos");
  gc.painelAdesivos = &adesivos;
  for (int i = 0; i < kDecalDesigns; ++i) {
    Button& b = MakeButton(rt, "BTNAdesivo" + std::to_string(i), &adesivos, 20 + static_cast<float>(i % 3) * 150,
                           40 + static_cast<float>(i / 3) * 110, 140, 100, "Adesivo " + std::to_string(i),
                           [g, i] { g->OptAdesivos(i); });
    // The fixed "0" gives a two-digit name only for designs 0 to 9, so a design 10 would need
    // other padding. Each name must be one that DefineDecalImages registers.
    b.image = "Adesivo0" + std::to_string(i);  // the design's own image, as on the truck
    marks.adesivoOptions.push_back(&b);
  }
  BackButton(rt, &adesivos, "BTNVoltarAdesivos", [g] { g->BackMainMenu("adesivo"); });

  GameObject& songs = MakePanel(rt, "songChooserPanel", nullptr, 240, 60, 800, 600, "Escolher Música");
  // GetComponent's result is used directly, which relies on MakePanel having put a Panel on the
  // object.
  songs.GetComponent<Panel>()->modal = true;
  gc.songChooserPanel = &songs;
  // The picker and its audio source sit outside the panel, so the song plays on once it closes.
  GameObject& pickerObject = Make(rt, "MusicPicker");
  auto& music = pickerObject.AddComponent<MusicPicker>();
  music.source = &pickerObject.AddComponent<AudioSource>();
  music.songName = &MakeText(rt, "songName", &songs, 40, 60, 720, 60, "", 30, kWhite);
  // The capture refers to the component itself, not to a local of this function, so it holds for
  // as long as the component lives.
  MakeButton(rt, "BTNPlayPause", &songs, 40, 160, 340, 100, "Tocar / Pausar", [&music] { music.PlayPause(); });
  MakeButton(rt, "BTNFecharMusica", &songs, 420, 160, 340, 100, "Fechar", [g] { g->OpenMusicPicker(false); }).back = true;

  // ---- prompts ------------------------------------------------------------------------------
  GameObject& ads = MakePanel(rt, "panelWatchAds", nullptr, 340, 200, 600, 320, "Desbloquear");
  ads.GetComponent<Panel>()->modal = true;
  gc.panelWatchAds = &ads;
  gc.infoAds = &MakeText(rt, "infoAds", &ads, 30, 40, 540, 120, "", 26, kWhite);
  MakeButton(rt, "BTNAssistir", &ads, 30, 200, 260, 90, "Assistir", [g] { g->WatchVideo(); });
  // `back` goes on the declining button, so going back counts as giving up and not as agreeing to
  // watch.
  MakeButton(rt, "BTNDesistir", &ads, 310, 200, 260, 90, "Desistir", [g] { g->DesistirAds(); }).back = true;

  GameObject& profile = MakePanel(rt, "painelProfile", nullptr, 340, 180, 600, 360, "Seu nome");
  profile.GetComponent<Panel>()->modal = true;
  gc.painelProfile = &profile;
  GameObject& input = Widget(rt, "inputProfileName", &profile, 30, 60, 540, 70);
  auto& field = input.AddComponent<InputField>();
  field.placeholder = "Digite seu nome";
  field.characterLimit = kNameLength;
  gc.inputProfileName = &field;
  gc.alertInputField = &MakeText(rt, "alertInputField", &profile, 30, 150, 540, 40, "", 22, {1, 0.3f, 0.3f, 1});
  // No button of this prompt has `back` set: the player leaves it by confirming a name.
  MakeButton(rt, "BTNConfirmarNome", &profile, 170, 230, 260, 90, "Confirmar", [g] { g->SetMyNameAndStart(); });

  // Under the banner, clear of the prompts in the middle of the screen.
  GameObject& installed = Widget(rt, "installedMSG", nullptr, 440, 70, 400, 80);
  installed.AddComponent<Text>().text = "Instalado!";
  installed.AddComponent<OnTop>();  // over a rewarded video that installs an upgrade too
  gc.installedMSG = &installed;

  // A rewarded video closed before its end earns nothing, and the game says so.
  GameObject& notice = Widget(rt, "avisoSemRecompensa", nullptr, 290, 160, 700, 60);
  notice.AddComponent<Text>().text = "Vídeo fechado antes do fim: nada foi liberado.";
  notice.AddComponent<OnTop>();
  notice.SetActive(false);
  // The component sits on the garage canvas and not on the message, which starts inactive.
  canvas.AddComponent<RewardNotice>().message = &notice;

  // ---- driving screen -----------------------------------------------------------------------
  GameObject& controls = MakePanel(rt, "canvasControles", nullptr, 0, 0, 1280, 720, "", true);
  gc.canvasControles = &controls;
  // Returns the object whose own Text is the number. The unit is a separate child, so writing a
  // new value leaves it alone. Gauges are 150 wide and stand 160 apart.
  auto gauge = [&](const char* name, float x, const char* unit) {
    // Below the ads banner, which takes the top 50 units of the screen's middle.
    GameObject& o = Widget(rt, name, &controls, x, 70, 150, 80);
    o.AddComponent<Text>().text = "0";
    MakeText(rt, std::string(name) + "Unidade", &o, 0, 50, 150, 30, unit, 18, kYellow);
    return &o;
  };
  gc.velocimentro = gauge("velocimentro", 1100, "km/h");
  gc.gasolina = gauge("gasolina", 940, "litros");
  gc.turbo = gauge("turbo", 780, "psi");
  gc.nitro = gauge("nitro", 620, "nitro");
  gc.ZarvelPlayerName = &MakeText(rt, "ZarvelPlayerName", &controls, 20, 20, 300, 34, "", 24, {0, 1, 0, 1});
  // Rows start at y 58, 94 and 130. The talking markers below repeat this count and spacing, so
  // change both together.
  for (int i = 0; i < 3; ++i)
    gc.otherPlayers.push_back(&MakeText(rt, "otherPlayers" + std::to_string(i), &controls, 20,
                                        58 + static_cast<float>(i) * 36, 300, 34, "", 24, {1, 0, 0, 1}));
  // Beside each row of the player list, a marker shown while that player talks.
  auto& talking = controls.AddComponent<PlayerListTalking>();
  // `row` only names the marker; what pairs it with a player is its y and its place in
  // otherMarkers.
  auto marker = [&](const std::string& row, float y) {
    GameObject& o = MakeText(rt, row + "Falando", &controls, 330, y, 80, 34, kTalkingMarker, 24, kTalkingColor).gameObject();
    o.SetActive(false);
    return &o;
  };
  talking.ownMarker = marker("ZarvelPlayerName", 20);
  for (int i = 0; i < 3; ++i)
    talking.otherMarkers.push_back(marker("otherPlayers" + std::to_string(i), 58 + static_cast<float>(i) * 36));
  GameObject& voice = Widget(rt, "BTNChatVoice", &controls, 20, 240, 110, 110);
  gc.BTNChatVoice = &voice.AddComponent<Image>();
  auto& talk = voice.AddComponent<HoldButton>();
  talk.label = "Falar";
  auto& ptt = voice.AddComponent<PushToTalk>();
  // HoldButton only reports press and release; PushToTalk, on the same object, does the work.
  talk.onDown = [&ptt] { ptt.Down(); };
  talk.onUp = [&ptt] { ptt.Up(); };
  MakeButton(rt, "BTNRestart", &controls, 560, 630, 160, 70, "Garagem", [g] { g->RestarGame(); }).back = true;
  // The on-screen driving buttons: each writes the driving input on press and release, as the
  // keyboard and the game pad do.
  DrivingInput* drive = &VehiclePackage::Of(rt).input;
  auto pedal = [&](const char* name, float x, float y, float w, float h, const char* label, std::function<void()> down,
                   std::function<void()> up) {
    GameObject& o = Widget(rt, name, &controls, x, y, w, h);
    auto& b = o.AddComponent<HoldButton>();
    b.label = label;
    b.onDown = std::move(down);
    b.onUp = std::move(up);
  };
  // Release clears the steering only if it still points this way. Hold left (-1), press right (1),
  // then let go of left: the value is not below 0, so the right turn goes on.
  pedal("BTNEsquerda", 30, 560, 130, 130, "<", [drive] { drive->steer = -1; }, [drive] { if (drive->steer < 0) drive->steer = 0; });
  pedal("BTNDireita", 180, 560, 130, 130, ">", [drive] { drive->steer = 1; }, [drive] { if (drive->steer > 0) drive->steer = 0; });
  // Nitro is a plain on/off with no opposite button, so release clears it without a test.
  pedal("BTNNitro", 850, 590, 120, 110, "Nitro", [drive] { drive->nitro = true; }, [drive] { drive->nitro = false; });
  // Brake and accelerator share one value, -1 and 1, with the same test on release: letting go of
  // the brake after pressing the accelerator keeps 1.
  pedal("BTNFreio", 990, 590, 120, 110, "Freio", [drive] { drive->throttle = -1; }, [drive] { if (drive->throttle < 0) drive->throttle = 0; });
  pedal("BTNAcelerar", 1130, 540, 120, 160, "Acelerar", [drive] { drive->throttle = 1; }, [drive] { if (drive->throttle > 0) drive->throttle = 0; });

  // ---- refuelling ---------------------------------------------------------------------------
  GameObject& fuel = MakePanel(rt, "panelAbastecimento", nullptr, 390, 220, 500, 280, "Posto de Gasolina");
  fuel.SetActive(false);
  gc.panelAbastecimento = &fuel;
  MakeText(rt, "textoAbastecer", &fuel, 30, 40, 440, 60, "Abastecer o tanque?", 26, kWhite);
  MakeButton(rt, "BTNAbastecer", &fuel, 30, 160, 210, 90, "Abastecer", [g] { g->PrepararAbastecimento(); });
  MakeButton(rt, "BTNDesistirAbastecer", &fuel, 260, 160, 210, 90, "Desistir", [g] { g->DesistirAbastecimento(); }).back = true;
  // A root object, not a child of the panel, so it can show once the panel has closed. It sits at
  // y 560, below the panel's end at 500.
  GameObject& pump = Widget(rt, "gasImputIndicator", nullptr, 540, 560, 200, 60);
  pump.AddComponent<Text>().text = "Abastecendo...";
  pump.SetActive(false);
  gc.gasImputIndicator = &pump;
}

}  // namespace pg

#include "online/player_properties.h"

#include <algorithm>
#include <cmath>

#include "core/game_controller.h"
#include "core/stock_look.h"
#include "platform/log.h"
#include "platform/network_view.h"
#include "platform/ui.h"

namespace pg {

namespace {
// A number from another client: the stock value when it is not finite, else held to [lo, hi].
float Held(float v, float lo, float hi, float stock) { return std::isfinite(v) ? std::clamp(v, lo, hi) : stock; }

// The rim factor of a truck whose car model the template did not give: the rim width the
// spawned trucks' wheels are drawn with.
constexpr float kUnknownRimFactor = 100;

// Upper case for name tags: ASCII and the accented Latin letters of Portuguese names (José → JOSÉ),
// which UTF-8 writes as 0xC3 followed by 0xA0..0xBE (÷, 0xB7, has no capital).
std::string UpperName(const std::string& name) {
  std::string out = name;
  for (size_t i = 0; i < out.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(out[i]);
    if (c >= 'a' && c <= 'z') {
      out[i] = static_cast<char>(c - 32);
    } else if (c == 0xC3 && i + 1 < out.size()) {
      unsigned char n = static_cast<unsigned char>(out[i + 1]);
      if (n >= 0xA0 && n <= 0xBE && n != 0xB7) out[i + 1] = static_cast<char>(n - 0x20);
      ++i;
    }
  }
  return out;
}
}  // namespace

void PlayerProperties::Start() { identity = gameObject().GetComponent<NetworkView>(); }

bool PlayerProperties::IsMine() {
  // The service sets the identity up right after it creates the truck, before the setters run.
  if (!identity) identity = gameObject().GetComponent<NetworkView>();
  return !identity || identity->isMine;
}

void PlayerProperties::OnEnable() {
  Invoke("SetColor", 0.2f);
  Invoke("SetSuspesaoAltura", 0.2f);
  Invoke("SetSom", 0.2f);
  Invoke("SetWheel", 0.2f);
  Invoke("SetAdesivo", 0.2f);
  Invoke("SetPlayerName", 0.2f);
}

void PlayerProperties::SetColor() {
  GameController* gc = GameController::Instance;
  if (!isMultiplayer || !IsMine() || !gc) return;
  Log("Passando por aqui");
  // The truck wears what the owner's garage shows: a never-painted part (every saved channel 0)
  // takes its stock colour, here and, through the stream, on every other client. The saved
  // values stay as they are.
  const Color saved = gc->GetColorChoosed("Chassi");
  const Color body = ShownBody(saved.r, saved.g, saved.b);
  R_Chassi = body.r, G_Chassi = body.g, B_Chassi = body.b;
  const Color savedWheels = gc->GetColorChoosed("Rodas");
  const Color wheels = ShownWheels(savedWheels.r, savedWheels.g, savedWheels.b);
  R_Rodas = wheels.r, G_Rodas = wheels.g, B_Rodas = wheels.b;
  const Color savedWindows = gc->GetColorChoosed("Vidros");
  const Color windows = ShownWindows(savedWindows.r, savedWindows.g, savedWindows.b, savedWindows.a);
  R_Vidros = windows.r, G_Vidros = windows.g, B_Vidros = windows.b, A_Vidros = windows.a;
}

void PlayerProperties::SetSuspesaoAltura() {
  GameController* gc = GameController::Instance;
  if (FillsFromProfile() && gc) alturaSusp = gc->GetAlturaSuspensao(gc->carModel);
}

void PlayerProperties::SetSom() {
  GameController* gc = GameController::Instance;
  if (FillsFromProfile() && gc) optSom = gc->GetSom(gc->carModel);
}

void PlayerProperties::SetWheel() {
  GameController* gc = GameController::Instance;
  if (!FillsFromProfile() || !gc) return;
  wheelOption = gc->GetWheel(gc->carModel);
  wheelSize = gc->GetSizeWheel(gc->carModel);
}

void PlayerProperties::SetAdesivo() {
  GameController* gc = GameController::Instance;
  if (FillsFromProfile() && gc) adesiveID = gc->GetAdesivo();
}

void PlayerProperties::SetPlayerName() {
  if (!isMultiplayer) return;
  const bool mine = IsMine();
  const std::string owner = identity ? identity->owner : std::string();
  thisPlayerName = owner;
  if (playerNameTXT) {
    playerNameTXT->text = UpperName(owner);
    playerNameTXT->color = mine ? Color{0, 1, 0, 1} : Color{1, 0, 0, 1};
  }
}

Color PlayerProperties::GetColor(std::string_view partType) {
  if (partType == "Chassi") return {R_Chassi, G_Chassi, B_Chassi, 1};
  if (partType == "Rodas") return {R_Rodas, G_Rodas, B_Rodas, 1};
  if (partType == "Vidros") return {R_Vidros, G_Vidros, B_Vidros, A_Vidros};
  return {1, 1, 1, 1};
}

void PlayerProperties::OnStateStream(StateStream& stream) {
  if (!isMultiplayer) return;
  if (stream.IsWriting()) {
    for (float v : {R_Chassi, G_Chassi, B_Chassi, R_Rodas, G_Rodas, B_Rodas, R_Vidros, G_Vidros, B_Vidros, A_Vidros,
                    alturaSusp})
      stream.WriteFloat(v);
    stream.WriteInt(optSom);
    stream.WriteInt(wheelOption);
    stream.WriteFloat(wheelSize);
    stream.WriteInt(adesiveID);
    if (thisPlayerName) stream.WriteText(*thisPlayerName);
    else stream.WriteNull();
    return;
  }
  // Each read stores its value only when it had the right type; after a failure every later read
  // of the message fails too, so the fields after it keep their old values.
  struct Channel {
    float* field;
    float stock;
  };
  const Channel channels[] = {
      {&R_Chassi, kStockBody.r},    {&G_Chassi, kStockBody.g},    {&B_Chassi, kStockBody.b},
      {&R_Rodas, kStockWheels.r},   {&G_Rodas, kStockWheels.g},   {&B_Rodas, kStockWheels.b},
      {&R_Vidros, kStockWindows.r}, {&G_Vidros, kStockWindows.g}, {&B_Vidros, kStockWindows.b},
      {&A_Vidros, kStockWindows.a},
  };
  for (const Channel& c : channels) {
    float v;
    if (stream.ReadFloat(v)) *c.field = Held(v, 0, 1, c.stock);
  }
  float f;
  if (stream.ReadFloat(f)) alturaSusp = Held(f, kSuspensionMin, kSuspensionMax, kStockSuspension);
  std::int32_t i;
  if (stream.ReadInt(i)) optSom = SpeakerOptionInRange(i);
  if (stream.ReadInt(i)) wheelOption = i;
  if (stream.ReadFloat(f)) {
    const float k = RimFactor(carModel) > 0 ? RimFactor(carModel) : kUnknownRimFactor;
    wheelSize = Held(f, kRimSizeMin * k, kRimSizeMax * k, k);
  }
  if (stream.ReadInt(i)) adesiveID = i;
  std::optional<std::string> name;
  if (stream.ReadText(name)) thisPlayerName = name;
}

int PlayerProperties::SpeakerOptionInRange(int option) {
  // Not logged: the stream brings the same value ten times a second.
  return option >= 0 && (speakerOptions < 0 || option < speakerOptions) ? option : 0;
}

float PlayerProperties::GetSuspesaoAltura() { return alturaSusp; }
int PlayerProperties::GetSomOPT() { return optSom; }
int PlayerProperties::GetAdesivoOPT() { return adesiveID; }
int PlayerProperties::GetWheelOPT() { return wheelOption; }
float PlayerProperties::GetWheelSizeOPT() { return wheelSize; }

std::span<const Operation> PlayerProperties::operations() const {
  using P = PlayerProperties;
  static const Operations table = {
      Op("SetColor", &P::SetColor),
      Op("SetPlayerName", &P::SetPlayerName, false),
      Op("SetAdesivo", &P::SetAdesivo),
      Op("SetSuspesaoAltura", &P::SetSuspesaoAltura),
      Op("SetSom", &P::SetSom),
      Op("SetWheel", &P::SetWheel),
      Op("GetColor", &P::GetColor),
      Op("GetSuspesaoAltura", &P::GetSuspesaoAltura),
      Op("GetSomOPT", &P::GetSomOPT),
      Op("GetAdesivoOPT", &P::GetAdesivoOPT),
      Op("GetWheelOPT", &P::GetWheelOPT),
      Op("GetWheelSizeOPT", &P::GetWheelSizeOPT),
  };
  return table;
}

void PlayerProperties::Fields(FieldVisitor& v) const {
  v.Field("R_Chassi", R_Chassi);
  v.Field("G_Chassi", G_Chassi);
  v.Field("B_Chassi", B_Chassi);
  v.Field("R_Rodas", R_Rodas);
  v.Field("G_Rodas", G_Rodas);
  v.Field("B_Rodas", B_Rodas);
  v.Field("R_Vidros", R_Vidros);
  v.Field("G_Vidros", G_Vidros);
  v.Field("B_Vidros", B_Vidros);
  v.Field("A_Vidros", A_Vidros);
  v.Field("alturaSusp", alturaSusp);
  v.Field("wheelOption", wheelOption);
  v.Field("wheelSize", wheelSize);
  v.Field("optSom", optSom);
  v.Field("adesiveID", adesiveID);
  v.Field("playerNameTXT", playerNameTXT);
  v.Field("thisPlayerName", thisPlayerName);
  v.Field("isMultiplayer", isMultiplayer);
  v.Field("carModel", carModel);
  v.Field("identity", identity);
}

}  // namespace pg

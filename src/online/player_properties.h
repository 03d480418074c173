#pragma once
// PlayerProperties: the customisation a spawned truck shows, as plain values, on the root of the
// truck. The appliers on the truck (paint, wheels, suspension, speaker box, decal, bed) read it
// once, 2 s after the truck becomes active.
//
// 0.2 s after each activation the setters fill it: on a local truck (isMultiplayer false) and on
// the owner's copy of a networked truck, from the garage profile of GameController; the paint only
// on the owner's networked copy (a local truck keeps the template's colours, which is why the
// offline templates paint through the garage's own material set and carry no paint applier).
// The other clients receive the values through the state stream, which the online layer adds.
#include <optional>
#include <string>

#include "platform/behaviour.h"
#include "platform/math.h"
#include "platform/multiplayer.h"

namespace pg {

class NetworkView;
class Text;

class PlayerProperties final : public Behaviour, public StateObserver {
 public:
  // The truck's network identity (taken before the first frame): whether this client owns the
  // truck, and who does. A truck without one (offline) is the player's own.
  NetworkView* identity = nullptr;

  float R_Chassi = 0, G_Chassi = 0, B_Chassi = 0;
  float R_Rodas = 0, G_Rodas = 0, B_Rodas = 0;
  float R_Vidros = 0, G_Vidros = 0, B_Vidros = 0, A_Vidros = 0;
  float alturaSusp = 0;   // local height of the chassis, -0.5 .. 0
  int wheelOption = 0;    // wheel model index
  float wheelSize = 0;    // rim scale as the garage hands it out (size times the truck's factor)
  int optSom = 0;         // speaker-box option; 0 has no box and a closed bed
  int adesiveID = 0;      // decal design
  Text* playerNameTXT = nullptr;
  std::optional<std::string> thisPlayerName;
  bool isMultiplayer = false;
  // Set in the truck template: the car model key of this truck, whose rim factor and stock rim
  // a value from another client is held to.
  std::string carModel;
  // How many speaker-box options the truck's bed holds (set by the truck's builder); -1: not known,
  // and any option from another client is taken as it comes.
  int speakerOptions = -1;

  void Start() override;
  void OnEnable() override;

  void SetColor();
  void SetAdesivo();
  void SetSuspesaoAltura();
  void SetSom();
  void SetWheel();
  Color GetColor(std::string_view partType);
  float GetSuspesaoAltura();
  int GetSomOPT();
  int GetAdesivoOPT();
  int GetWheelOPT();
  float GetWheelSizeOPT();
  // The state stream: the owner writes the 16 values, every other client reads them, in the
  // stream's own order (the sound option before the wheel model and size). A value of another
  // type stops the read of that message; the values before it are kept.
  //
  // What another client sends is held to what its garage could have given it: a value that is
  // not a finite number takes the stock value; colours are held to 0..1, the rim scale and the
  // suspension height to the garage's reach (core/stock_look.h); a speaker option the truck does
  // not have becomes option 0 (no box, the bed closed).
  void OnStateStream(StateStream& stream) override;

  std::span<const Operation> operations() const override;
  const char* ClassName() const override { return "PlayerProperties"; }
  void Fields(FieldVisitor& v) const override;

 private:
  void SetPlayerName();
  bool IsMine();
  // A received speaker option, held to the options of this truck's bed.
  int SpeakerOptionInRange(int option);
  // The setters that read the profile act on a local truck and on the owner's networked copy.
  bool FillsFromProfile() { return !isMultiplayer || IsMine(); }
};

}  // namespace pg

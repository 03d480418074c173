#pragma once
// GarageMarks: the garage's interface shows what the truck has, every frame. A locked panel's
// menu button wears a lock until its slot is unlocked; the chosen speaker box and decal buttons,
// the wheel model and the rim size are marked; an installed upgrade's button reads as installed
// (its interactable flag stays as the engine panel set it: only the look changes); the dealership
// names the truck. It reads the controller and writes only the look of the interface: the buttons'
// marks, the markers' active flags, pip colours and its own labels.
#include <string>
#include <vector>

#include "platform/behaviour.h"
#include "platform/math.h"

namespace pg {

class Button;
class Image;
class Text;

class GarageMarks final : public Behaviour {
 public:
  // A lock marker, shown while its unlock slot is locked; an upgrade's marker also goes once the
  // upgrade is installed on the selected truck ("motor", "turbo" or "nitro"; empty for a panel).
  struct Lock {
    GameObject* marker = nullptr;
    int slot = 0;
    std::string upgrade;
  };
  std::vector<Lock> locks;
  std::vector<Button*> somOptions;      // option i of the sound panel
  std::vector<Button*> adesivoOptions;  // design i of the decal panel
  Button* motorUpgrade = nullptr;
  Button* turboUpgrade = nullptr;
  Button* nitroUpgrade = nullptr;
  std::vector<Image*> wheelModels;  // pip i stands for wheel model i
  Text* wheelModelLabel = nullptr;
  std::vector<Image*> rimSteps;  // pip i stands for rim size 1 + i × rimStep
  float rimStep = 0.05f;
  Text* rimSizeLabel = nullptr;
  Text* truckName = nullptr;  // in the dealership
  Color lit{0.96f, 0.52f, 0.09f, 1};
  Color unlit{1, 1, 1, 0.22f};

  void LateUpdate() override;
  const char* ClassName() const override { return "GarageMarks"; }

  // "1,10": a rim size as the panel shows it.
  static std::string RimSizeText(float size);
};

}  // namespace pg

// The table of the garage profile's keys against the game that writes them.
#include "content/profile_keys.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/game_controller.h"
#include "platform/ui.h"
#include "support/game_fixture.h"

namespace pg {
namespace {

// A player who tries every button of every panel on all three trucks, to both ends of every
// range: each key the game writes is in the table of the profile's keys, with a value that the
// table takes, so an export of any garage can be imported again.
class EveryKeyTheGameWrites : public testing::GameTest {};

TEST_F(EveryKeyTheGameWrites, IsInTheTableWithAValueThatAnImportTakes) {
  EXPECT_EQ(ProfileKeys().size(), 65u);
  for (int slot = 0; slot < 9; ++slot) settings.SetInt("unlock0" + std::to_string(slot), 1);
  StartGame();
  rt.Advance(0.5);
  std::set<std::string> written;
  auto check = [&](const std::string& step) {
    for (const auto& e : settings.All()) {
      written.insert(e.key);
      const ProfileKey* key = FindProfileKey(e.key);
      ASSERT_NE(key, nullptr) << e.key << " after " << step;
      EXPECT_EQ(CheckProfileValue(*key, e.value), "") << e.key << " after " << step;
    }
  };
  GameController& g = gc();
  for (int truck = 0; truck < 3; ++truck) {
    for (int i = 0; i < 7; ++i) g.SelectWheel(1), check("a next wheel");
    for (int i = 0; i < 7; ++i) g.SelectWheel(-1), check("a previous wheel");
    for (int i = 0; i < 8; ++i) g.SelectWheelSize(0.05f), check("a bigger rim");
    for (int i = 0; i < 8; ++i) g.SelectWheelSize(-0.05f), check("a smaller rim");
    for (int i = 0; i < 8; ++i) g.OptSuspensao(-0.1f), check("a lower truck");
    for (int i = 0; i < 8; ++i) g.OptSuspensao(0.1f), check("a higher truck");
    for (int option = 0; option < 5; ++option) g.OptSom(option), check("a sound option");
    for (int design = 0; design < 6; ++design) g.OptAdesivos(design), check("a decal");
    for (const char* part : {"motor", "turbo", "nitro"}) g.OptMotor(part), check(part);
    g.PainelPintura();
    for (int sub : {1, 2, 3}) {
      g.OptPintura(sub);
      rt.Advance(1.0 / 60);
      for (const char* picker : {"pinturaLatariaPicker", "pinturaRodasPicker", "pinturaPCPicker"}) {
        if (GameObject* o = rt.Find(picker)) {
          for (float v : {0.0f, 1.0f}) o->GetComponent<ColorPicker>()->Pick({v, v, v, v}), check(picker);
        }
      }
      g.OptPintura(4);
    }
    g.SelectCar(1);
    rt.Advance(0.5);
    check("a truck change");
  }
  Obj("inputProfileName").GetComponent<InputField>()->text = "Concessionária16";
  g.SetMyNameAndStart();
  check("a name");
  EXPECT_EQ(written.size(), 64u) << "every key but CURRENTCAR, which the game never writes";
}

}  // namespace
}  // namespace pg

// The garage camera's moves by code and the garage truck bed's delayed moves.
#include "core/cam_control.h"

#include <gtest/gtest.h>

#include "core/set_open_cacamba.h"
#include "platform/animation.h"
#include "support/game_fixture.h"

namespace pg {
namespace {

// Sends the camera and bed codes and reads each result from the history of played states kept by
// their Animation components. Camera codes play at once, while bed codes take effect only after
// the clock has moved 0.2 s, so bed tests advance time before they look. The half second in SetUp
// lets start-up's own delayed work finish before a test counts.
class Moves : public testing::GameTest {
 protected:
  void SetUp() override {
    StartGame();
    rt.Advance(0.5);
  }
  Animation& Cam() { return *Obj("cameraMenu").GetComponent<Animation>(); }
  Animation& Bed() { return *Obj("Garagem/saveiro").GetComponent<Animation>(); }
};

TEST_F(Moves, CameraCodesPlayTheirStatesAndOtherCodesNothing) {
  const char* states[] = {"mainToSound", "soundToMain", "mainToWheel", "WheelToMain",
                          "mainToMotor", "motorToMain", "mainToDoor",  "doorToMain"};
  for (int code = 1; code <= 8; ++code) {
    CamControl::Instance->SetAnimation(code);
    EXPECT_EQ(Cam().lastPlayed(), states[code - 1]);
  }
  // Comparing history length also catches a replay of the last state, which lastPlayed could not
  // show.
  const size_t played = Cam().played().size();
  CamControl::Instance->SetAnimation(0);
  CamControl::Instance->SetAnimation(9);
  EXPECT_EQ(Cam().played().size(), played);
}

TEST_F(Moves, TheBedMovesTwoTenthsOfASecondLaterWithTheLatestCode) {
  auto& bed = *Obj("Garagem/saveiro").GetComponent<SetOpenCacamba>();
  const size_t before = Bed().played().size();
  bed.SetAnimation(1);
  bed.SetAnimation(2);
  rt.Advance(0.1);
  EXPECT_EQ(Bed().played().size(), before);
  rt.Advance(0.1);
  // Both calls scheduled a move, and each reads the code when its delay ends: code 2, "close",
  // twice.
  ASSERT_EQ(Bed().played().size(), before + 2);
  EXPECT_EQ(Bed().played()[before], "close");
  EXPECT_EQ(Bed().played()[before + 1], "close");
  bed.SetAnimation(5);
  rt.Advance(0.3);
  EXPECT_EQ(Bed().played().size(), before + 2);
}

TEST_F(Moves, ChoosingASpeakerBoxOpensTheBedAndOptionZeroClosesIt) {
  gc().OptSom(2);
  rt.Advance(0.2);
  EXPECT_EQ(Bed().lastPlayed(), "open");
  gc().OptSom(0);
  rt.Advance(0.2);
  EXPECT_EQ(Bed().lastPlayed(), "close");
  // The cover ends raised after "open" and flat after "close".
  gc().OptSom(3);
  rt.Advance(1.5);
  EXPECT_NE(Obj("Garagem/saveiro/chassi/carroceria/cacamba/tampa").transform().localRotation, Quat::Identity());
}

}  // namespace
}  // namespace pg

// The driving controls: keyboard and pad mapped to the driving input, changes merged with the
// on-screen buttons, and the on-screen buttons of the driving screen.
#include <gtest/gtest.h>

#include "frontend/sdl_audio.h"
#include "frontend/sdl_input.h"
#include "platform/ui.h"
#include "platform/vehicle.h"
#include "support/game_fixture.h"

namespace pg {
namespace {

TEST(MapDriving, KeysAndPad) {
  struct Case {
    const char* what;
    DrivingKeys keys;
    PadState pad;
    float throttle, steer;
    bool brake, nitro;
  };
  PadState pad;
  pad.connected = true;
  auto with = [&](auto f) {
    PadState p = pad;
    f(p);
    return p;
  };
  const Case cases[] = {
      {"nothing held", {}, {}, 0, 0, false, false},
      {"up and left", {.up = true, .left = true}, {}, 1, -1, false, false},
      {"down and right", {.down = true, .right = true}, {}, -1, 1, false, false},
      {"both pedals cancel", {.up = true, .down = true}, {}, 0, 0, false, false},
      {"space and shift", {.space = true, .shift = true}, {}, 0, 0, true, true},
      {"right trigger", {}, with([](PadState& p) { p.rightTrigger = 0.5f; }), 0.5f, 0, false, false},
      {"left trigger reverses", {}, with([](PadState& p) { p.leftTrigger = 1; }), -1, 0, false, false},
      {"stick in its dead zone", {}, with([](PadState& p) { p.leftX = 0.1f; }), 0, 0, false, false},
      {"stick steers", {}, with([](PadState& p) { p.leftX = -0.6f; }), 0, -0.6f, false, false},
      {"d-pad steers fully", {}, with([](PadState& p) { p.leftX = 0.3f, p.dpadRight = true; }), 0, 1, false, false},
      {"keys steer over the stick", {.left = true}, with([](PadState& p) { p.leftX = 0.8f; }), 0, -1, false, false},
      {"key and trigger add up, clamped", {.up = true}, with([](PadState& p) { p.rightTrigger = 1; }), 1, 0, false, false},
      {"B brakes, A is nitro", {}, with([](PadState& p) { p.a = p.b = true; }), 0, 0, true, true},
      {"a pad that is gone says nothing", {}, PadState{.connected = false, .leftX = 1, .rightTrigger = 1, .a = true}, 0, 0, false, false},
  };
  for (const Case& c : cases) {
    const DrivingInput in = MapDriving(c.keys, c.pad);
    EXPECT_FLOAT_EQ(in.throttle, c.throttle) << c.what;
    EXPECT_FLOAT_EQ(in.steer, c.steer) << c.what;
    EXPECT_EQ(in.brake, c.brake) << c.what;
    EXPECT_EQ(in.nitro, c.nitro) << c.what;
  }
}

TEST(ApplyChanges, OnlyWhatTheDevicesChangedIsWritten) {
  DrivingInput input;
  // An on-screen button pressed the accelerator; the keyboard has said nothing new.
  input.throttle = 1;
  DrivingInput before, now;
  ApplyChanges(before, now, input);
  EXPECT_FLOAT_EQ(input.throttle, 1);
  // The player steers with a key: only the steering changes.
  now.steer = -1;
  ApplyChanges(before, now, input);
  EXPECT_FLOAT_EQ(input.steer, -1);
  EXPECT_FLOAT_EQ(input.throttle, 1);
  // The key is let go: the steering goes back to straight.
  before = now;
  now.steer = 0;
  ApplyChanges(before, now, input);
  EXPECT_FLOAT_EQ(input.steer, 0);
}

class DrivingButtonsTest : public testing::GameTest {};

TEST_F(DrivingButtonsTest, EachButtonWritesTheDrivingInputWhileHeld) {
  StartGame();
  gc().IniciarJogo();
  rt.Advance(0.1);
  DrivingInput& in = VehiclePackage::Of(rt).input;
  struct Case {
    const char* button;
    float throttle, steer;
    bool nitro;
  };
  for (const Case& c : {Case{"BTNAcelerar", 1, 0, false}, Case{"BTNFreio", -1, 0, false}, Case{"BTNEsquerda", 0, -1, false},
                        Case{"BTNDireita", 0, 1, false}, Case{"BTNNitro", 0, 0, true}}) {
    auto* b = Obj(c.button).GetComponent<HoldButton>();
    ASSERT_NE(b, nullptr) << c.button;
    ASSERT_TRUE(Obj(c.button).activeInHierarchy()) << c.button;
    b->Down();
    EXPECT_FLOAT_EQ(in.throttle, c.throttle) << c.button;
    EXPECT_FLOAT_EQ(in.steer, c.steer) << c.button;
    EXPECT_EQ(in.nitro, c.nitro) << c.button;
    b->Up();
    EXPECT_FLOAT_EQ(in.throttle, 0) << c.button;
    EXPECT_FLOAT_EQ(in.steer, 0) << c.button;
    EXPECT_FALSE(in.nitro) << c.button;
  }
  // Letting go of one side does not undo the other, held after it.
  Obj("BTNEsquerda").GetComponent<HoldButton>()->Down();
  Obj("BTNDireita").GetComponent<HoldButton>()->Down();
  Obj("BTNEsquerda").GetComponent<HoldButton>()->Up();
  EXPECT_FLOAT_EQ(in.steer, 1);
}

TEST(SdlAudioConvert, ResamplesMonoFloatToStereoSixteenBit) {
  AudioClip clip;
  clip.rate = 22050;
  clip.samples = {0.0f, 1.0f, -1.0f, 2.0f};
  const auto out = SdlAudio::Convert(clip, 44100);
  // Twice the rate: every input sample and the midpoints between them, on two channels.
  const std::vector<int16_t> expected = {0, 0, 16384, 16384, 32767, 32767, 0, 0, -32767, -32767, 16384, 16384, 32767, 32767};
  ASSERT_EQ(out.size(), expected.size());
  for (size_t i = 0; i < out.size(); ++i) EXPECT_NEAR(out[i], expected[i], 1) << i;
  EXPECT_TRUE(SdlAudio::Convert(AudioClip{}, 44100).empty());
  // A mono device gets one sample a frame.
  const auto mono = SdlAudio::Convert(clip, 44100, 1);
  ASSERT_EQ(mono.size(), 7u);
  EXPECT_EQ(mono[2], 32767);
  EXPECT_EQ(mono[4], -32767);
}

}  // namespace
}  // namespace pg

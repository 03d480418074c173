// The menu music: played by the scene at start, faded out in steps when a drive starts.
#include "world/audio_controller.h"

#include <gtest/gtest.h>

#include "platform/audio.h"
#include "support/game_fixture.h"

namespace pg {
namespace {

class AudioControllerTest : public testing::GameTest {
 protected:
  void SetUp() override {
    StartGame();
    rt.Advance(0.1);
  }
  AudioSource& source() { return *AudioController::Instance->AudioEngine; }
  // Steps the game one frame at a time until the source stops; the time it took.
  double RunUntilStopped(double limit = 10) {
    const float start = rt.time();
    while (source().playing() && rt.time() - start < limit) rt.Frame(Runtime::kFrameTicks);
    return rt.time() - start;
  }
};

TEST_F(AudioControllerTest, TheMenuThemeLoopsFromTheStart) {
  EXPECT_TRUE(source().playing());
  EXPECT_TRUE(source().loop);
  EXPECT_EQ(source().volume(), 1.0f);
  EXPECT_EQ(source().clip, AudioController::Instance->mainMenuTheme);
}

TEST_F(AudioControllerTest, FadeFromFullVolumeTakesTwentyStepsAndStopsTwoSecondsLater) {
  AudioController::Instance->MainMenuThemeSound(false);
  EXPECT_EQ(log.Count("passou aqui"), 1);
  EXPECT_FLOAT_EQ(source().volume(), 0.95f);
  rt.Advance(1.0);
  EXPECT_NEAR(source().volume(), 0.45f, 1e-5);
  EXPECT_TRUE(source().playing());
  const double took = RunUntilStopped();
  EXPECT_NEAR(took, 1.0, 1.0 / 60 + 1e-6);  // the 21st call, 2.0 s after the first
  EXPECT_LE(source().volume(), 0.0f);
  EXPECT_FALSE(source().playing());
  rt.Advance(5);
  EXPECT_LE(source().volume(), 0.0f);
  EXPECT_EQ(log.Count("passou aqui"), 1);
}

TEST_F(AudioControllerTest, FadeAtVolumeZeroStopsAtOnce) {
  source().SetVolume(0);
  AudioController::Instance->MainMenuThemeSound(false);
  EXPECT_FALSE(source().playing());
}

TEST_F(AudioControllerTest, ASecondFadeDuringTheFirstStepsTwiceAsOften) {
  AudioController::Instance->MainMenuThemeSound(false);
  rt.Advance(0.05);
  AudioController::Instance->MainMenuThemeSound(false);
  EXPECT_LT(RunUntilStopped(), 1.2);
}

TEST_F(AudioControllerTest, PlayTrueAndEffectsAreOneShots) {
  AudioController::Instance->MainMenuThemeSound(true);
  AudioController::Instance->PlaySFXSound(2);
  AudioController::Instance->PlaySFXSound(99);
  EXPECT_EQ(source().oneShots(), (std::vector<std::string>{"MenuTheme", "Instalado"}));
  EXPECT_EQ(log.Count("efeito sonoro 99 não existe"), 1);
}

}  // namespace
}  // namespace pg

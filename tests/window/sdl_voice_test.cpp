// The voice chat's SDL devices on SDL's disk audio driver, which reads the "microphone" from a
// file of raw samples and writes what the sound card would play to another.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "frontend/sdl_audio.h"
#include "frontend/sdl_voice.h"
#include "support/tone.h"

namespace pg {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Runs a microphone and a voice output against files in a folder named after the process id, so no
// sound hardware is needed. SetUp picks the disk driver; each test then names its own input or
// output file before it opens a device. The capture test feeds a raw tone in and looks for it in
// what Read returns, while the mixing test plays a tone and looks for it in the written file.
// TearDown clears the variables, so later tests in the process don't inherit them.
class SdlVoice : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_AUDIODRIVER", "disk", 1);
    dir = fs::temp_directory_path() / ("pg-sdl-voice-" + std::to_string(::getpid()));
    fs::create_directories(dir);
  }
  void TearDown() override {
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("SDL_DISKAUDIOFILEIN");
    unsetenv("SDL_DISKAUDIOFILE");
    fs::remove_all(dir);
  }
  fs::path dir;
};

TEST_F(SdlVoice, TheMicrophoneCapturesWhileStartedOnly) {
  const std::vector<float> tone = testing::Tone(440, 3);
  // The temporary stream closes at the end of this statement, so the whole tone is on disk before
  // the device opens the file.
  std::ofstream(dir / "in.raw", std::ios::binary)
      .write(reinterpret_cast<const char*>(tone.data()), static_cast<std::streamsize>(tone.size() * sizeof(float)));
  setenv("SDL_DISKAUDIOFILEIN", (dir / "in.raw").c_str(), 1);

  SdlMicrophone mic;
  std::vector<float> buffer(960), got;
  EXPECT_EQ(mic.Read(0, buffer), 0u);  // nothing before the first start
  std::string error;
  ASSERT_TRUE(mic.Start(0, &error)) << error;
  // Read returns at once with what it has, maybe nothing, so the loop polls until 9600 samples
  // (ten buffers) or the deadline; the assertion after it tells the two apart.
  for (auto until = Clock::now() + std::chrono::seconds(20); got.size() < 9600 && Clock::now() < until;) {
    const std::size_t n = mic.Read(0, buffer);
    got.insert(got.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
    if (n == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_GE(got.size(), 9600u);
  EXPECT_GT(testing::AboveNeighbours(got, 440), 100);
  EXPECT_GT(testing::Power(got, 440), 1e3);

  mic.Stop();
  // Samples captured before Stop may still be queued; they are drained first so that the later
  // Read can only show new ones.
  while (mic.Read(0, buffer) > 0) {
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // a stopped device delivers nothing
  EXPECT_EQ(mic.Read(0, buffer), 0u);
}

TEST_F(SdlVoice, TheVoicesAreMixedIntoTheGamesSound) {
  setenv("SDL_DISKAUDIOFILE", (dir / "out.raw").c_str(), 1);
  std::string error;
  std::unique_ptr<SdlAudio> sound = SdlAudio::Open(&error);
  ASSERT_TRUE(sound) << error;
  std::unique_ptr<SdlVoiceOutput> voices = SdlVoiceOutput::Open(&error);
  ASSERT_TRUE(voices) << error;
  // One second of a tone, handed over as the voice engine does: a 20 ms block every 20 ms.
  const std::vector<float> tone = testing::Tone(440, 1);
  const auto start = Clock::now();
  for (std::size_t block = 0; block * 960 < tone.size();) {
    // Each block is timed from the common start, not from the previous block, so late wake-ups
    // don't add up.
    if (Clock::now() >= start + std::chrono::milliseconds(20 * block)) {
      voices->Write(std::span<const float>(tone).subspan(block * 960, 960));
      ++block;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // 264600 bytes are 1.5 s of 16-bit stereo at 44100 Hz, enough to hold the one-second tone plus
  // some delay.
  for (auto until = Clock::now() + std::chrono::seconds(20);
       fs::file_size(dir / "out.raw") < 44100 * 4 * 3 / 2 && Clock::now() < until;)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  voices.reset();
  sound.reset();

  std::ifstream in(dir / "out.raw", std::ios::binary);
  std::vector<std::int16_t> samples(fs::file_size(dir / "out.raw") / 2);
  in.read(reinterpret_cast<char*>(samples.data()), static_cast<std::streamsize>(samples.size() * 2));
  std::vector<float> left;
  // Samples alternate left and right, so every second one is taken.
  for (std::size_t i = 0; i + 1 < samples.size(); i += 2) left.push_back(static_cast<float>(samples[i]) / 32768.0f);
  ASSERT_GT(left.size(), 44100u);
  EXPECT_GT(testing::AboveNeighbours(left, 440, 44100), 100);
  EXPECT_GT(testing::Power(left, 440, 44100), 1e4);
}

}  // namespace
}  // namespace pg

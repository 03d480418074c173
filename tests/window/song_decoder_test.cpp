// Song files through the mixer: what the chooser lists, and a WAV decoded to a mono clip at the
// mixer's rate (SDL's dummy audio driver: no sound card needed).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "frontend/sdl_audio.h"
#include "frontend/sdl_audio_decoder.h"

namespace pg {
namespace {

TEST(IsSongFile, ListsTheFourSongFormatsInAnyCase) {
  for (const char* yes : {"a.ogg", "b.MP3", "Minha Música.wav", "x.y.FlAc"}) EXPECT_TRUE(IsSongFile(yes)) << yes;
  for (const char* no : {"notes.txt", "wav", "song.wav.part", "ogg.", ".mp3x"}) EXPECT_FALSE(IsSongFile(no)) << no;
}

// A 16-bit stereo WAV of `frames` frames at `rate` Hz: a full-scale left channel, silent right.
void WriteWav(const std::filesystem::path& p, int rate, int frames) {
  std::ofstream f(p, std::ios::binary);
  auto u32 = [&](uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
  const uint32_t data = static_cast<uint32_t>(frames) * 4;
  f.write("RIFF", 4), u32(36 + data), f.write("WAVEfmt ", 8), u32(16), u16(1), u16(2);
  u32(static_cast<uint32_t>(rate)), u32(static_cast<uint32_t>(rate) * 4), u16(4), u16(16);
  f.write("data", 4), u32(data);
  for (int i = 0; i < frames; ++i) u16(static_cast<uint16_t>(int16_t{16000})), u16(0);
}

TEST(SdlMixerDecoder, DecodesASongToAMonoClipAtTheMixersRate) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  std::string why;
  auto audio = SdlAudio::Open(&why);
  ASSERT_NE(audio, nullptr) << why;
  const auto dir = std::filesystem::temp_directory_path() / ("pg-song-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  WriteWav(dir / "Minha Música.wav", 22050, 22050);  // one second
  std::ofstream(dir / "broken.ogg") << "not a song";

  SdlMixerDecoder decoder;
  const auto clip = decoder.Decode((dir / "Minha Música.wav").string());
  ASSERT_TRUE(clip.has_value());
  EXPECT_EQ(clip->name, "Minha Música");
  EXPECT_GT(clip->rate, 0);
  EXPECT_NEAR(clip->length(), 1.0f, 0.02f);
  // Both channels mixed to one: half the left channel's level.
  EXPECT_NEAR(clip->samples[clip->samples.size() / 2], 16000.0f / 32768 / 2, 0.01f);
  EXPECT_FALSE(decoder.Decode((dir / "broken.ogg").string()).has_value());
  EXPECT_FALSE(decoder.Decode((dir / "missing.wav").string()).has_value());
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace pg

// Song files through the mixer: what the chooser lists, a WAV decoded to a mono clip at the
// mixer's rate (SDL's dummy audio driver: no sound card needed), the same decoder with no window's
// sound open (a headless run), and the files it refuses.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

#include <SDL_mixer.h>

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
  EXPECT_FALSE(decoder.usedOwnMixer()) << "the window's mixer is used";
  std::filesystem::remove_all(dir);
}

// A WAV of `frames` frames, every channel at `level` (-1 to 1): PCM of 8 or 16 bits, or 32-bit float.
void WriteLevelWav(const std::filesystem::path& p, uint16_t format, uint16_t bits, uint16_t channels, int frames,
                   double level) {
  std::ofstream f(p, std::ios::binary);
  auto u32 = [&](uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
  const uint32_t rate = 44100, block = channels * bits / 8u, data = static_cast<uint32_t>(frames) * block;
  f.write("RIFF", 4), u32(36 + data), f.write("WAVEfmt ", 8), u32(16), u16(format), u16(channels);
  u32(rate), u32(rate * block), u16(static_cast<uint16_t>(block)), u16(bits);
  f.write("data", 4), u32(data);
  for (int i = 0; i < frames * channels; ++i) {
    if (format == 3) {
      const float v = static_cast<float>(level);
      f.write(reinterpret_cast<const char*>(&v), 4);
    } else if (bits == 8) {
      f.put(static_cast<char>(static_cast<uint8_t>(std::lround(128 + level * 127))));
    } else {
      u16(static_cast<uint16_t>(static_cast<int16_t>(std::lround(level * 32767))));
    }
  }
}

// A headless run has no window's sound: the decoder opens a mixer of its own on the dummy driver,
// whatever SDL_AUDIODRIVER names, reads the formats the window reads, and closes it again so that a
// window's sound opened later gets the real device.
TEST(SdlMixerDecoder, DecodesHeadlessWithAMixerOfItsOwn) {
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  const auto dir = std::filesystem::temp_directory_path() / ("pg-song-headless-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  struct Case {
    const char* name;
    uint16_t format, bits, channels;
    double level;
  };
  SdlMixerDecoder decoder;
  for (const Case& c : {Case{"pcm8", 1, 8, 1, 0.5}, Case{"pcm16 stereo", 1, 16, 2, -0.25},
                        Case{"float", 3, 32, 1, 0.75}, Case{"float stereo", 3, 32, 2, -0.5}}) {
    SCOPED_TRACE(c.name);
    const auto path = dir / (std::string(c.name) + ".wav");
    WriteLevelWav(path, c.format, c.bits, c.channels, 4410, c.level);
    const auto clip = decoder.Decode(path.string());
    ASSERT_TRUE(clip.has_value());
    EXPECT_EQ(clip->name, c.name);
    EXPECT_EQ(clip->rate, 44100);
    EXPECT_NEAR(clip->length(), 0.1f, 0.005f);
    EXPECT_NEAR(clip->samples[clip->samples.size() / 2], c.level, 0.01);
    EXPECT_TRUE(decoder.usedOwnMixer());
    EXPECT_EQ(Mix_QuerySpec(nullptr, nullptr, nullptr), 0) << "and closed it again";
  }
  unsetenv("SDL_AUDIODRIVER");
  std::filesystem::remove_all(dir);
}

TEST(SdlMixerDecoder, RefusesWhatIsNoSongWithoutWaitingOnIt) {
  const auto dir = std::filesystem::temp_directory_path() / ("pg-song-refused-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  WriteLevelWav(dir / "good.wav", 1, 16, 1, 4410, 0.5);
  {
    std::ifstream in(dir / "good.wav", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::ofstream(dir / "cut.wav", std::ios::binary) << bytes.substr(0, 30);
  }
  std::ofstream(dir / "empty.wav");
  std::ofstream(dir / "text.mp3") << "hello world, no song in here";
  WriteLevelWav(dir / "silent.wav", 1, 16, 1, 0, 0);
  std::filesystem::create_directories(dir / "folder.ogg");
  ASSERT_EQ(::mkfifo((dir / "pipe.wav").c_str(), 0600), 0);

  SdlMixerDecoder decoder;
  ASSERT_TRUE(decoder.Decode((dir / "good.wav").string()).has_value());
  for (const char* name : {"cut.wav", "empty.wav", "text.mp3", "silent.wav", "folder.ogg", "pipe.wav", "missing.wav"})
    EXPECT_FALSE(decoder.Decode((dir / name).string()).has_value()) << name;
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace pg

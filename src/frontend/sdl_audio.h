#pragma once
// The audio device on SDL2_mixer: the game's clips (float samples made by code) become mixer
// chunks on first use; each audio source plays its clip on a channel of its own (looping or not),
// one-shots on free channels at the source's volume. The engine of the player's truck is a
// synthesised tone on a reserved channel whose pitch and loudness follow the truck's speed.
#include <atomic>
#include <map>
#include <memory>
#include <vector>

#include "platform/audio.h"

struct Mix_Chunk;

namespace pg {

class SdlAudio final : public AudioDevice {
 public:
  // Opens the mixer; null (with the reason in `error`) when there is no audio device.
  static std::unique_ptr<SdlAudio> Open(std::string* error);
  ~SdlAudio() override;

  void Play(const AudioSource& source, const AudioClip& clip, bool loop) override;
  void PlayOneShot(const AudioSource& source, const AudioClip& clip) override;
  void SetVolume(const AudioSource& source, float volume) override;
  void Stop(const AudioSource& source) override;

  // The player's truck: speed in km/h (the engine idles at 0), and whether one is being driven.
  void SetEngine(bool running, float speedKmh);

  // Mono float samples at `rate` to the mixer's 16-bit samples at `deviceRate` (linear
  // resampling), the same sample on each of `channels`.
  static std::vector<int16_t> Convert(const AudioClip& clip, int deviceRate, int channels = 2);

 private:
  SdlAudio() = default;
  Mix_Chunk* ChunkFor(const AudioClip& clip);
  static void EngineEffect(int channel, void* stream, int length, void* self);

  int rate_ = 44100;
  int channels_ = 2;
  struct Owned {
    std::vector<int16_t> samples;
    Mix_Chunk* chunk = nullptr;
  };
  std::map<const AudioClip*, Owned> chunks_;
  struct Voice {
    int channel = -1;
    Mix_Chunk* chunk = nullptr;
  };
  std::map<const AudioSource*, Voice> voices_;                  // each source's own clip
  std::map<const AudioSource*, std::vector<Voice>> oneShots_;   // and its one-shots
  std::map<const AudioSource*, float> volumes_;
  Owned silence_;  // what the engine channel plays; the effect writes the sound
  std::atomic<float> engineHz_{0}, engineGain_{0};
  double phase_ = 0;  // audio thread only
  float gainNow_ = 0;
};

}  // namespace pg

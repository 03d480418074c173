#pragma once
// The voice chat's devices in the window: the microphone through SDL2's audio capture, and the
// other players' voices mixed into the game's sound (SDL2_mixer's output, after its own mix).
//
// Both hand samples between the game loop and SDL's audio thread through a ring of their own that
// neither side waits on.
#include <SDL.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "platform/voice.h"

namespace pg {

// Mono float samples from one producer thread to one consumer thread.
class SampleRing {
 public:
  explicit SampleRing(std::size_t capacity) : buffer_(capacity + 1) {}
  // Returns how many fitted.
  std::size_t Push(const float* samples, std::size_t n);
  std::size_t Pop(float* out, std::size_t n);
  std::size_t size() const;
  // Consumer side only.
  void Drop(std::size_t n);

 private:
  std::vector<float> buffer_;
  std::atomic<std::size_t> head_{0}, tail_{0};  // the producer writes at head, the consumer reads at tail
};

class SdlMicrophone final : public VoiceCapture {
 public:
  SdlMicrophone() = default;
  ~SdlMicrophone() override;

  // Opens the default capture device at the first call (48 kHz mono, SDL converts).
  bool Start(double now, std::string* error) override;
  void Stop() override;
  std::size_t Read(double now, std::span<float> out) override;

 private:
  static void Captured(void* self, Uint8* stream, int length);
  SDL_AudioDeviceID device_ = 0;
  SampleRing ring_{kVoiceRate / 2};  // half a second
};

// Needs the mixer open (SdlAudio): the voices are added to whatever the game plays.
class SdlVoiceOutput final : public VoiceOutput {
 public:
  // Null (with the reason) when the mixer is not open in a format this can add to.
  static std::unique_ptr<SdlVoiceOutput> Open(std::string* error);
  ~SdlVoiceOutput() override;

  void Write(std::span<const float> samples) override;

 private:
  SdlVoiceOutput(int rate, int channels) : rate_(rate), channels_(channels) {}
  static void Mix(void* self, Uint8* stream, int length);

  int rate_, channels_;
  SampleRing ring_{kVoiceRate / 4};
  // Audio thread only: the resampler's place between two voice samples.
  float previous_ = 0, next_ = 0;
  double phase_ = 1;
};

}  // namespace pg

#pragma once
// A microphone that plays a sound file, looping (`--mic FILE.wav`): while capturing it yields the
// clip's samples at 48 kHz as the voice clock runs, and picks up where it stopped at the next press.
#include <vector>

#include "platform/resources.h"
#include "platform/voice.h"

namespace pg::voice {

class FileMicrophone final : public VoiceCapture {
 public:
  // The clip at any rate; it is resampled to 48 kHz once, here.
  explicit FileMicrophone(const AudioClip& clip);

  bool Start(double now, std::string* error) override;
  void Stop() override { running_ = false; }
  std::size_t Read(double now, std::span<float> out) override;

  // Linear resampling of mono samples to 48 kHz.
  static std::vector<float> To48k(const AudioClip& clip);

 private:
  std::vector<float> samples_;
  std::size_t position_ = 0;      // in the clip
  bool running_ = false;
  double startedAt_ = 0;
  std::int64_t delivered_ = 0;    // samples handed out since the start
};

}  // namespace pg::voice

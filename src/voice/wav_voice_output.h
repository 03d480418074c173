#pragma once
// The voice output as a WAV file (`--voice-out FILE.wav`): what the player would hear of the other
// players, 16-bit mono at 48 kHz, silence included, so sample n is heard n / 48000 s after the
// output started. The moments where a talk's first frame arrived are cue points with labels
// ("Ana #0"), which sound editors show as markers.
//
// The header's sizes are written when the file is closed; until then they say "to the end of
// the file", which readers of streamed WAV files accept.
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/voice.h"

namespace pg::voice {

class WavVoiceOutput final : public VoiceOutput {
 public:
  // Null (with the reason) when the file cannot be created.
  static std::unique_ptr<WavVoiceOutput> Create(const std::string& path, std::string* error);
  ~WavVoiceOutput() override;

  void Write(std::span<const float> samples) override;
  void Mark(std::int64_t position, std::string_view label) override;

 private:
  explicit WavVoiceOutput(std::ofstream file) : file_(std::move(file)) {}
  void Finish();

  std::ofstream file_;
  std::uint64_t samples_ = 0;
  std::vector<std::pair<std::int64_t, std::string>> marks_;
  std::vector<char> buffer_;
};

}  // namespace pg::voice

/*
 * Plays a clip as if it were a live microphone. The constructor resamples it once, and Read then
 * hands out as many samples as the time since Start calls for, wrapping round at the clip's end.
 */
#include "voice/file_microphone.h"

#include <algorithm>
#include <cmath>

namespace pg::voice {

std::vector<float> FileMicrophone::To48k(const AudioClip& clip) {
  std::vector<float> out;
  if (clip.samples.empty() || clip.rate <= 0) return out;
  if (clip.rate == kVoiceRate) return clip.samples;
  const double step = static_cast<double>(clip.rate) / kVoiceRate;
  // Counts the output points that fall within the clip: 3 samples at 24 kHz give step 0.5 and
  // floor(2 / 0.5) + 1 = 5 points, the last exactly on the final sample.
  const auto n = static_cast<std::size_t>(std::floor(static_cast<double>(clip.samples.size() - 1) / step)) + 1;
  out.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double at = static_cast<double>(i) * step;
    const auto k = static_cast<std::size_t>(at);
    const float f = static_cast<float>(at - static_cast<double>(k));
    const float a = clip.samples[k], b = clip.samples[std::min(k + 1, clip.samples.size() - 1)];
    out[i] = a + (b - a) * f;
  }
  return out;
}

FileMicrophone::FileMicrophone(const AudioClip& clip) : samples_(To48k(clip)) {}

bool FileMicrophone::Start(double now, std::string* error) {
  if (samples_.empty()) {
    if (error) *error = "the microphone's sound file has no samples";
    return false;
  }
  running_ = true;
  startedAt_ = now;
  delivered_ = 0;
  return true;
}

std::size_t FileMicrophone::Read(double now, std::span<float> out) {
  if (!running_) return 0;
  // Counting from the start, not from the previous call, keeps fractions of a sample from adding
  // up to drift. The 1e-6 stops a product just under a whole number from losing a sample. After 10
  // ms 480 are due; what `out` cannot hold stays due.
  const auto due = static_cast<std::int64_t>(std::floor((now - startedAt_) * kVoiceRate + 1e-6));
  const auto n = static_cast<std::size_t>(std::clamp<std::int64_t>(due - delivered_, 0, static_cast<std::int64_t>(out.size())));
  for (std::size_t i = 0; i < n; ++i) {
    out[i] = samples_[position_];
    if (++position_ == samples_.size()) position_ = 0;
  }
  delivered_ += static_cast<std::int64_t>(n);
  return n;
}

}  // namespace pg::voice

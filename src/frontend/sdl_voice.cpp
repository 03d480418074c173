/*
 * Carries voice samples between the game and SDL's audio callbacks through SampleRing, a queue for
 * one writer and one reader that does not block. The microphone's callback pushes what it captures
 * and Read pops it; in the other direction Write pushes, and the mixer's post-mix hook pops,
 * resamples to the device rate and adds the voices to the finished mix. The mixer must be open
 * before SdlVoiceOutput::Open, which takes the rate and channel count from it.
 */
#include "frontend/sdl_voice.h"

#include <SDL_mixer.h>

#include <algorithm>
#include <cmath>

namespace pg {

// ---- SampleRing --------------------------------------------------------------------------------

std::size_t SampleRing::Push(const float* samples, std::size_t n) {
  const std::size_t cap = buffer_.size();
  std::size_t head = head_.load(std::memory_order_relaxed);
  const std::size_t tail = tail_.load(std::memory_order_acquire);
  // One slot stays empty so that head == tail can only mean an empty ring: with 8 slots, head 6
  // and tail 2, four are filled and room is 3. Samples beyond the room are dropped.
  const std::size_t room = (tail + cap - head - 1) % cap;
  n = std::min(n, room);
  for (std::size_t i = 0; i < n; ++i) {
    buffer_[head] = samples[i];
    head = head + 1 == cap ? 0 : head + 1;
  }
  // Published only after the samples are written, so a reader that sees the new head also sees
  // them.
  head_.store(head, std::memory_order_release);
  return n;
}

std::size_t SampleRing::Pop(float* out, std::size_t n) {
  const std::size_t cap = buffer_.size();
  std::size_t tail = tail_.load(std::memory_order_relaxed);
  const std::size_t head = head_.load(std::memory_order_acquire);
  n = std::min(n, (head + cap - tail) % cap);
  for (std::size_t i = 0; i < n; ++i) {
    out[i] = buffer_[tail];
    tail = tail + 1 == cap ? 0 : tail + 1;
  }
  tail_.store(tail, std::memory_order_release);
  return n;
}

std::size_t SampleRing::size() const {
  const std::size_t cap = buffer_.size();
  return (head_.load(std::memory_order_acquire) + cap - tail_.load(std::memory_order_acquire)) % cap;
}

// Moves the reader's index, so it belongs on the side that calls Pop.
void SampleRing::Drop(std::size_t n) {
  const std::size_t cap = buffer_.size();
  n = std::min(n, size());
  tail_.store((tail_.load(std::memory_order_relaxed) + n) % cap, std::memory_order_release);
}

// ---- SdlMicrophone -----------------------------------------------------------------------------

SdlMicrophone::~SdlMicrophone() {
  if (!device_) return;
  // Closing ends the callback before the ring it writes to is destroyed.
  SDL_CloseAudioDevice(device_);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool SdlMicrophone::Start(double, std::string* error) {
  if (!device_) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      if (error) *error = SDL_GetError();
      return false;
    }
    SDL_AudioSpec want{}, have{};
    want.freq = kVoiceRate;
    want.format = AUDIO_F32SYS;
    want.channels = 1;
    want.samples = kVoiceFrameSamples / 2;
    want.callback = &SdlMicrophone::Captured;
    want.userdata = this;
    // No changes allowed: SDL converts whatever the device gives to 48 kHz mono floats.
    device_ = SDL_OpenAudioDevice(nullptr, 1, &want, &have, 0);
    if (!device_) {
      if (error) *error = SDL_GetError();
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
      return false;
    }
  }
  // The device is paused: nothing old is left to be read after the last press.
  ring_.Drop(ring_.size());
  SDL_PauseAudioDevice(device_, 0);
  return true;
}

// The device stays open, so the next Start only resumes it, and samples already captured can still
// be read.
void SdlMicrophone::Stop() {
  if (device_) SDL_PauseAudioDevice(device_, 1);
}

std::size_t SdlMicrophone::Read(double, std::span<float> out) { return ring_.Pop(out.data(), out.size()); }

void SdlMicrophone::Captured(void* self, Uint8* stream, int length) {
  auto* mic = static_cast<SdlMicrophone*>(self);
  mic->ring_.Push(reinterpret_cast<const float*>(stream), static_cast<std::size_t>(length) / sizeof(float));
}

// ---- SdlVoiceOutput ----------------------------------------------------------------------------

std::unique_ptr<SdlVoiceOutput> SdlVoiceOutput::Open(std::string* error) {
  int rate = 0, channels = 0;
  Uint16 format = 0;
  if (Mix_QuerySpec(&rate, &format, &channels) == 0 || rate <= 0 || channels <= 0) {
    if (error) *error = "the mixer is not open";
    return nullptr;
  }
  if (format != AUDIO_S16SYS) {
    if (error) *error = "the mixer's sample format is not 16-bit";
    return nullptr;
  }
  std::unique_ptr<SdlVoiceOutput> out(new SdlVoiceOutput(rate, channels));
  // The mixer keeps this raw pointer, which is why the destructor clears the hook.
  Mix_SetPostMix(&SdlVoiceOutput::Mix, out.get());
  return out;
}

SdlVoiceOutput::~SdlVoiceOutput() { Mix_SetPostMix(nullptr, nullptr); }

void SdlVoiceOutput::Write(std::span<const float> samples) { ring_.Push(samples.data(), samples.size()); }

void SdlVoiceOutput::Mix(void* self, Uint8* stream, int length) {
  auto* o = static_cast<SdlVoiceOutput*>(self);
  // Should the game run ahead of the sound card, the voices keep at most 100 ms of lead.
  constexpr std::size_t kMaxLead = kVoiceRate / 10;
  // Trims the oldest samples down to half the limit, so that it need not trim again at once: 5000
  // queued become 2400.
  if (o->ring_.size() > kMaxLead) o->ring_.Drop(o->ring_.size() - kMaxLead / 2);
  auto* out = reinterpret_cast<Sint16*>(stream);
  const int frames = length / static_cast<int>(sizeof(Sint16)) / o->channels_;
  const double step = static_cast<double>(kVoiceRate) / o->rate_;
  for (int i = 0; i < frames; ++i) {
    o->phase_ += step;
    // At 44100 Hz the step is about 1.088, so a frame takes one sample and now and then two; an
    // empty ring yields silence.
    while (o->phase_ >= 1) {
      o->previous_ = o->next_;
      float s = 0;
      o->next_ = o->ring_.Pop(&s, 1) ? s : 0.0f;
      o->phase_ -= 1;
    }
    const float v = o->previous_ + (o->next_ - o->previous_) * static_cast<float>(o->phase_);
    const int add = static_cast<int>(std::lround(v * 32767.0f));
    for (int c = 0; c < o->channels_; ++c) {
      Sint16& dst = out[static_cast<std::ptrdiff_t>(i) * o->channels_ + c];
      // Loud voices over loud sound stop at the limit instead of wrapping: 30000 + 10000 becomes
      // 32767.
      dst = static_cast<Sint16>(std::clamp(dst + add, -32768, 32767));
    }
  }
}

}  // namespace pg

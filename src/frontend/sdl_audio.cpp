/*
 * Plays the game's clips through SDL_mixer and synthesises an engine tone beside them. Open sets
 * up the mixer, reads back the format it really got and starts the engine channel; from then on
 * clips are converted to that format and cached by address. Play and PlayOneShot note which
 * channel and chunk a source got, and later calls check that pair before touching the channel,
 * since the mixer gives finished channels to other sounds. SetEngine passes pitch and loudness
 * through atomics to EngineEffect, which runs on the audio thread.
 */
#include "frontend/sdl_audio.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace pg {

namespace {
constexpr int kChannels = 32;
constexpr int kEngineChannel = 0;  // reserved

// A recorded channel may have finished and been given to another sound, so the number alone proves
// nothing; the chunk must match as well.
bool Owns(int channel, Mix_Chunk* chunk) {
  return channel >= 0 && Mix_Playing(channel) && Mix_GetChunk(channel) == chunk;
}
int MixVolume(float v) { return static_cast<int>(std::lround(std::clamp(v, 0.0f, 1.0f) * MIX_MAX_VOLUME)); }
}  // namespace

// Each failure undoes the steps before it, so a null result leaves no audio subsystem started by
// this call.
std::unique_ptr<SdlAudio> SdlAudio::Open(std::string* error) {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    if (error) *error = SDL_GetError();
    return nullptr;
  }
  if (Mix_OpenAudio(44100, AUDIO_S16SYS, 2, 1024) != 0) {
    if (error) *error = Mix_GetError();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return nullptr;
  }
  std::unique_ptr<SdlAudio> a(new SdlAudio());
  int frequency = 0, channels = 0;
  Uint16 format = 0;
  Mix_QuerySpec(&frequency, &format, &channels);
  a->rate_ = frequency > 0 ? frequency : 44100;
  // The mixer may open the device with another channel count than asked (its format stays).
  a->channels_ = channels > 0 ? channels : 2;
  Mix_AllocateChannels(kChannels);
  // Keeps channel 0 out of the search that Mix_PlayChannel(-1) makes, so no clip can land on the
  // engine's channel.
  Mix_ReserveChannels(1);
  // The engine channel loops a second of silence; its effect replaces it with the engine.
  a->silence_.samples.assign(static_cast<size_t>(a->rate_) * static_cast<size_t>(a->channels_), 0);
  // The chunk points into the vector without copying it, so the samples must stay in place until
  // the chunk is freed.
  a->silence_.chunk = Mix_QuickLoad_RAW(reinterpret_cast<Uint8*>(a->silence_.samples.data()),
                                        static_cast<Uint32>(a->silence_.samples.size() * sizeof(int16_t)));
  Mix_RegisterEffect(kEngineChannel, &SdlAudio::EngineEffect, nullptr, a.get());
  Mix_PlayChannel(kEngineChannel, a->silence_.chunk, -1);
  return a;
}

SdlAudio::~SdlAudio() {
  // Channels are halted first because the audio thread may still be reading the chunks freed below
  // and calling the effect with this object.
  Mix_HaltChannel(-1);
  Mix_UnregisterAllEffects(kEngineChannel);
  for (auto& [clip, owned] : chunks_) Mix_FreeChunk(owned.chunk);
  if (silence_.chunk) Mix_FreeChunk(silence_.chunk);
  Mix_CloseAudio();
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  // The last one out frees SDL's own globals too.
  if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
}

std::vector<int16_t> SdlAudio::Convert(const AudioClip& clip, int deviceRate, int channels) {
  std::vector<int16_t> out;
  if (clip.samples.empty() || clip.rate <= 0 || deviceRate <= 0 || channels <= 0) return out;
  const auto ch = static_cast<size_t>(channels);
  const double step = static_cast<double>(clip.rate) / deviceRate;
  // The last frame lies on or before the last sample: 5 samples at 22050 Hz for a 44100 Hz device
  // give step 0.5 and floor(4 / 0.5) + 1 = 9 frames.
  const auto frames = static_cast<size_t>(std::floor(static_cast<double>(clip.samples.size() - 1) / step)) + 1;
  out.resize(frames * ch);
  for (size_t i = 0; i < frames; ++i) {
    const double at = static_cast<double>(i) * step;
    const auto k = static_cast<size_t>(at);
    const float f = static_cast<float>(at - static_cast<double>(k));
    // The last sample has no right neighbour, so it is paired with itself.
    const float a = clip.samples[k], b = clip.samples[std::min(k + 1, clip.samples.size() - 1)];
    const float v = std::clamp(a + (b - a) * f, -1.0f, 1.0f);
    const auto s = static_cast<int16_t>(std::lround(v * 32767.0f));
    std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(i * ch), ch, s);
  }
  return out;
}

Mix_Chunk* SdlAudio::ChunkFor(const AudioClip& clip) {
  auto it = chunks_.find(&clip);
  if (it != chunks_.end()) return it->second.chunk;
  Owned o;
  o.samples = Convert(clip, rate_, channels_);
  if (o.samples.empty()) return nullptr;
  o.chunk = Mix_QuickLoad_RAW(reinterpret_cast<Uint8*>(o.samples.data()),
                              static_cast<Uint32>(o.samples.size() * sizeof(int16_t)));
  auto& slot = chunks_[&clip];
  slot = std::move(o);
  // The vector's storage does not move with the map node, so the chunk's pointer stays good.
  return slot.chunk;
}

void SdlAudio::Play(const AudioSource& source, const AudioClip& clip, bool loop) {
  // Also ends the source's one-shots, not just its earlier clip.
  Stop(source);
  Mix_Chunk* chunk = ChunkFor(clip);
  if (!chunk) return;
  const int ch = Mix_PlayChannel(-1, chunk, loop ? -1 : 0);
  if (ch < 0) return;
  Mix_Volume(ch, MixVolume(source.volume()));
  voices_[&source] = {ch, chunk};
}

void SdlAudio::PlayOneShot(const AudioSource& source, const AudioClip& clip) {
  Mix_Chunk* chunk = ChunkFor(clip);
  if (!chunk) return;
  const int ch = Mix_PlayChannel(-1, chunk, 0);
  if (ch < 0) return;
  Mix_Volume(ch, MixVolume(source.volume()));
  auto& list = oneShots_[&source];
  // Finished one-shots are forgotten here, or the list would grow with every shot.
  std::erase_if(list, [](const Voice& v) { return !Owns(v.channel, v.chunk); });
  list.push_back({ch, chunk});
}

void SdlAudio::SetVolume(const AudioSource& source, float volume) {
  if (auto it = voices_.find(&source); it != voices_.end() && Owns(it->second.channel, it->second.chunk))
    Mix_Volume(it->second.channel, MixVolume(volume));
  for (const Voice& v : oneShots_[&source])
    if (Owns(v.channel, v.chunk)) Mix_Volume(v.channel, MixVolume(volume));
}

void SdlAudio::Stop(const AudioSource& source) {
  if (auto it = voices_.find(&source); it != voices_.end()) {
    if (Owns(it->second.channel, it->second.chunk)) Mix_HaltChannel(it->second.channel);
    voices_.erase(it);
  }
  if (auto it = oneShots_.find(&source); it != oneShots_.end()) {
    for (const Voice& v : it->second)
      if (Owns(v.channel, v.chunk)) Mix_HaltChannel(v.channel);
    oneShots_.erase(it);
  }
}

void SdlAudio::SetEngine(bool running, float speedKmh) {
  const float speed = std::clamp(std::fabs(speedKmh), 0.0f, 240.0f);
  // Four gears: the pitch climbs within each and drops at the change.
  const float gearSpan = 60;
  // At 90 km/h this is 0.5 in gear 1, so the pitch is 38 + 13 + 6 = 57 Hz; just under 60 km/h it
  // nears 64 Hz and at 60 it falls to 44.
  const float inGear = std::fmod(speed, gearSpan) / gearSpan;
  const float gear = std::floor(speed / gearSpan);
  engineHz_.store(running ? 38.0f + 26.0f * inGear + 6.0f * gear : 0.0f);
  engineGain_.store(running ? 0.16f + 0.10f * std::min(speed / 120.0f, 1.0f) : 0.0f);
}

void SdlAudio::EngineEffect(int, void* stream, int length, void* self) {
  auto* a = static_cast<SdlAudio*>(self);
  auto* out = static_cast<int16_t*>(stream);
  const int ch = a->channels_;
  // The length counts bytes, two to a sample: 4096 bytes in stereo are 1024 frames.
  const int frames = length / (2 * ch);
  const double hz = a->engineHz_.load();
  const float target = a->engineGain_.load();
  for (int i = 0; i < frames; ++i) {
    a->gainNow_ += (target - a->gainNow_) * 0.002f;  // no clicks when the engine starts or stops
    // The phase is kept between calls so that the wave joins up across buffers.
    a->phase_ += hz / a->rate_;
    if (a->phase_ >= 1) a->phase_ -= 1;
    const double p = a->phase_;
    // A rough firing pulse: a few harmonics of the firing rate.
    const double v = std::sin(2 * std::numbers::pi * p) * 0.6 + std::sin(4 * std::numbers::pi * p) * 0.3 +
                     std::sin(6 * std::numbers::pi * p + 0.5) * 0.2 + (p < 0.1 ? 0.4 : 0.0);
    const auto s = static_cast<int16_t>(std::clamp(v * a->gainNow_, -1.0, 1.0) * 32767.0);
    std::fill_n(out + static_cast<std::ptrdiff_t>(i) * ch, ch, s);
  }
}

}  // namespace pg

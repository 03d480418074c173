#include "frontend/sdl_audio_decoder.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace pg {

std::optional<AudioClip> SdlMixerDecoder::Decode(const std::string& path) {
  int rate = 0, channels = 0;
  Uint16 format = 0;
  if (!Mix_QuerySpec(&rate, &format, &channels) || format != AUDIO_S16SYS || channels <= 0) return std::nullopt;
  // The file is opened and closed here: SDL_mixer 2.6 does not free the stream it was handed when
  // the file is in no format it knows.
  SDL_RWops* file = SDL_RWFromFile(path.c_str(), "rb");
  if (!file) return std::nullopt;
  Mix_Chunk* chunk = Mix_LoadWAV_RW(file, 0);
  SDL_RWclose(file);
  if (!chunk) return std::nullopt;
  AudioClip clip;
  clip.name = std::filesystem::path(path).stem().string();
  clip.rate = rate;
  const auto* s = reinterpret_cast<const int16_t*>(chunk->abuf);
  const size_t frames = chunk->alen / (sizeof(int16_t) * static_cast<size_t>(channels));
  clip.samples.resize(frames);
  for (size_t i = 0; i < frames; ++i) {
    float sum = 0;
    for (int c = 0; c < channels; ++c) sum += s[i * static_cast<size_t>(channels) + static_cast<size_t>(c)];
    clip.samples[i] = sum / (32768.0f * static_cast<float>(channels));
  }
  Mix_FreeChunk(chunk);
  if (clip.samples.empty()) return std::nullopt;
  return clip;
}

bool IsSongFile(const std::string& fileName) {
  std::string ext = std::filesystem::path(fileName).extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext == ".ogg" || ext == ".mp3" || ext == ".wav" || ext == ".flac";
}

}  // namespace pg

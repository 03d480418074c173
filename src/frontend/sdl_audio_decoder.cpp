#include "frontend/sdl_audio_decoder.h"

#include <SDL.h>
#include <SDL_mixer.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>

namespace pg {

namespace {

// The song file as an SDL stream, when it is a regular file of at most `limit` bytes; null for
// anything else. O_NONBLOCK keeps a FIFO or a device from blocking the game before fstat refuses it.
SDL_RWops* OpenRegularFile(const std::string& path, size_t limit) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return nullptr;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 || static_cast<uint64_t>(st.st_size) > limit) {
    ::close(fd);
    return nullptr;
  }
  FILE* file = ::fdopen(fd, "rb");
  if (!file) {
    ::close(fd);
    return nullptr;
  }
  SDL_RWops* rw = SDL_RWFromFP(file, SDL_TRUE);  // closing the stream closes the file
  if (!rw) std::fclose(file);
  return rw;
}

// A mixer of the decoder's own, on SDL's dummy driver whatever SDL_AUDIODRIVER says (it only
// decodes), for the length of one decode: the window's sound, opened later, gets the real device.
// The hint is read when the subsystem starts and given back to the environment's right after.
class OwnMixer {
 public:
  OwnMixer() {
    SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, "dummy", SDL_HINT_OVERRIDE);
    const bool started = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    SDL_ResetHint(SDL_HINT_AUDIODRIVER);
    if (!started) return;
    // The format the window's sound opens with (SdlAudio), so a song decodes the same in both; a
    // short buffer, because closing waits for the dummy device's thread to wake from one.
    if (Mix_OpenAudio(44100, AUDIO_S16SYS, 2, 256) != 0) {
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
      return;
    }
    open_ = true;
  }
  ~OwnMixer() {
    if (!open_) return;
    Mix_CloseAudio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    // The last one out frees SDL's own globals too.
    if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
  }
  OwnMixer(const OwnMixer&) = delete;
  OwnMixer& operator=(const OwnMixer&) = delete;
  bool open() const { return open_; }

 private:
  bool open_ = false;
};

}  // namespace

std::optional<AudioClip> SdlMixerDecoder::Decode(const std::string& path) {
  int rate = 0, channels = 0;
  Uint16 format = 0;
  std::optional<OwnMixer> own;
  bool open = Mix_QuerySpec(&rate, &format, &channels) != 0;
  ownMixer_ = !open;
  if (!open) open = own.emplace().open() && Mix_QuerySpec(&rate, &format, &channels) != 0;
  if (!open || format != AUDIO_S16SYS || channels <= 0) return std::nullopt;
  // The stream is closed here: SDL_mixer 2.6 does not free the stream it was handed when the file
  // is in no format it knows.
  SDL_RWops* file = OpenRegularFile(path, kMaxFileBytes);
  if (!file) return std::nullopt;
  Mix_Chunk* chunk = Mix_LoadWAV_RW(file, 0);
  SDL_RWclose(file);
  if (!chunk) return std::nullopt;
  const auto* s = reinterpret_cast<const int16_t*>(chunk->abuf);
  const size_t frames = chunk->alen / (sizeof(int16_t) * static_cast<size_t>(channels));
  if (frames == 0 || frames > kMaxSamples) {
    Mix_FreeChunk(chunk);
    return std::nullopt;
  }
  AudioClip clip;
  clip.name = std::filesystem::path(path).stem().string();
  clip.rate = rate;
  clip.samples.resize(frames);
  for (size_t i = 0; i < frames; ++i) {
    float sum = 0;
    for (int c = 0; c < channels; ++c) sum += s[i * static_cast<size_t>(channels) + static_cast<size_t>(c)];
    clip.samples[i] = sum / (32768.0f * static_cast<float>(channels));
  }
  Mix_FreeChunk(chunk);
  return clip;
}

bool IsSongFile(const std::string& fileName) {
  std::string ext = std::filesystem::path(fileName).extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext == ".ogg" || ext == ".mp3" || ext == ".wav" || ext == ".flac";
}

}  // namespace pg

#pragma once
// Song files through SDL2_mixer: ogg, mp3, wav (PCM of 8 to 32 bits, float, ADPCM, A-law, µ-law)
// and flac, whatever the mixer's decoders read, become the game's mono float clips at the mixer's
// rate. It is the one song decoder of every run, so a file that plays in the window loads the same
// headless: it uses the mixer the window's sound opened, and when there is none (a headless run, a
// window without a sound card, a --mic file read before the window opens) it opens one itself for
// the length of the decode, on SDL's dummy audio driver, which needs no sound card and plays
// nothing.
//
// Only regular files are read (a pipe or a device is refused without waiting on it), at most
// kMaxFileBytes of them, and a song longer than kMaxSamples gives no clip.
#include <cstddef>

#include "platform/audio_decoder.h"

namespace pg {

class SdlMixerDecoder final : public AudioDecoder {
 public:
  static constexpr size_t kMaxFileBytes = size_t{256} << 20;  // 256 MiB
  // Mono samples of a clip: 256 MiB of floats, about 25 minutes at 44.1 kHz.
  static constexpr size_t kMaxSamples = size_t{1} << 26;

  std::optional<AudioClip> Decode(const std::string& path) override;

  // Whether the last Decode opened a mixer of its own (on the dummy driver).
  bool usedOwnMixer() const { return ownMixer_; }

 private:
  bool ownMixer_ = false;
};

// Whether a file name ends in one of the extensions the song chooser lists (any letter case).
bool IsSongFile(const std::string& fileName);

}  // namespace pg

#pragma once
// Song files through SDL2_mixer: ogg, mp3, wav and flac (whatever the mixer's built-in decoders
// read) become the game's mono float clips at the mixer's rate. Needs the mixer open (SdlAudio).
#include "platform/audio_decoder.h"

namespace pg {

class SdlMixerDecoder final : public AudioDecoder {
 public:
  std::optional<AudioClip> Decode(const std::string& path) override;
};

// Whether a file name ends in one of the extensions the song chooser lists (any letter case).
bool IsSongFile(const std::string& fileName);

}  // namespace pg

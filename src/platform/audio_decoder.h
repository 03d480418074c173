#pragma once
// The audio decoder: turns a music file the player chose into a clip. The app provides one back
// end for every run, SDL2_mixer's (ogg, mp3, wav, flac), headless as in the window.
//
// Decode opens only the path it is given, read only, and runs nothing. It returns no clip for a
// file that is missing, unreadable, not a regular file, too big, or not audio it can read.
#include <optional>
#include <string>

#include "platform/resources.h"

namespace pg {

class AudioDecoder {
 public:
  virtual ~AudioDecoder() = default;
  virtual std::optional<AudioClip> Decode(const std::string& path) = 0;
};

}  // namespace pg

#pragma once
// The audio decoder: turns a music file the player chose into a clip. The app provides one back
// end (our own WAV reader headless; SDL2_mixer in the window for ogg, mp3 and flac).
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

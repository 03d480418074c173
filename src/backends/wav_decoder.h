#pragma once
// WAV files as music clips: RIFF/WAVE with PCM 8-bit (unsigned) or 16-bit (signed little-endian),
// or IEEE float 32-bit, 1 to 8 channels (mixed down to mono), at 8 kHz to 192 kHz. Also the
// WAVE_FORMAT_EXTENSIBLE header with a PCM or float sub-format.
//
// Every read is checked against the bytes there are; a file that lies about its sizes, is longer
// than kMaxFileBytes, or would decode to more than kMaxSamples gives no clip.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/audio_decoder.h"

namespace pg {

class WavDecoder final : public AudioDecoder {
 public:
  static constexpr size_t kMaxFileBytes = size_t{128} << 20;  // 128 MiB
  // Mono samples of the clip: 128 MiB of floats, about 12 minutes at 44.1 kHz.
  static constexpr size_t kMaxSamples = size_t{1} << 25;

  std::optional<AudioClip> Decode(const std::string& path) override;

  // The file's bytes to a clip named `name` (what Decode does after reading the file).
  static std::optional<AudioClip> DecodeBytes(std::span<const uint8_t> bytes, std::string name);
};

}  // namespace pg

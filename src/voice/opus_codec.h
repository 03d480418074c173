#pragma once
// Opus for the voice chat: mono 48 kHz, 20 ms frames, tuned for speech (the VoIP application, about
// 24 kbit/s, in-band redundancy for lost frames, silence not sent).
#include <cstdint>
#include <span>
#include <vector>

struct OpusEncoder;
struct OpusDecoder;

namespace pg::voice {

struct EncoderSettings {
  int bitrate = 24000;        // bits a second
  int expectedLossPercent = 10;  // how much redundancy the encoder puts in for the frame before
  int complexity = 5;         // 0..10: encoder effort (a phone's CPU)
};

class Encoder {
 public:
  explicit Encoder(EncoderSettings settings = {});
  ~Encoder();
  Encoder(const Encoder&) = delete;
  Encoder& operator=(const Encoder&) = delete;

  // Encodes one frame of 960 samples. Returns the packet; 1 or 2 bytes mean silence that needs
  // no sending (discontinuous transmission). Empty on an encoder error.
  std::span<const std::uint8_t> Encode(std::span<const float> frame);
  // Forgets the sound before (a new talk).
  void Reset();

  // A packet of this many bytes or fewer carries no sound worth sending.
  static constexpr std::size_t kSilentPacketBytes = 2;

 private:
  OpusEncoder* enc_ = nullptr;
  std::vector<std::uint8_t> packet_;
};

class Decoder {
 public:
  Decoder();
  ~Decoder();
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  // Each writes one frame of 960 samples into `out` and returns false on a decoder error (the
  // frame is then silence).
  bool Decode(std::span<const std::uint8_t> packet, std::span<float> out);
  // The frame before `next` rebuilt from the redundancy `next` carries (concealment when it has none).
  bool DecodeRedundancy(std::span<const std::uint8_t> next, std::span<float> out);
  // A frame made up from the sound before (packet loss concealment).
  bool Conceal(std::span<float> out);
  void Reset();

 private:
  bool Run(const std::uint8_t* data, std::size_t size, bool fec, std::span<float> out);
  OpusDecoder* dec_ = nullptr;
};

}  // namespace pg::voice

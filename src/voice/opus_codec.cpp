/*
 * Wraps one Opus encoder and one decoder for mono voice in frames of kVoiceFrameSamples. Both
 * carry state from frame to frame, so frames must go through in playing order, with each lost one
 * filled by DecodeRedundancy or Conceal in its turn. Decoding of all three kinds ends in Run.
 */
#include "voice/opus_codec.h"

#include <opus/opus.h>

#include <algorithm>
#include <stdexcept>

#include "platform/voice.h"

namespace pg::voice {

namespace {
// Opus's own cap for one packet.
constexpr int kMaxPacket = 1275;
}  // namespace

Encoder::Encoder(EncoderSettings settings) {
  int error = 0;
  enc_ = opus_encoder_create(kVoiceRate, 1, OPUS_APPLICATION_VOIP, &error);
  if (!enc_ || error != OPUS_OK) throw std::runtime_error(std::string("opus encoder: ") + opus_strerror(error));
  opus_encoder_ctl(enc_, OPUS_SET_BITRATE(settings.bitrate));
  opus_encoder_ctl(enc_, OPUS_SET_INBAND_FEC(1));
  // The redundancy is only written when the encoder expects loss.
  opus_encoder_ctl(enc_, OPUS_SET_PACKET_LOSS_PERC(settings.expectedLossPercent));
  opus_encoder_ctl(enc_, OPUS_SET_DTX(1));
  opus_encoder_ctl(enc_, OPUS_SET_COMPLEXITY(settings.complexity));
  opus_encoder_ctl(enc_, OPUS_SET_SIGNAL(OPUS_SIGNAL_VOICE));
  packet_.resize(kMaxPacket);
}

Encoder::~Encoder() { opus_encoder_destroy(enc_); }

// The result points into packet_, so it holds only until the next Encode. An empty span means a
// frame of the wrong size or an encoder error.
std::span<const std::uint8_t> Encoder::Encode(std::span<const float> frame) {
  if (frame.size() != static_cast<std::size_t>(kVoiceFrameSamples)) return {};
  const opus_int32 n = opus_encode_float(enc_, frame.data(), kVoiceFrameSamples, packet_.data(), kMaxPacket);
  if (n < 0) return {};
  return {packet_.data(), static_cast<std::size_t>(n)};
}

void Encoder::Reset() { opus_encoder_ctl(enc_, OPUS_RESET_STATE); }

Decoder::Decoder() {
  int error = 0;
  dec_ = opus_decoder_create(kVoiceRate, 1, &error);
  if (!dec_ || error != OPUS_OK) throw std::runtime_error(std::string("opus decoder: ") + opus_strerror(error));
}

Decoder::~Decoder() { opus_decoder_destroy(dec_); }

// When `out` has room for a frame, it is filled either way: with sound, or with silence and a
// false result if Opus gives an error or another length. A shorter `out` is left untouched.
bool Decoder::Run(const std::uint8_t* data, std::size_t size, bool fec, std::span<float> out) {
  if (out.size() < static_cast<std::size_t>(kVoiceFrameSamples)) return false;
  const int n = opus_decode_float(dec_, data, static_cast<opus_int32>(size), out.data(), kVoiceFrameSamples, fec ? 1 : 0);
  if (n == kVoiceFrameSamples) return true;
  std::fill_n(out.begin(), kVoiceFrameSamples, 0.0f);
  return false;
}

bool Decoder::Decode(std::span<const std::uint8_t> packet, std::span<float> out) {
  if (packet.empty()) return Conceal(out);
  return Run(packet.data(), packet.size(), false, out);
}

// Rebuilds the frame just before `next` from the copy `next` carries. With 10 lost and 11 at hand,
// this call on 11 yields 10, and Decode must then be called on 11 for its own sound.
bool Decoder::DecodeRedundancy(std::span<const std::uint8_t> next, std::span<float> out) {
  if (next.empty()) return Conceal(out);
  return Run(next.data(), next.size(), true, out);
}

// A null packet asks Opus to continue from the sound it decoded last, so this needs frames decoded
// since the last Reset to have something to go on.
bool Decoder::Conceal(std::span<float> out) { return Run(nullptr, 0, false, out); }

// Clears the signal history, so that a new talk does not start from the end of the one before.
void Decoder::Reset() { opus_decoder_ctl(dec_, OPUS_RESET_STATE); }

}  // namespace pg::voice

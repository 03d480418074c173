#pragma once
// The voice chat service: push-to-talk capture, Opus, the room server, and a jitter buffer per
// talker mixed into one output.
//
// Runs on the game loop. The app calls Tick(now) once a frame, before the multiplayer service's
// Poll: Tick sends the frames the microphone captured since (they leave in that Poll) and renders
// the output up to `now`; the frames that arrive in the Poll are stamped with the same `now`.
//
// Talking: the microphone opens on the first press of the button (never before) and captures
// only while the button is held. Each 20 ms frame is encoded and sent with its sequence number;
// frames of silence are not sent (the next frame sent is marked as a talk's first), and the frame
// at the release is marked as the last. With no microphone the button does nothing but the log
// says "sem microfone", once.
//
// Listening: each other player's frames go to a jitter buffer of their own (jitter_buffer.h); every
// 20 ms of the voice clock one block of all of them, mixed, goes to the output, silence included.
// The output is marked where a talk's first frame arrived ("Ana #0": nickname and sequence).
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "platform/multiplayer.h"
#include "platform/voice.h"
#include "voice/jitter_buffer.h"
#include "voice/opus_codec.h"

namespace pg::voice {

struct EngineSettings {
  EncoderSettings encoder;
  JitterSettings jitter;
};

class VoiceEngine final : public VoiceChat, private VoiceReceiver {
 public:
  explicit VoiceEngine(Multiplayer& network, EngineSettings settings = {});
  ~VoiceEngine() override;
  VoiceEngine(const VoiceEngine&) = delete;
  VoiceEngine& operator=(const VoiceEngine&) = delete;

  // The microphone and the output; null gives the null device. A held button is let go first.
  void UseDevices(std::unique_ptr<VoiceCapture> microphone, std::unique_ptr<VoiceOutput> output);

  // `now`: the voice clock in seconds; it never goes back (the game's ticks, not the scene's time).
  void Tick(double now);

  void SetTalking(bool pressed) override;
  bool talking() const override { return pressed_; }
  bool IsTalking(int actor) const override;
  VoiceStats Stats() const override;

 private:
  void OnVoiceFrame(int actor, std::uint32_t sequence, std::uint8_t flags, std::span<const std::uint8_t> frame) override;
  void Capture();
  void SendFrame(std::span<const float> frame, bool last);
  void Render();
  void ForgetGoneTalkers();

  Multiplayer& network_;
  EngineSettings settings_;
  std::unique_ptr<VoiceCapture> mic_;
  std::unique_ptr<VoiceOutput> out_;
  Encoder encoder_;

  double now_ = 0;
  bool started_ = false;
  double origin_ = 0;            // the voice clock's time at which output block 0 is heard
  std::int64_t nextBlock_ = 0;   // the next output block to render

  bool pressed_ = false;
  bool capturing_ = false;
  bool noMicLogged_ = false;
  std::uint32_t sequence_ = 0;   // of the next frame, sent or not
  bool nextIsFirst_ = true;
  std::int64_t framesSent_ = 0;
  std::vector<float> pending_;   // captured samples not yet a whole frame
  std::int64_t capturedThisTalk_ = 0;
  std::vector<float> readBuffer_;

  int localActor_ = 0;
  std::map<int, std::unique_ptr<JitterBuffer>> talkers_;  // by actor number
  std::vector<float> mix_;
};

}  // namespace pg::voice

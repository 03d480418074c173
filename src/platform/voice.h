#pragma once
// Push-to-talk voice chat, as the game sees it, and the two sound devices behind it.
//
// The game holds or releases the talk button (SetTalking) and asks who is talking, for the
// markers beside the names; everything else (capture, codec, network, buffering, playback) is the
// voice service's. Its back end (voice/voice_engine.h) runs on the game loop and talks to the
// room through the multiplayer service. Headless runs and tests always have a service: a null
// one (NullVoiceChat) or the real engine on file or null devices.
//
// Sound is mono, 48 kHz, float samples in -1..1, in frames of 20 ms (960 samples).
//
// Sections: sound format, the microphone, the voice output, the service.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pg {

class Runtime;

// ---- Sound format -----------------------------------------------------------------------------

inline constexpr int kVoiceRate = 48000;         // samples a second
inline constexpr int kVoiceFrameSamples = 960;   // one frame: 20 ms
inline constexpr double kVoiceFrameSeconds = 0.02;

// Bits of a voice frame's flags.
namespace voiceflag {
// The first frame sent after a silence (the talk button's press, or a pause in the voice that was
// not sent): the sequence numbers skipped before it were never sent, so none of them is lost.
inline constexpr std::uint8_t kFirst = 1;
// The last frame before the talk button was let go.
inline constexpr std::uint8_t kLast = 2;
}  // namespace voiceflag

// ---- The microphone ---------------------------------------------------------------------------

// Where the talker's sound comes from. Nothing is captured before the first Start() and nothing
// while stopped. Every call comes from the game loop; `now` is the voice clock in seconds.
class VoiceCapture {
 public:
  virtual ~VoiceCapture() = default;
  // Opens the device on the first call, then captures. False (with the reason) when there is no
  // microphone; a later Start() may try again.
  virtual bool Start(double now, std::string* error) = 0;
  // Stops capturing and forgets what was captured but not read.
  virtual void Stop() = 0;
  // Moves up to out.size() captured samples, oldest first, into `out`; returns how many.
  virtual std::size_t Read(double now, std::span<float> out) = 0;
};

// No microphone: every Start() fails.
class NullVoiceCapture final : public VoiceCapture {
 public:
  bool Start(double, std::string* error) override {
    if (error) *error = "no capture device";
    return false;
  }
  void Stop() override {}
  std::size_t Read(double, std::span<float>) override { return 0; }
};

// ---- The voice output -------------------------------------------------------------------------

// Where the other players' voices go, mixed: one continuous stream along the voice clock, silence
// included, so a sample's position says when it would be heard.
class VoiceOutput {
 public:
  virtual ~VoiceOutput() = default;
  virtual void Write(std::span<const float> samples) = 0;
  // A named moment of the stream, `position` samples from its start (a talker's first frame
  // arriving); outputs that keep no timeline ignore it.
  virtual void Mark(std::int64_t /*position*/, std::string_view /*label*/) {}
};

class NullVoiceOutput final : public VoiceOutput {
 public:
  void Write(std::span<const float>) override {}
};

// ---- The service ------------------------------------------------------------------------------

// What one other player's voice stream has done on this client.
struct TalkerStats {
  int actor = 0;              // the player's actor number in the room
  bool talking = false;       // their voice is being played now
  std::int64_t framesReceived = 0;
  std::int64_t lost = 0;       // frames that were not there when their turn to play came
  std::int64_t concealed = 0;  // frames the decoder made up (loss concealment, redundancy, stretching)
  std::int64_t late = 0;       // frames that arrived after their turn and were dropped
  int bufferMs = 0;           // sound waiting to be played
  int targetMs = 0;           // how far behind the arrivals playback runs now (40..120)
};

struct VoiceStats {
  bool talking = false;     // the talk button is held
  bool microphone = false;  // the microphone is open and capturing
  std::int64_t framesSent = 0;
  std::vector<TalkerStats> talkers;  // by actor number
};

class VoiceChat {
 public:
  virtual ~VoiceChat() = default;
  // The push-to-talk button went down (true) or up (false).
  virtual void SetTalking(bool pressed) = 0;
  virtual bool talking() const = 0;
  // Whether that player of the room is talking now: this client's own player while its button
  // is held with a working microphone, another player while their voice is being played.
  virtual bool IsTalking(int actor) const = 0;
  virtual VoiceStats Stats() const = 0;
};

}  // namespace pg

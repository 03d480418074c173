#pragma once
// One talker's voice on the listener's side: the frames that arrived, put back in order and held
// long enough that a frame delayed by the network is still there when its turn comes, then
// decoded into 20 ms blocks of the output.
//
// Playback runs `delay` behind the arrivals. The delay follows how unevenly frames arrive (the
// spread of their lateness over the last 50 frames of a talk), between 40 and 120 ms: it is chosen
// at the start of each talk and only grows during one (a late frame makes it one frame deeper,
// filled in by the decoder), so a talk never skips.
//
// A frame that is not there when its turn comes is lost: the decoder rebuilds it from the next
// frame's redundancy when that one is there, and makes it up from the sound before otherwise.
// When the buffer runs dry the decoder bridges up to three frames; if the talk goes on (a later
// frame that does not start a new talk), those were losses too; if it does not, they were the
// fading end of the sound and are not counted. The sequence numbers skipped before a frame marked
// voiceflag::kFirst were never sent: silence, not loss.
#include <cstdint>
#include <deque>
#include <map>
#include <span>
#include <vector>

#include "platform/voice.h"
#include "voice/opus_codec.h"

namespace pg::voice {

struct JitterSettings {
  double minDelay = 0.04;    // seconds
  double maxDelay = 0.12;
  double startDelay = 0.06;  // before anything is known of the network
  int bridgeFrames = 3;      // concealed frames when the buffer runs dry
  std::size_t maxFrames = 64;  // frames held at most (1.28 s)
};

class JitterBuffer {
 public:
  // `origin`: the voice clock's time at which output block 0 is heard; block k is heard from
  // origin + k * 20 ms.
  JitterBuffer(double origin, JitterSettings settings = {});

  // A frame that arrived at `now` (seconds of the voice clock).
  void Arrive(std::uint32_t sequence, std::uint8_t flags, std::span<const std::uint8_t> audio, double now);
  // Adds this talker's sound for output block `block` into `mix` (960 samples); blocks come in
  // order. False when the talker was silent in that block.
  bool Render(std::int64_t block, std::span<float> mix);

  bool playing() const { return playing_; }
  // Counters and depth, with `actor` left for the caller to fill in.
  TalkerStats Stats() const;
  double delay() const { return delay_; }

 private:
  struct Frame {
    std::uint8_t flags = 0;
    std::vector<std::uint8_t> audio;
    double arrived = 0;
  };

  std::int64_t BlockOf(double t) const;
  double ChosenDelay() const;
  void Start(std::uint32_t sequence, double arrived, std::int64_t notBefore);
  void Deepen();
  void ConfirmBridge();
  bool PlayTurn(std::int64_t block, std::span<float> out);

  JitterSettings settings_;
  double origin_;
  std::map<std::uint32_t, Frame> frames_;
  Decoder decoder_;

  bool playing_ = false;
  std::uint32_t seq_ = 0;     // the frame whose turn comes next
  std::int64_t block_ = 0;    // the block in which its turn comes
  int stretch_ = 0;           // blocks before it that the decoder fills (a deeper buffer)
  int bridged_ = 0;           // frames concealed since the buffer ran dry
  bool heard_ = false;        // this talk has played sound (so there is something to conceal from)
  bool dry_ = false;          // stopped because the buffer ran dry, not at a last frame
  std::uint32_t expect_ = 0;  // when stopped: the first frame that is not too late
  int bridgedAtDry_ = 0;
  double delay_;
  std::int64_t nextRender_ = 0;  // the first block not rendered yet

  // Lateness of recent frames (arrival - sequence * 20 ms), each with the talk it belongs to: the
  // spread within one talk is the network's unevenness.
  std::deque<std::pair<std::uint32_t, double>> lateness_;
  std::uint32_t talk_ = 0;

  std::int64_t received_ = 0, lost_ = 0, concealed_ = 0, late_ = 0;
  std::vector<float> scratch_;
};

}  // namespace pg::voice

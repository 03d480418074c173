#include "voice/jitter_buffer.h"

#include <algorithm>
#include <cmath>

namespace pg::voice {

namespace {
constexpr std::size_t kLatenessWindow = 50;  // frames: one second of talk
// A frame this far ahead of playback is a stream that jumped (a talker's game restarted).
constexpr std::uint32_t kJump = 250;
// One game frame: an arrival is handed to playback in the game frame after it came.
constexpr double kPollSlack = 1.0 / 60;
}  // namespace

JitterBuffer::JitterBuffer(double origin, JitterSettings settings)
    : settings_(settings), origin_(origin), delay_(settings.startDelay), scratch_(kVoiceFrameSamples) {}

std::int64_t JitterBuffer::BlockOf(double t) const {
  return static_cast<std::int64_t>(std::ceil((t - origin_) / kVoiceFrameSeconds - 1e-9));
}

double JitterBuffer::ChosenDelay() const {
  // The widest spread of lateness within one talk of the recent frames.
  double spread = -1;
  for (std::size_t i = 0; i < lateness_.size();) {
    const std::uint32_t talk = lateness_[i].first;
    double lo = lateness_[i].second, hi = lo;
    for (; i < lateness_.size() && lateness_[i].first == talk; ++i) {
      lo = std::min(lo, lateness_[i].second);
      hi = std::max(hi, lateness_[i].second);
    }
    spread = std::max(spread, hi - lo);
  }
  if (spread < 0 || lateness_.size() < 2) return std::clamp(settings_.startDelay, settings_.minDelay, settings_.maxDelay);
  const double frames = std::ceil((spread + kPollSlack) / kVoiceFrameSeconds - 1e-9);
  return std::clamp(frames * kVoiceFrameSeconds, settings_.minDelay, settings_.maxDelay);
}

void JitterBuffer::Start(std::uint32_t sequence, double arrived, std::int64_t notBefore) {
  delay_ = ChosenDelay();
  playing_ = true;
  seq_ = sequence;
  block_ = std::max(notBefore, BlockOf(arrived + delay_));
  stretch_ = 0;
  bridged_ = 0;
  heard_ = false;
  dry_ = false;
  bridgedAtDry_ = 0;
  decoder_.Reset();
}

void JitterBuffer::Deepen() {
  if (delay_ + kVoiceFrameSeconds > settings_.maxDelay + 1e-9) return;
  delay_ += kVoiceFrameSeconds;
  if (!playing_) return;
  ++block_;
  if (heard_) ++stretch_;  // before the first turn, waiting longer is enough
}

void JitterBuffer::ConfirmBridge() {
  // The talk went on after the buffer ran dry: the bridged frames were lost ones.
  lost_ += bridged_;
  concealed_ += bridged_;
  bridged_ = 0;
}

void JitterBuffer::Arrive(std::uint32_t sequence, std::uint8_t flags, std::span<const std::uint8_t> audio, double now) {
  if (frames_.count(sequence)) return;  // a duplicate
  const bool first = (flags & voiceflag::kFirst) != 0;
  if (first) ++talk_;
  lateness_.emplace_back(talk_, now - static_cast<double>(sequence) * kVoiceFrameSeconds);
  if (lateness_.size() > kLatenessWindow) lateness_.pop_front();
  if ((playing_ && sequence < seq_) || (!playing_ && sequence < expect_)) {
    // Its turn is over. It proves the talk went on (or came round the talk's end), and that
    // playback runs too close behind.
    ++late_;
    if (playing_) ConfirmBridge();
    Deepen();
    return;
  }
  ++received_;
  frames_[sequence] = Frame{flags, std::vector<std::uint8_t>(audio.begin(), audio.end()), now};
  while (frames_.size() > settings_.maxFrames) frames_.erase(frames_.begin());

  if (playing_ && sequence > seq_ + kJump) {
    // Not this talk any more: start over with what just came.
    std::erase_if(frames_, [&](const auto& f) { return f.first < sequence; });
    Start(sequence, now, nextRender_);
    return;
  }
  if (!playing_) {
    if (dry_ && !first) {
      // The talk went on after playback stopped for want of frames: everything between was lost.
      // (The lateness just recorded makes the new delay deeper.)
      lost_ += bridgedAtDry_ + static_cast<std::int64_t>(sequence - expect_);
      concealed_ += bridgedAtDry_;
    }
    Start(sequence, now, nextRender_);
    return;
  }
  if (bridged_ > 0 && !first) ConfirmBridge();
}

bool JitterBuffer::PlayTurn(std::int64_t block, std::span<float> out) {
  for (;;) {
    auto at = frames_.find(seq_);
    if (at != frames_.end()) {
      decoder_.Decode(at->second.audio, out);
      heard_ = true;
      bridged_ = 0;
      const bool last = (at->second.flags & voiceflag::kLast) != 0;
      frames_.erase(frames_.begin(), std::next(at));
      ++seq_;
      ++block_;
      if (last) {
        playing_ = false;
        dry_ = false;
        expect_ = seq_;  // what straggles in from this talk is too late
        // A new talk may have come in already behind this one.
        if (!frames_.empty()) Start(frames_.begin()->first, frames_.begin()->second.arrived, block + 1);
      }
      return true;
    }
    auto next = frames_.upper_bound(seq_);
    if (next == frames_.end()) {
      // Dry: bridge a few frames, then wait for the talk to go on or end.
      if (heard_ && bridged_ < settings_.bridgeFrames) {
        decoder_.Conceal(out);
        ++bridged_;
        ++seq_;
        ++block_;
        return true;
      }
      playing_ = false;
      dry_ = true;
      expect_ = seq_;
      bridgedAtDry_ = bridged_;
      bridged_ = 0;
      return false;
    }
    if (next->second.flags & voiceflag::kFirst) {
      // Silence that was not sent, then a new talk.
      frames_.erase(frames_.begin(), next);
      bridged_ = 0;
      Start(next->first, next->second.arrived, block);
      if (block_ > block) return false;
      continue;
    }
    // A frame lost in the middle of the talk.
    ++lost_;
    ++concealed_;
    if (next->first == seq_ + 1) decoder_.DecodeRedundancy(next->second.audio, out);
    else decoder_.Conceal(out);
    frames_.erase(frames_.begin(), next);
    ++seq_;
    ++block_;
    return true;
  }
}

bool JitterBuffer::Render(std::int64_t block, std::span<float> mix) {
  nextRender_ = block + 1;
  if (!playing_) return false;
  std::span<float> out(scratch_);
  bool sound = false;
  if (block < block_) {
    // Waiting for the first turn, or stretching after playback moved further behind.
    if (stretch_ == 0 || !heard_ || block < block_ - stretch_) return false;
    decoder_.Conceal(out);
    --stretch_;
    ++concealed_;
    sound = true;
  } else {
    if (block > block_) {
      // Turns went by unplayed (the output fell behind): those frames are gone.
      const auto skipped = static_cast<std::uint32_t>(block - block_);
      seq_ += skipped;
      block_ = block;
      frames_.erase(frames_.begin(), frames_.lower_bound(seq_));
    }
    sound = PlayTurn(block, out);
  }
  if (sound)
    for (std::size_t i = 0; i < mix.size() && i < out.size(); ++i) mix[i] += out[i];
  return sound;
}

TalkerStats JitterBuffer::Stats() const {
  TalkerStats s;
  s.talking = playing_;
  s.framesReceived = received_;
  s.lost = lost_;
  s.concealed = concealed_;
  s.late = late_;
  s.bufferMs = static_cast<int>(frames_.size()) * 20;
  s.targetMs = static_cast<int>(std::lround(delay_ * 1000));
  return s;
}

}  // namespace pg::voice

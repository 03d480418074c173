/*
 * Carries speech both ways: microphone samples are cut into frames, encoded and handed to the
 * network, and packets from the room pass through one jitter buffer per talker into a single mixed
 * output. Tick drives both directions and sets now_, the one clock that capture, arrival stamps
 * and rendering share. Blocks are counted from origin_, which the first Tick sets, so arriving
 * frames are dropped until then. SetTalking opens and closes the microphone between ticks, and its
 * release path sends the end of the talk itself.
 */
#include "voice/voice_engine.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/log.h"

namespace pg::voice {

VoiceEngine::VoiceEngine(Multiplayer& network, EngineSettings settings)
    : network_(network),
      settings_(settings),
      mic_(std::make_unique<NullVoiceCapture>()),
      out_(std::make_unique<NullVoiceOutput>()),
      encoder_(settings.encoder),
      readBuffer_(kVoiceFrameSamples),
      mix_(kVoiceFrameSamples) {
  network_.SetVoiceReceiver(this);
}

// network_ is held by reference and told to drop its pointer here, so it must outlive the engine.
VoiceEngine::~VoiceEngine() { network_.SetVoiceReceiver(nullptr); }

void VoiceEngine::UseDevices(std::unique_ptr<VoiceCapture> microphone, std::unique_ptr<VoiceOutput> output) {
  // The release runs while mic_ is still the old device, so its last samples go out and it is
  // stopped before being replaced.
  if (pressed_) SetTalking(false);
  mic_ = microphone ? std::move(microphone) : std::make_unique<NullVoiceCapture>();
  out_ = output ? std::move(output) : std::make_unique<NullVoiceOutput>();
}

// ---- Talking -----------------------------------------------------------------------------------

void VoiceEngine::SetTalking(bool pressed) {
  if (pressed == pressed_) return;
  pressed_ = pressed;
  if (pressed) {
    std::string why;
    capturing_ = mic_->Start(now_, &why);
    if (!capturing_ && !noMicLogged_) {
      noMicLogged_ = true;
      Log("sem microfone");
    }
    // Samples, count and codec state of the talk before must not leak into this one; sequence_
    // alone runs on.
    pending_.clear();
    capturedThisTalk_ = 0;
    encoder_.Reset();
    nextIsFirst_ = true;
    return;
  }
  if (!capturing_) return;
  // What was captured up to the release still goes out; the last frame is filled with silence.
  // A press too short to capture anything sends nothing.
  Capture();
  // Capture left less than a whole frame, so resize only pads: a talk of 2000 samples has sent two
  // frames of 960, and its last 80 go out with 880 zeros.
  if (capturedThisTalk_ > 0) {
    pending_.resize(kVoiceFrameSamples, 0.0f);
    SendFrame(pending_, true);
  }
  pending_.clear();
  mic_->Stop();
  capturing_ = false;
}

void VoiceEngine::Capture() {
  for (;;) {
    const std::size_t n = mic_->Read(now_, readBuffer_);
    pending_.insert(pending_.end(), readBuffer_.begin(), readBuffer_.begin() + static_cast<std::ptrdiff_t>(n));
    capturedThisTalk_ += static_cast<std::int64_t>(n);
    // A full buffer may mean more is waiting; only a short read ends the loop.
    if (n < readBuffer_.size()) break;
  }
  // Frames are sent in place and erased together afterwards, which keeps each span valid during
  // SendFrame.
  std::size_t used = 0;
  for (; pending_.size() - used >= static_cast<std::size_t>(kVoiceFrameSamples); used += kVoiceFrameSamples)
    SendFrame(std::span<const float>(pending_).subspan(used, kVoiceFrameSamples), false);
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(used));
}

void VoiceEngine::SendFrame(std::span<const float> frame, bool last) {
  // Taken before encoding, so a skipped frame still uses up its number and leaves a gap.
  const std::uint32_t sequence = sequence_++;
  const std::span<const std::uint8_t> packet = encoder_.Encode(frame);
  // The last frame goes out even when silent, because it carries the end mark; an empty packet has
  // nothing to send and is dropped regardless.
  if (packet.empty() || (packet.size() <= Encoder::kSilentPacketBytes && !last)) {
    // Silence is not sent; the next frame that is starts a talk of its own.
    nextIsFirst_ = true;
    return;
  }
  std::uint8_t flags = last ? voiceflag::kLast : 0;
  if (nextIsFirst_) flags |= voiceflag::kFirst;
  if (!network_.SendVoice(sequence, flags, packet)) {
    nextIsFirst_ = true;  // outside a room: nobody heard it
    return;
  }
  nextIsFirst_ = false;
  ++framesSent_;
}

// ---- Listening ---------------------------------------------------------------------------------

void VoiceEngine::OnVoiceFrame(int actor, std::uint32_t sequence, std::uint8_t flags,
                               std::span<const std::uint8_t> frame) {
  if (!started_) return;
  auto& talker = talkers_[actor];
  if (!talker) talker = std::make_unique<JitterBuffer>(origin_, settings_.jitter);
  // Comparing before and after Arrive marks only the frame that sets the talker playing, not those
  // that follow.
  const bool starts = !talker->playing();
  talker->Arrive(sequence, flags, frame, now_);
  if (starts && talker->playing()) {
    std::string name;
    for (const NetPlayer& p : network_.Players())
      if (p.actorNumber == actor) name = p.nickname;
    out_->Mark(std::llround((now_ - origin_) * kVoiceRate), name + " #" + std::to_string(sequence));
  }
}

void VoiceEngine::Render() {
  // Renders each block that is due, several after a slow tick: 0.05 s after origin_, blocks 0, 1
  // and 2 (0, 0.02 and 0.04 s) are out. Times come from the block index, so rounding does not
  // build up, and 1e-9 absorbs what remains.
  while (origin_ + static_cast<double>(nextBlock_) * kVoiceFrameSeconds <= now_ + 1e-9) {
    std::fill(mix_.begin(), mix_.end(), 0.0f);
    for (auto& [actor, talker] : talkers_) talker->Render(nextBlock_, mix_);
    for (float& s : mix_) s = std::clamp(s, -1.0f, 1.0f);
    out_->Write(mix_);
    ++nextBlock_;
  }
}

void VoiceEngine::ForgetGoneTalkers() {
  const std::vector<NetPlayer> players = network_.Players();
  localActor_ = 0;
  for (const NetPlayer& p : players)
    if (p.isLocal) localActor_ = p.actorNumber;
  // Actor numbers belong to a room: outside it, or once a player has left, their stream is over.
  std::erase_if(talkers_, [&](const auto& t) {
    return std::none_of(players.begin(), players.end(), [&](const NetPlayer& p) { return p.actorNumber == t.first; });
  });
}

void VoiceEngine::Tick(double now) {
  if (!started_) {
    started_ = true;
    origin_ = now;
  }
  // A smaller time than before leaves the clock standing.
  now_ = std::max(now, now_);
  if (capturing_) Capture();
  ForgetGoneTalkers();
  Render();
}

// ---- Queries -----------------------------------------------------------------------------------

bool VoiceEngine::IsTalking(int actor) const {
  // 0 stands for no local player, as ForgetGoneTalkers leaves it outside a room.
  if (actor != 0 && actor == localActor_) return pressed_ && capturing_;
  auto it = talkers_.find(actor);
  return it != talkers_.end() && it->second->playing();
}

VoiceStats VoiceEngine::Stats() const {
  VoiceStats s;
  s.talking = pressed_;
  s.microphone = capturing_;
  s.framesSent = framesSent_;
  for (const auto& [actor, talker] : talkers_) {
    TalkerStats t = talker->Stats();
    t.actor = actor;
    s.talkers.push_back(t);
  }
  return s;
}

}  // namespace pg::voice

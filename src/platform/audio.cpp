/*
 * Keeps the state of each source here and passes the sound itself on to the AudioDevice service,
 * so what a source reports does not depend on what the device does.
 */
#include "platform/audio.h"

#include <algorithm>
#include <cmath>

#include "platform/runtime.h"

namespace pg {

void AudioSource::SetVolume(float v) {
  // std::clamp hands NaN back unchanged, so it is turned into silence first.
  if (std::isnan(v)) v = 0;
  volume_ = std::clamp(v, 0.0f, 1.0f);
  runtime().Service<AudioDevice>().SetVolume(*this, volume_);
}

void AudioSource::Play() {
  if (!clip) return;
  playing_ = true;
  runtime().Service<AudioDevice>().Play(*this, *clip, loop);
}

void AudioSource::PlayOneShot(const AudioClip* oneShot) {
  if (!oneShot) return;
  oneShots_.push_back(oneShot->name);
  runtime().Service<AudioDevice>().PlayOneShot(*this, *oneShot);
}

void AudioSource::Stop() {
  playing_ = false;
  runtime().Service<AudioDevice>().Stop(*this);
}

void AudioSource::OnEnable() {
  // The flag makes the automatic start happen once: a source that is disabled and enabled again
  // waits for an explicit Play.
  if (playOnAwake && !playedOnAwake_) {
    playedOnAwake_ = true;
    Play();
  }
}

void AudioSource::OnDisable() {
  if (playing_) Stop();
}

void AudioSource::Fields(FieldVisitor& v) const {
  v.Field("volume", volume_);
  v.Field("playing", playing_);
  v.Field("loop", loop);
  v.Field("clip", clip ? clip->name : std::string());
  v.Field("oneShots", oneShots_);
}

}  // namespace pg

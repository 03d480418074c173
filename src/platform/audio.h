#pragma once
// The audio source model and the audio device behind it. The game plays clips on sources; the
// device (SDL2_mixer in the window, none headless) makes them heard. Headless runs keep the same
// state, so tests see what a player would hear.
#include <string>
#include <vector>

#include "platform/behaviour.h"
#include "platform/resources.h"

namespace pg {

class AudioSource;

// What plays the sound. Every call comes from the game loop.
class AudioDevice {
 public:
  virtual ~AudioDevice() = default;
  virtual void Play(const AudioSource& source, const AudioClip& clip, bool loop) = 0;
  virtual void PlayOneShot(const AudioSource& source, const AudioClip& clip) = 0;
  virtual void SetVolume(const AudioSource& source, float volume) = 0;
  virtual void Stop(const AudioSource& source) = 0;
};

class AudioSource final : public Behaviour {
 public:
  const AudioClip* clip = nullptr;
  bool loop = false;
  bool playOnAwake = false;

  float volume() const { return volume_; }
  // Volume is kept within 0..1, as a sound's loudness can be.
  void SetVolume(float v);
  bool playing() const { return playing_; }
  // Plays `clip` from its start (looping if `loop`).
  void Play();
  // Plays a clip once over whatever plays; it does not change `playing` or the own clip.
  void PlayOneShot(const AudioClip* oneShot);
  // Stops the own clip and every one-shot.
  void Stop();
  const std::vector<std::string>& oneShots() const { return oneShots_; }

  void OnEnable() override;
  void OnDisable() override;
  const char* ClassName() const override { return "AudioSource"; }
  void Fields(FieldVisitor& v) const override;

 private:
  float volume_ = 1;
  bool playing_ = false;
  bool playedOnAwake_ = false;
  std::vector<std::string> oneShots_;
};

}  // namespace pg

#pragma once
// AudioController: the garage's audio source, with the menu music and the interface sounds. When a
// drive starts it fades the menu music out and stops the source.
#include <vector>

#include "platform/behaviour.h"

namespace pg {

class AudioSource;
struct AudioClip;

class AudioController final : public Behaviour {
 public:
  static AudioController* Instance;

  const AudioClip* mainMenuTheme = nullptr;
  std::vector<const AudioClip*> sfxSongs;
  AudioSource* AudioEngine = nullptr;

  // Fade: 0.05 of volume per step, a step every 0.1 s.
  static constexpr float kVolumeStep = 0.05f;
  static constexpr float kStepSeconds = 0.1f;

  void Awake() override;
  void Start() override;

  // true: plays the menu theme once; false: fades the source out and stops it.
  void MainMenuThemeSound(bool play);
  void PlaySFXSound(int indexSound);

  std::span<const Operation> operations() const override;
  const char* ClassName() const override { return "AudioController"; }
  void Fields(FieldVisitor& v) const override;

 private:
  void VolumeShadeOff();
};

}  // namespace pg

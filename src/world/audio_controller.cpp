/*
 * Plays the menu theme and the effects through one AudioSource on the same object, found in Start,
 * so the play calls need Start to have run. Stopping the theme goes through VolumeShadeOff, which
 * lowers the volume and schedules itself until it can stop the source.
 */
#include "world/audio_controller.h"

#include "platform/audio.h"
#include "platform/log.h"

namespace pg {

AudioController* AudioController::Instance = nullptr;

void AudioController::Awake() { Instance = this; }

void AudioController::Start() {
  AudioEngine = gameObject().GetComponent<AudioSource>();
  AudioEngine->loop = true;
}

void AudioController::MainMenuThemeSound(bool play) {
  if (play) {
    AudioEngine->PlayOneShot(mainMenuTheme);
  } else {
    Log("passou aqui");
    VolumeShadeOff();
  }
}

void AudioController::PlaySFXSound(int indexSound) {
  // Controls pass the number of an effect they know; one outside the list plays nothing.
  if (indexSound < 0 || indexSound >= static_cast<int>(sfxSongs.size())) {
    Log("efeito sonoro " + Str(indexSound) + " não existe");
    return;
  }
  AudioEngine->PlayOneShot(sfxSongs[static_cast<size_t>(indexSound)]);
}

void AudioController::VolumeShadeOff() {
  // One step per call: from volume 1 that is about 20 steps, or 2 seconds. The name given to
  // Invoke matches the entry in operations().
  if (AudioEngine->volume() > 0) {
    AudioEngine->SetVolume(AudioEngine->volume() - kVolumeStep);
    Invoke("VolumeShadeOff", kStepSeconds);
    return;
  }
  AudioEngine->Stop();
}

std::span<const Operation> AudioController::operations() const {
  using A = AudioController;
  static const Operations table = {
      Op("MainMenuThemeSound", &A::MainMenuThemeSound),
      Op("PlaySFXSound", &A::PlaySFXSound),
      Op("VolumeShadeOff", &A::VolumeShadeOff, false),
  };
  return table;
}

void AudioController::Fields(FieldVisitor& v) const {
  v.Field("AudioEngine", AudioEngine);
  v.Field("mainMenuTheme", mainMenuTheme ? mainMenuTheme->name : std::string());
  std::vector<std::string> names;
  // A null clip gives an empty name, so positions still match the indexes PlaySFXSound takes.
  for (const AudioClip* c : sfxSongs) names.push_back(c ? c->name : std::string());
  v.Field("sfxSongs", names);
}

}  // namespace pg

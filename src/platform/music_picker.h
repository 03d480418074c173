#pragma once
// The music picker: the player chooses a song file on the device; it is loaded through the audio
// decoder and played, or paused, on the picker's own audio source. The song-name label shows
// "Carregando Música..." from the moment the player starts choosing, the song's name once loaded,
// and "Tipo de arquivo nao suportado." for 4 s when the file gives no clip, after which it shows
// the name of the song loaded before (empty if there was none) and that song stays loaded.
//
// The file is decoded in the frame after the choice, so the loading text is on screen meanwhile.
// The window's file chooser calls BeginChoosing when it opens and ChooseSong with the path the
// player picked; the scenario command `choose-song` does both.
#include <memory>
#include <optional>
#include <string>

#include "platform/behaviour.h"
#include "platform/resources.h"

namespace pg {

class AudioSource;
class Text;

class MusicPicker final : public Behaviour {
 public:
  static constexpr const char* kLoading = "Carregando Música...";
  static constexpr const char* kUnsupported = "Tipo de arquivo nao suportado.";
  static constexpr float kUnsupportedSeconds = 4.0f;

  Text* songName = nullptr;       // the panel's song-name label
  AudioSource* source = nullptr;  // where the song plays
  std::string loadedSong;         // the name of the song that is loaded; empty before the first

  void BeginChoosing();
  void ChooseSong(const std::string& path);
  // Plays the loaded song from its start, or stops it when it plays. Nothing without a song.
  void PlayPause();
  bool songPlaying() const;

  void Update() override;
  void RestoreSongName();

  std::span<const Operation> operations() const override;
  const char* ClassName() const override { return "MusicPicker"; }
  void Fields(FieldVisitor& v) const override;

 private:
  void Load(const std::string& path);
  std::optional<std::string> pending_;
  std::unique_ptr<AudioClip> clip_;
};

}  // namespace pg

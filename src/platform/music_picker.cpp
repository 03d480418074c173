/*
 * Loads a chosen song in two steps: ChooseSong stores the path and shows the loading text, then
 * the next Update takes the path, decodes it and starts the clip. The picker owns the clip while
 * the source holds a bare pointer to it, so both are swapped together in Load.
 */
#include "platform/music_picker.h"

#include "platform/audio.h"
#include "platform/audio_decoder.h"
#include "platform/runtime.h"
#include "platform/ui.h"

namespace pg {

void MusicPicker::BeginChoosing() {
  // A message still waiting to give the label back must not overwrite the new state.
  CancelInvoke("RestoreSongName");
  if (songName) songName->text = kLoading;
}

void MusicPicker::ChooseSong(const std::string& path) {
  BeginChoosing();
  pending_ = path;
}

void MusicPicker::Update() {
  // A second choice made before this runs replaces the first, so only the latest path is decoded.
  // Emptying pending_ keeps the same file from loading again next frame.
  if (!pending_) return;
  const std::string path = std::move(*pending_);
  pending_.reset();
  Load(path);
}

void MusicPicker::Load(const std::string& path) {
  std::optional<AudioClip> decoded = runtime().Service<AudioDecoder>().Decode(path);
  // A clip without samples counts as a failure too. Returning here leaves clip_ and the source
  // untouched, so an earlier song keeps playing.
  if (!decoded || decoded->samples.empty()) {
    if (songName) songName->text = kUnsupported;
    Invoke("RestoreSongName", kUnsupportedSeconds);
    return;
  }
  // The old clip goes only once nothing plays it.
  if (source) {
    source->Stop();
    source->clip = nullptr;
  }
  clip_ = std::make_unique<AudioClip>(std::move(*decoded));
  // Read from clip_, because decoded has been moved from.
  loadedSong = clip_->name;
  if (songName) songName->text = loadedSong;
  if (source) {
    source->clip = clip_.get();
    source->Play();
  }
}

void MusicPicker::RestoreSongName() {
  if (songName) songName->text = loadedSong;
}

void MusicPicker::PlayPause() {
  if (!source || !clip_) return;
  if (source->playing()) source->Stop();
  else source->Play();
}

bool MusicPicker::songPlaying() const { return source && clip_ && source->playing(); }

std::span<const Operation> MusicPicker::operations() const {
  static const Operations table = {Op("BeginChoosing", &MusicPicker::BeginChoosing),
                                   Op("PlayPause", &MusicPicker::PlayPause),
                                   Op("RestoreSongName", &MusicPicker::RestoreSongName, false)};
  return table;
}

void MusicPicker::Fields(FieldVisitor& v) const {
  v.Field("songName", songName);
  v.Field("source", source);
  v.Field("loadedSong", loadedSong);
  v.Field("songPlaying", songPlaying());
}

}  // namespace pg

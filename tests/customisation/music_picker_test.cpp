// The music picker panel: choosing a song, the label's texts, play and pause, on the real scene
// with a decoder that knows a few paths.
#include "platform/music_picker.h"

#include <gtest/gtest.h>

#include <map>

#include "platform/audio.h"
#include "platform/audio_decoder.h"
#include "support/truck_fixture.h"

namespace pg {
namespace {

using testing::GarageTest;

// Drives the picker with a decoder that answers from a map: a path in `songs` gives a named clip
// of constant samples, any other path gives nullopt, which the picker treats as an unsupported
// file. SetUp fills the map, provides the decoder, starts the game and opens the panel, in that
// order. The tests then choose a path, move the clock on, and read the label and the audio source
// through the picker.
class ScriptedDecoder final : public AudioDecoder {
 public:
  std::map<std::string, std::string> songs;  // path → song name
  std::vector<std::string> opened;
  std::optional<AudioClip> Decode(const std::string& path) override {
    // Noted before the lookup, so a path that fails to decode is listed as well.
    opened.push_back(path);
    auto it = songs.find(path);
    if (it == songs.end()) return std::nullopt;
    AudioClip c;
    c.name = it->second;
    c.samples.assign(22050, 0.1f);
    return c;
  }
};

class MusicPickerTest : public GarageTest {
 protected:
  ScriptedDecoder decoder;
  void SetUp() override {
    decoder.songs = {{"/music/Estrada.wav", "Estrada"}, {"/music/Forro.wav", "Forro"}};
    rt.Provide<AudioDecoder>(&decoder);
    StartUnlocked();
    gc().OpenMusicPicker(true);
  }
  MusicPicker& picker() { return *Obj("MusicPicker").GetComponent<MusicPicker>(); }
  const std::string& label() { return picker().songName->text; }
  AudioSource& source() { return *picker().source; }
};

TEST_F(MusicPickerTest, AChosenSongLoadsInTheNextFrameAndPlays) {
  EXPECT_EQ(picker().songName, Obj("songChooserPanel/songName").GetComponent<Text>());
  picker().ChooseSong("/music/Estrada.wav");
  EXPECT_EQ(label(), "Carregando Música...");
  // Choosing sets the loading text at once but must not decode yet; the decoder is first asked
  // during the next Advance.
  EXPECT_TRUE(decoder.opened.empty());
  rt.Advance(1.0 / 60);
  EXPECT_EQ(decoder.opened, std::vector<std::string>{"/music/Estrada.wav"});
  EXPECT_EQ(label(), "Estrada");
  EXPECT_TRUE(source().playing());
  EXPECT_EQ(source().clip->name, "Estrada");
}

TEST_F(MusicPickerTest, AFileWithoutAClipShowsTheMessageFor4SecondsThenTheSongBefore) {
  picker().ChooseSong("/music/Estrada.wav");
  rt.Advance(1.0 / 60);
  picker().ChooseSong("/music/notes.txt");
  rt.Advance(1.0 / 60);
  EXPECT_EQ(label(), "Tipo de arquivo nao suportado.");
  EXPECT_TRUE(source().playing()) << "the song loaded before plays on";
  rt.Advance(2);
  picker().ChooseSong("/music/broken.wav");  // a second failure restarts the 4 s
  rt.Advance(1.0 / 60);
  // By now about 5.9 s have passed since the first failure but 3.9 s since the second, so a timer
  // that had not restarted would already have put the song's name back. The next 0.2 s pass the
  // second end.
  rt.Advance(3.9);
  EXPECT_EQ(label(), "Tipo de arquivo nao suportado.");
  rt.Advance(0.2);
  EXPECT_EQ(label(), "Estrada");
  EXPECT_EQ(source().clip->name, "Estrada");
}

TEST_F(MusicPickerTest, WithNoSongBeforeTheLabelEmptiesAfterTheMessage) {
  picker().ChooseSong("/music/notes.txt");
  rt.Advance(4.1);
  EXPECT_EQ(label(), "");
  picker().PlayPause();
  EXPECT_FALSE(source().playing()) << "nothing to play";
}

TEST_F(MusicPickerTest, ASongChosenDuringTheMessageCancelsItsReturn) {
  picker().ChooseSong("/music/notes.txt");
  rt.Advance(1);
  picker().ChooseSong("/music/Forro.wav");
  // 1 + 3.5 = 4.5 s after the failed choice, past the message's 4 s, so a return still pending
  // would have replaced the new song's name.
  rt.Advance(3.5);
  EXPECT_EQ(label(), "Forro");
}

TEST_F(MusicPickerTest, PlayPauseTogglesTheLoadedSongAndItPlaysOnWhenThePanelCloses) {
  picker().ChooseSong("/music/Forro.wav");
  rt.Advance(1.0 / 60);
  ASSERT_TRUE(source().playing());
  ASSERT_TRUE(Obj("songChooserPanel/BTNPlayPause").GetComponent<Button>()->Press());
  EXPECT_FALSE(source().playing());
  picker().PlayPause();
  EXPECT_TRUE(source().playing());
  ASSERT_TRUE(Obj("songChooserPanel/BTNFecharMusica").GetComponent<Button>()->Press());
  EXPECT_FALSE(Shown("songChooserPanel"));
  rt.Advance(0.5);
  EXPECT_TRUE(source().playing());
}

}  // namespace
}  // namespace pg

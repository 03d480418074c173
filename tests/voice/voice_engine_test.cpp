// Voice engines of several players over the loopback test network and the real room server's
// rules: what the talk button opens and sends, what a listener hears, and a lossy link.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>

#include "support/loopback_test_network.h"
#include "net/messages.h"
#include "platform/log.h"
#include "server/room_server.h"
#include "support/tone.h"
#include "voice/file_microphone.h"
#include "voice/voice_engine.h"
#include "voice/wav_voice_output.h"

namespace pg::voice {
namespace {

using pg::testing::AboveNeighbours;

// What the output was given, kept where the test can read it after the engine has it.
struct Recording {
  std::vector<float> samples;
  std::vector<std::pair<std::int64_t, std::string>> marks;
};
class RecordingOutput final : public VoiceOutput {
 public:
  explicit RecordingOutput(Recording& r) : r_(r) {}
  void Write(std::span<const float> s) override { r_.samples.insert(r_.samples.end(), s.begin(), s.end()); }
  void Mark(std::int64_t at, std::string_view label) override { r_.marks.emplace_back(at, std::string(label)); }

 private:
  Recording& r_;
};

// A microphone that counts how it is used, and hands out a tone.
struct MicUse {
  int starts = 0, stops = 0;
};
class CountingMic final : public VoiceCapture {
 public:
  explicit CountingMic(MicUse& use) : use_(use), tone_(AudioClip{"tone", 48000, pg::testing::Tone(440, 1)}) {}
  bool Start(double now, std::string* error) override {
    ++use_.starts;
    return tone_.Start(now, error);
  }
  void Stop() override {
    ++use_.stops;
    tone_.Stop();
  }
  std::size_t Read(double now, std::span<float> out) override { return tone_.Read(now, out); }

 private:
  MicUse& use_;
  FileMicrophone tone_;
};

struct Player {
  net::ClientSession* mp = nullptr;
  std::unique_ptr<VoiceEngine> voice;
  Recording heard;
};

class VoiceRoomTest : public ::testing::Test {
 protected:
  net::LoopbackTestNetwork network{server::RoomServer::Factory()};
  std::vector<std::unique_ptr<Player>> players;
  double now = 0;
  MemoryLog log;

  // A player in the room `room` (created when it has a name, else a random join).
  Player& Join(const std::string& nickname, const std::string& room, std::unique_ptr<VoiceCapture> mic = nullptr) {
    auto p = std::make_unique<Player>();
    p->mp = &network.AddClient();
    p->voice = std::make_unique<VoiceEngine>(*p->mp);
    p->voice->UseDevices(std::move(mic), std::make_unique<RecordingOutput>(p->heard));
    p->mp->SetNickname(nickname);
    EXPECT_TRUE(p->mp->Connect());
    Player& raw = *p;
    players.push_back(std::move(p));
    RunUntil([&] { return raw.mp->State() == ConnectionState::kConnectedAndReady; });
    EXPECT_TRUE(room.empty() ? raw.mp->JoinRandomRoom() : raw.mp->CreateRoom(room, RoomOptions{true, true, 4}));
    RunUntil([&] { return raw.mp->State() == ConnectionState::kInRoom; });
    return raw;
  }
  // One game frame of every player, in the game's order: the voice, then the network.
  void Frame() {
    now += 1.0 / 60;
    for (auto& p : players) {
      p->voice->Tick(now);
      p->mp->Poll(now);
    }
  }
  void Run(double seconds) {
    for (int i = 0; i < static_cast<int>(seconds * 60 + 0.5); ++i) Frame();
  }
  template <class F>
  void RunUntil(F&& done) {
    for (int i = 0; i < 600 && !done(); ++i) Frame();
    ASSERT_TRUE(done());
  }
  static TalkerStats Of(const Player& listener, const Player& talker) {
    const int actor = static_cast<int>(talker.mp->LocalActor());
    for (const TalkerStats& t : listener.voice->Stats().talkers)
      if (t.actor == actor) return t;
    return {};
  }
  static bool Silent(const std::vector<float>& s, std::size_t from = 0, std::size_t to = SIZE_MAX) {
    return std::all_of(s.begin() + static_cast<std::ptrdiff_t>(std::min(from, s.size())),
                       s.begin() + static_cast<std::ptrdiff_t>(std::min(to, s.size())), [](float v) { return v == 0; });
  }
};

TEST_F(VoiceRoomTest, TheMicrophoneOpensAtTheFirstPressAndSendsOnlyWhileHeld) {
  MicUse use;
  Player& ana = Join("Ana", "100", std::make_unique<CountingMic>(use));
  Player& bia = Join("Bia", "");
  Run(1);
  EXPECT_EQ(use.starts, 0);  // never before the first press
  EXPECT_EQ(ana.voice->Stats().framesSent, 0);

  ana.voice->SetTalking(true);
  EXPECT_EQ(use.starts, 1);
  Run(1);
  EXPECT_TRUE(ana.voice->IsTalking(static_cast<int>(ana.mp->LocalActor())));
  EXPECT_TRUE(bia.voice->IsTalking(static_cast<int>(ana.mp->LocalActor())));
  ana.voice->SetTalking(false);
  EXPECT_EQ(use.stops, 1);
  const std::int64_t sent = ana.voice->Stats().framesSent;
  EXPECT_NEAR(static_cast<double>(sent), 50, 2);  // a frame every 20 ms, and the last one at the release
  Run(1);
  EXPECT_EQ(ana.voice->Stats().framesSent, sent);  // nothing while the button is up
  EXPECT_EQ(Of(bia, ana).framesReceived, sent);
  EXPECT_FALSE(bia.voice->IsTalking(static_cast<int>(ana.mp->LocalActor())));
  EXPECT_TRUE(ana.heard.marks.empty());  // Bia said nothing

  ana.voice->SetTalking(true);
  Run(0.5);
  ana.voice->SetTalking(false);
  Run(0.5);
  EXPECT_EQ(use.starts, 2);
  EXPECT_EQ(Of(bia, ana).lost, 0);  // the time between the talks was silence, not loss
  ASSERT_EQ(bia.heard.marks.size(), 2u);
  EXPECT_EQ(bia.heard.marks[0].second, "Ana #0");
  EXPECT_EQ(bia.heard.marks[1].second, "Ana #" + std::to_string(sent));
}

TEST_F(VoiceRoomTest, WithNoMicrophoneTheLogSaysSoOnceAndNothingIsSent) {
  Player& ana = Join("Ana", "100");  // the null microphone
  Player& bia = Join("Bia", "");
  log.TakeNew();
  for (int i = 0; i < 3; ++i) {
    ana.voice->SetTalking(true);
    EXPECT_TRUE(ana.voice->talking());
    Run(0.5);
    EXPECT_FALSE(ana.voice->IsTalking(static_cast<int>(ana.mp->LocalActor())));
    ana.voice->SetTalking(false);
  }
  const auto lines = log.TakeNew();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "sem microfone"), 1);
  EXPECT_EQ(ana.voice->Stats().framesSent, 0);
  EXPECT_TRUE(bia.voice->Stats().talkers.empty());
  EXPECT_TRUE(Silent(bia.heard.samples));
}

TEST_F(VoiceRoomTest, ATenthOfTheFramesLostStillGivesTheToneAndTheCountersSaySo) {
  MicUse use;
  Player& ana = Join("Ana", "100", std::make_unique<CountingMic>(use));
  Player& bia = Join("Bia", "");
  Player& caio = Join("Caio", "200");  // another room
  // The link drops a tenth of the voice frames on their way to the server, at random.
  std::mt19937 rng(15);
  std::vector<std::uint32_t> dropped, passed;
  network.SetLoss(net::Channel::kVoice, [&](net::ByteView bytes) {
    const net::Decoded d = net::Decode(bytes);
    const auto& v = std::get<net::Voice>(d.message);
    const bool drop = rng() % 10 == 0;
    (drop ? dropped : passed).push_back(v.sequence);
    return drop;
  });
  Run(0.5);
  ana.voice->SetTalking(true);
  Run(3);
  ana.voice->SetTalking(false);
  Run(1);

  const TalkerStats heard = Of(bia, ana);
  ASSERT_GE(dropped.size(), 15u);  // about 15 of 150
  // Bia can only know of the frames lost between the first and the last that reached her.
  const auto [first, last] = std::minmax_element(passed.begin(), passed.end());
  const auto between = std::count_if(dropped.begin(), dropped.end(), [&](std::uint32_t s) { return s > *first && s < *last; });
  EXPECT_EQ(heard.framesReceived, static_cast<std::int64_t>(passed.size()));
  EXPECT_EQ(heard.lost, between);
  EXPECT_GE(heard.concealed, heard.lost);
  EXPECT_EQ(heard.late, 0);

  // The tone holds in every 100 ms of the talk: the gaps were filled, not left silent.
  const auto onset = static_cast<std::size_t>(
      std::find_if(bia.heard.samples.begin(), bia.heard.samples.end(), [](float s) { return s != 0; }) -
      bia.heard.samples.begin());
  for (std::size_t at = onset + 4800; at + 4800 < onset + 48000 * 29 / 10; at += 4800) {
    const std::span<const float> window(bia.heard.samples.data() + at, 4800);
    EXPECT_GT(AboveNeighbours(window, 440), 20) << "at " << static_cast<double>(at) / 48000 << " s";
    EXPECT_GT(pg::testing::Power(window, 440), 1e4) << "at " << static_cast<double>(at) / 48000 << " s";
  }
  // Nobody in the other room heard a thing.
  EXPECT_TRUE(caio.voice->Stats().talkers.empty());
  EXPECT_TRUE(Silent(caio.heard.samples));
}

TEST(WavVoiceOutput, WritesSoundAndMarksThatReadBack) {
  const auto path = std::filesystem::temp_directory_path() / ("pg-voice-out-" + std::to_string(::getpid()) + ".wav");
  const std::vector<float> tone = pg::testing::Tone(440, 0.5);
  {
    std::string error;
    auto out = WavVoiceOutput::Create(path.string(), &error);
    ASSERT_TRUE(out) << error;
    out->Write(std::vector<float>(4800, 0.0f));
    out->Mark(4800, "Ana #0");
    out->Write(tone);
    out->Mark(4800 + 960 * 3, "Bia #17");
  }
  std::ifstream in(path, std::ios::binary);
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::filesystem::remove(path);
  // The file's chunks: its format, its 16-bit samples, the cue points and their labels.
  auto u32 = [&](std::size_t at) {
    return static_cast<std::uint32_t>(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | bytes[at + 3] << 24);
  };
  auto u16 = [&](std::size_t at) { return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8); };
  ASSERT_GE(bytes.size(), 12u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
  EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 12), "WAVE");
  std::uint32_t rate = 0;
  std::uint16_t format = 0, channels = 0, bits = 0;
  std::vector<float> samples;
  std::vector<std::pair<std::uint32_t, std::string>> marks;
  for (std::size_t at = 12; at + 8 <= bytes.size(); at += 8 + u32(at + 4) + (u32(at + 4) & 1)) {
    const std::string tag(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(at + 4));
    ASSERT_LE(at + 8 + u32(at + 4), bytes.size()) << tag;
    if (tag == "fmt ") format = u16(at + 8), channels = u16(at + 10), rate = u32(at + 12), bits = u16(at + 22);
    if (tag == "data")
      for (std::size_t k = 0; k + 1 < u32(at + 4); k += 2)
        samples.push_back(static_cast<float>(static_cast<std::int16_t>(u16(at + 8 + k))) / 32768.0f);
    if (tag == "cue ")
      for (std::uint32_t k = 0; k < u32(at + 8); ++k) marks.emplace_back(u32(at + 12 + 24 * k + 20), "");
    if (tag == "LIST")
      for (std::size_t l = at + 12, k = 0; l + 12 <= at + 8 + u32(at + 4) && k < marks.size(); ++k) {
        marks[k].second = reinterpret_cast<const char*>(&bytes[l + 12]);
        l += 8 + u32(l + 4) + (u32(l + 4) & 1);
      }
  }
  EXPECT_EQ(format, 1);  // PCM
  EXPECT_EQ(channels, 1);
  EXPECT_EQ(bits, 16);
  EXPECT_EQ(rate, 48000u);
  ASSERT_EQ(samples.size(), 4800 + tone.size());
  for (std::size_t i = 0; i < tone.size(); i += 97) EXPECT_NEAR(samples[4800 + i], tone[i], 1.0 / 32767 + 1e-6);
  ASSERT_EQ(marks.size(), 2u);
  EXPECT_EQ(marks[0], std::make_pair(std::uint32_t{4800}, std::string("Ana #0")));
  EXPECT_EQ(marks[1], std::make_pair(std::uint32_t{4800 + 2880}, std::string("Bia #17")));
}

}  // namespace
}  // namespace pg::voice

// One talker's jitter buffer with real Opus frames of a tone, on a simulated network: the game
// loop's order (render what is due, then hand over what arrived), frames of 1/60 s.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>

#include "support/tone.h"
#include "voice/jitter_buffer.h"
#include "voice/opus_codec.h"

namespace pg::voice {
namespace {

using pg::testing::AboveNeighbours;

struct Sent {
  std::uint32_t sequence;
  std::uint8_t flags;
  double arrives;  // seconds; never, for a lost frame
};

// A talk as its frames leave the talker every 20 ms (from t = 0.1 s), each arriving `transit` later.
std::vector<Sent> Talk(std::uint32_t first, std::uint32_t count, double startsAt = 0.1, double transit = 0.005) {
  std::vector<Sent> out;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint8_t flags = 0;
    if (i == 0) flags |= voiceflag::kFirst;
    if (i + 1 == count) flags |= voiceflag::kLast;
    out.push_back({first + i, flags, startsAt + 0.02 * i + transit});
  }
  return out;
}

struct Heard {
  TalkerStats stats;
  int blocksWithSound = 0;
  std::vector<float> sound;
};

Heard Listen(const std::vector<Sent>& frames, double seconds) {
  // The frames' sound: one talk of a 440 Hz tone, sequence by sequence.
  Encoder encoder;
  const std::vector<float> tone = pg::testing::Tone(440, 0.02 * 400);
  std::map<std::uint32_t, std::vector<std::uint8_t>> packets;
  for (std::uint32_t s = 0; s < 400; ++s) {
    auto p = encoder.Encode(std::span<const float>(tone).subspan(s * 960, 960));
    packets[s].assign(p.begin(), p.end());
  }
  JitterBuffer buffer(0.0);
  Heard heard;
  std::vector<float> block(960);
  std::int64_t next = 0;
  std::vector<Sent> waiting = frames;
  for (double now = 0; now < seconds; now += 1.0 / 60) {
    while (next * 0.02 <= now + 1e-9) {
      std::fill(block.begin(), block.end(), 0.0f);
      if (buffer.Render(next++, block)) ++heard.blocksWithSound;
      heard.sound.insert(heard.sound.end(), block.begin(), block.end());
    }
    for (auto it = waiting.begin(); it != waiting.end();) {
      if (it->arrives <= now) {
        buffer.Arrive(it->sequence, it->flags, packets[it->sequence], now);
        it = waiting.erase(it);
      } else {
        ++it;
      }
    }
  }
  heard.stats = buffer.Stats();
  return heard;
}

std::vector<Sent> Without(std::vector<Sent> frames, std::set<std::uint32_t> lost) {
  std::erase_if(frames, [&](const Sent& s) { return lost.count(s.sequence) > 0; });
  return frames;
}

TEST(JitterBuffer, PlaysWhatArrivesAndCountsWhatDidNot) {
  struct Case {
    const char* name;
    std::vector<Sent> frames;
    std::int64_t received, lost, concealed, late;
    int blocksWithSound;
    std::optional<int> targetMs;
  };
  std::vector<Sent> reordered = Talk(0, 50);
  std::swap(reordered[10].arrives, reordered[11].arrives);
  std::swap(reordered[30].arrives, reordered[31].arrives);
  std::vector<Sent> paused = Talk(0, 20);
  paused.back().flags &= ~voiceflag::kLast;
  for (Sent s : Talk(40, 20, 0.1 + 0.02 * 40)) paused.push_back(s);  // 20 frames of silence not sent
  std::vector<Sent> stalled = Talk(0, 40);
  for (std::uint32_t s = 20; s < 30; ++s) stalled[s].arrives = 0.1 + 0.02 * 30 + 0.005;  // all at once, 200 ms late
  std::vector<Sent> straggler = Talk(0, 30);
  straggler[28].arrives += 0.3;  // after the talk's end
  std::vector<Sent> jittery = Talk(0, 100);
  for (std::size_t i = 0; i < jittery.size(); ++i) jittery[i].arrives += 0.01 * static_cast<double>((i * 7) % 6);

  const std::vector<Case> cases = {
      {"in order", Talk(0, 50), 50, 0, 0, 0, 50, 60},
      {"pairs swapped on the way", reordered, 50, 0, 0, 0, 50, {}},
      {"one lost: rebuilt from the next frame", Without(Talk(0, 50), {25}), 49, 1, 1, 0, 50, {}},
      {"three lost in a row", Without(Talk(0, 50), {30, 31, 32}), 47, 3, 3, 0, 50, {}},
      // The talk's first part fades out over three frames, as at any end the sender did not mark.
      {"a pause that was not sent is no loss", paused, 40, 0, 0, 0, 40 + 3, {}},
      // Twenty frames in time, then ten that come 200 ms late at once: three bridged, three too
      // late to play, playback starts again further behind, nothing of the rest is lost.
      {"a stall", stalled, 37, 3, 3, 3, 37 + 3, 120},
      // The last frame lost: the decoder fades out over three frames and nothing is counted.
      {"the end lost", Without(Talk(0, 30), {29}), 29, 0, 0, 0, 29 + 3, {}},
      {"frames up to 50 ms late", jittery, 100, 0, 0, 0, 100, {}},
      // Missing at its turn (rebuilt from the next), then too late: it does not start a talk.
      {"a frame that comes after its talk ended", straggler, 29, 1, 1, 1, 30, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Heard h = Listen(c.frames, 3.0);
    EXPECT_EQ(h.stats.framesReceived, c.received);
    EXPECT_EQ(h.stats.lost, c.lost);
    EXPECT_EQ(h.stats.concealed, c.concealed);
    EXPECT_EQ(h.stats.late, c.late);
    EXPECT_EQ(h.blocksWithSound, c.blocksWithSound);
    if (c.targetMs) {
      EXPECT_EQ(h.stats.targetMs, *c.targetMs);
    }
    EXPECT_FALSE(h.stats.talking);  // every talk ended
    EXPECT_EQ(h.stats.bufferMs, 0);
    EXPECT_GT(AboveNeighbours(h.sound, 440), 100);
  }
}

TEST(JitterBuffer, DelayFollowsTheNetworkBetween40And120Ms) {
  // Each talk's delay is chosen at its start from how unevenly the frames before it came (here 0
  // to 50 ms late); during a talk it only grows.
  auto uneven = [](std::vector<Sent> frames) {
    for (std::size_t i = 0; i < frames.size(); ++i) frames[i].arrives += 0.01 * static_cast<double>((i * 7) % 6);
    return frames;
  };
  auto then = [](std::vector<Sent> a, const std::vector<Sent>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const Heard first = Listen(uneven(Talk(0, 100)), 2.5);
  EXPECT_EQ(first.stats.targetMs, 60);  // nothing known yet
  const Heard second = Listen(then(uneven(Talk(0, 100)), uneven(Talk(100, 50, 2.5))), 4.0);
  EXPECT_EQ(second.stats.targetMs, 80);
  EXPECT_EQ(second.stats.lost, 0);
  const Heard calm = Listen(then(then(uneven(Talk(0, 100)), Talk(100, 60, 2.5)), Talk(160, 10, 4.0)), 5.0);
  EXPECT_EQ(calm.stats.targetMs, 40);
}

TEST(JitterBuffer, PlaybackStartsOneDelayAfterTheFirstFrameArrives) {
  const Heard h = Listen(Talk(0, 50), 2.0);
  const auto first = static_cast<std::size_t>(
      std::find_if(h.sound.begin(), h.sound.end(), [](float s) { return std::fabs(s) > 0.01f; }) - h.sound.begin());
  const double arrivedAt = std::ceil(0.105 * 60) / 60;  // the game frame after it came
  const double heardAt = static_cast<double>(first) / 48000;
  EXPECT_GE(heardAt - arrivedAt, 0.06 - 0.001);
  EXPECT_LE(heardAt - arrivedAt, 0.06 + 0.02 + 0.01);  // a block, and the codec's own delay
}

}  // namespace
}  // namespace pg::voice

// The voice chat's costs:
//   BM_Encode / BM_Decode / BM_Conceal  one 20 ms frame through Opus (mono 48 kHz, 24 kbit/s, VoIP)
//   BM_BytesPerTalker                  what a talker sends a second: the encoded sound, and whole
//                                      voice messages (our header; ENet's and UDP/IP's come on top)
//   BM_ServerPerTalkers                the room server binary's CPU (its own process, real ENet on 127.0.0.1)
//                                      while N players in rooms of four all talk, 50 frames a second
//                                      each; and while the same players are quiet
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <thread>

#include "net/messages.h"
#include "net_bots.h"
#include "platform/voice.h"
#include "voice/opus_codec.h"

namespace {

using namespace pg;

// A voice-like sound: a glottal pulse train whose pitch glides between 100 and 220 Hz, shaped by
// two formants, in syllables of 180 ms with pauses between phrases. `seconds` long.
std::vector<float> Speech(double seconds) {
  std::vector<float> out(static_cast<std::size_t>(seconds * kVoiceRate));
  double phase = 0, f1 = 0, f1v = 0, f2 = 0, f2v = 0;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const double t = static_cast<double>(i) / kVoiceRate;
    const double pitch = 160 + 60 * std::sin(2 * std::numbers::pi * 0.7 * t);
    phase += pitch / kVoiceRate;
    const double pulse = phase >= 1 ? 1.0 : 0.0;
    if (phase >= 1) phase -= 1;
    // Two resonators (about 700 and 1200 Hz) make it vowel-like.
    auto resonate = [](double in, double& y, double& v, double hz) {
      const double w = 2 * std::numbers::pi * hz / kVoiceRate;
      v = v * 0.995 - w * y + in;
      y += w * v;
      return y;
    };
    const double s = resonate(pulse, f1, f1v, 700) * 0.02 + resonate(pulse, f2, f2v, 1200) * 0.01;
    const double syllable = std::pow(std::sin(std::numbers::pi * std::fmod(t, 0.18) / 0.18), 2);
    const bool phrase = std::fmod(t, 3.0) < 2.2;  // 2.2 s of talk, 0.8 s of pause
    out[i] = static_cast<float>(std::clamp(s * syllable * (phrase ? 1.0 : 0.0), -1.0, 1.0));
  }
  return out;
}

const std::vector<float>& Sound() {
  static const std::vector<float> s = Speech(12);
  return s;
}

std::span<const float> FrameAt(std::size_t i) {
  const std::size_t frames = Sound().size() / kVoiceFrameSamples;
  return std::span<const float>(Sound()).subspan((i % frames) * kVoiceFrameSamples, kVoiceFrameSamples);
}

void BM_Encode(benchmark::State& state) {
  voice::EncoderSettings settings;
  settings.complexity = static_cast<int>(state.range(0));  // the game uses 5
  voice::Encoder enc(settings);
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(enc.Encode(FrameAt(i++)).size());
}
BENCHMARK(BM_Encode)->Arg(5)->Arg(0)->Arg(10)->Unit(benchmark::kMicrosecond);

// The packets of the sound, silent ones left out as the engine leaves them out.
std::vector<std::vector<std::uint8_t>> Packets(const std::vector<float>& sound) {
  voice::Encoder enc;
  std::vector<std::vector<std::uint8_t>> out;
  for (std::size_t at = 0; at + kVoiceFrameSamples <= sound.size(); at += kVoiceFrameSamples) {
    auto p = enc.Encode(std::span<const float>(sound).subspan(at, kVoiceFrameSamples));
    if (p.size() > voice::Encoder::kSilentPacketBytes) out.emplace_back(p.begin(), p.end());
  }
  return out;
}

void BM_Decode(benchmark::State& state) {
  const auto packets = Packets(Sound());
  voice::Decoder dec;
  std::vector<float> out(kVoiceFrameSamples);
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(dec.Decode(packets[i++ % packets.size()], out));
}
BENCHMARK(BM_Decode)->Unit(benchmark::kMicrosecond);

void BM_Conceal(benchmark::State& state) {
  const auto packets = Packets(Sound());
  voice::Decoder dec;
  std::vector<float> out(kVoiceFrameSamples);
  std::size_t i = 0;
  for (auto _ : state) {
    // Every other frame lost: the decoder makes one up from the one before.
    if (i++ % 2) dec.Conceal(out);
    else dec.Decode(packets[i % packets.size()], out);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_Conceal)->Unit(benchmark::kMicrosecond);

void BM_BytesPerTalker(benchmark::State& state) {
  // 0: the voice-like sound (with its pauses); 1: a steady 440 Hz tone.
  std::vector<float> sound = Sound();
  if (state.range(0) == 1)
    for (std::size_t i = 0; i < sound.size(); ++i)
      sound[i] = 0.4f * static_cast<float>(std::sin(2 * std::numbers::pi * 440 * static_cast<double>(i) / kVoiceRate));
  std::size_t audio = 0, messages = 0, frames = 0;
  for (auto _ : state) {
    audio = messages = frames = 0;
    std::uint32_t seq = 0;
    for (const auto& p : Packets(sound)) {
      net::Writer w;
      net::EncodeVoice(2, seq++, 0, p, w);
      audio += p.size();
      messages += w.bytes().size();
      ++frames;
    }
  }
  const double seconds = static_cast<double>(sound.size()) / kVoiceRate;
  state.counters["audio_B_per_s"] = static_cast<double>(audio) / seconds;
  state.counters["message_B_per_s"] = static_cast<double>(messages) / seconds;
  state.counters["frames_per_s"] = static_cast<double>(frames) / seconds;
  state.counters["kbit_per_s"] = static_cast<double>(audio) * 8 / seconds / 1000;
}
BENCHMARK(BM_BytesPerTalker)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

struct Heard final : VoiceReceiver {
  std::int64_t frames = 0;
  void OnVoiceFrame(int, std::uint32_t, std::uint8_t, std::span<const std::uint8_t>) override { ++frames; }
};

void BM_ServerPerTalkers(benchmark::State& state) {
  const int players = static_cast<int>(state.range(0));
  const bool talking = state.range(1) != 0;
  bench::ServerUnderTest server(PG_SERVER_BINARY, bench::LoadServerArgs(players), /*cpu=*/-1);
  bench::Swarm swarm(server.ports(), players, /*state_interval=*/1e9);  // no truck states: voice alone
  std::vector<Heard> heard(swarm.bots.size());
  for (std::size_t i = 0; i < swarm.bots.size(); ++i) swarm.bots[i]->mp->SetVoiceReceiver(&heard[i]);
  const auto packets = Packets(Sound());
  const double seconds = 4;
  for (auto _ : state) {
    const double cpu0 = server.CpuSeconds();
    const double t0 = swarm.Seconds();
    std::int64_t sent = 0, seq = 0;
    double next = t0;
    while (swarm.Seconds() < t0 + seconds) {
      if (swarm.Seconds() >= next) {
        // Every player sends one frame each 20 ms.
        if (talking)
          for (auto& b : swarm.bots) sent += b->mp->SendVoice(static_cast<std::uint32_t>(seq), 0, packets[seq % packets.size()]);
        ++seq;
        next += kVoiceFrameSeconds;
      }
      swarm.PollAll();
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    for (const double until = swarm.Seconds() + 0.2; swarm.Seconds() < until;) {
      swarm.PollAll();
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    const double wall = swarm.Seconds() - t0;
    std::int64_t got = 0;
    for (const Heard& h : heard) got += h.frames;
    state.counters["server_cpu_share"] = (server.CpuSeconds() - cpu0) / wall;
    state.counters["server_cpu_per_100_players"] = (server.CpuSeconds() - cpu0) / wall * 100.0 / players;
    state.counters["sent_per_s"] = static_cast<double>(sent) / seconds;
    state.counters["delivered_share"] = sent ? static_cast<double>(got) / static_cast<double>(sent * 3) : 0;
  }
  state.counters["players"] = players;
}
BENCHMARK(BM_ServerPerTalkers)
    ->Args({100, 1})
    ->Args({100, 0})
    ->Args({400, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

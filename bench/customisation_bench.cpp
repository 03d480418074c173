// Costs of the customisation work outside the frame budget's usual path.
//   BM_WavDecode          a 3-minute 44.1 kHz 16-bit stereo song from memory to a mono clip
//   BM_DecalImages        drawing the six decal designs (once per process, at the first scene)
//   BM_SpawnCustomised    an offline drive: the truck spawned and 2.2 s of frames, until every
//                         applier has shown the customisation
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "backends/wav_decoder.h"
#include "content/decal_images.h"
#include "content/scene.h"
#include "core/game_controller.h"
#include "platform/memory_settings.h"
#include "platform/resources.h"
#include "platform/runtime.h"

namespace {

std::vector<uint8_t> Song(int seconds) {
  const uint32_t rate = 44100, channels = 2, frames = rate * static_cast<uint32_t>(seconds);
  const uint32_t bytes = frames * channels * 2;
  std::vector<uint8_t> b(44 + bytes);
  auto u32 = [&](size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); };
  auto u16 = [&](size_t at, uint16_t v) { std::memcpy(&b[at], &v, 2); };
  std::memcpy(&b[0], "RIFF", 4), u32(4, 36 + bytes), std::memcpy(&b[8], "WAVEfmt ", 8), u32(16, 16), u16(20, 1),
      u16(22, channels), u32(24, rate), u32(28, rate * channels * 2), u16(32, channels * 2), u16(34, 16);
  std::memcpy(&b[36], "data", 4), u32(40, bytes);
  for (uint32_t i = 0; i < frames * channels; ++i) u16(44 + i * 2, static_cast<uint16_t>(i * 2654435761u >> 16));
  return b;
}

void BM_WavDecode(benchmark::State& state) {
  const std::vector<uint8_t> song = Song(180);
  for (auto _ : state) {
    auto clip = pg::WavDecoder::DecodeBytes(song, "song");
    benchmark::DoNotOptimize(clip->samples.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(song.size()));
}
BENCHMARK(BM_WavDecode)->Unit(benchmark::kMillisecond);

void BM_DecalImages(benchmark::State& state) {
  for (auto _ : state) {
    pg::Resources res;
    pg::content::DefineDecalImages(res);
    benchmark::DoNotOptimize(res.FindTexture("Adesivo05"));
  }
}
BENCHMARK(BM_DecalImages)->Unit(benchmark::kMillisecond);

void BM_SpawnCustomised(benchmark::State& state) {
  pg::MemorySettings settings;
  settings.SetInt("RODAMODELSAVEIRO", 3);
  settings.SetInt("SOMSAVEIRO", 2);
  pg::Runtime rt(settings);
  rt.SetSceneBuilder(pg::BuildScene);
  rt.LoadFirstScene();
  rt.Advance(0.5);
  for (auto _ : state) {
    pg::GameController::Instance->IniciarJogo();
    rt.Advance(2.2);
    state.PauseTiming();
    rt.Destroy(*pg::GameController::Instance->myCar);
    rt.Advance(1.0 / 60);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_SpawnCustomised)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// Costs of the customisation work outside the frame budget's usual path.
//   BM_SongDecode         a 3-minute 44.1 kHz 16-bit stereo WAV file to a mono clip (SDL_mixer)
//   BM_DecalImages        drawing the six decal designs (once per process, at the first scene)
//   BM_SpawnCustomised    an offline drive: the truck spawned and 2.2 s of frames, until every
//                         applier has shown the customisation
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include <unistd.h>

#include "frontend/sdl_audio_decoder.h"
#include "content/decal_images.h"
#include "content/scene.h"
#include "core/game_controller.h"
#include "platform/memory_settings.h"
#include "platform/resources.h"
#include "platform/runtime.h"

namespace {

// A 3-minute 44.1 kHz 16-bit stereo WAV of noise in the temporary folder, for the process's life.
struct SongOnDisk {
  std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("pg-bench-song-" + std::to_string(::getpid()) + ".wav");
  SongOnDisk() {
    const uint32_t rate = 44100, channels = 2, frames = rate * 180;
    const uint32_t bytes = frames * channels * 2;
    std::vector<uint8_t> b(44 + bytes);
    auto u32 = [&](size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); };
    auto u16 = [&](size_t at, uint16_t v) { std::memcpy(&b[at], &v, 2); };
    std::memcpy(&b[0], "RIFF", 4), u32(4, 36 + bytes), std::memcpy(&b[8], "WAVEfmt ", 8), u32(16, 16), u16(20, 1),
        u16(22, channels), u32(24, rate), u32(28, rate * channels * 2), u16(32, channels * 2), u16(34, 16);
    std::memcpy(&b[36], "data", 4), u32(40, bytes);
    for (uint32_t i = 0; i < frames * channels; ++i) u16(44 + i * 2, static_cast<uint16_t>(i * 2654435761u >> 16));
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  }
  ~SongOnDisk() { std::filesystem::remove(path); }
};

std::string SongFile() {
  static const SongOnDisk song;
  return song.path.string();
}

// The song decoder as a headless run has it: a mixer of its own on SDL's dummy driver, opened and
// closed around each decode (inside the timing).
void BM_SongDecode(benchmark::State& state) {
  pg::SdlMixerDecoder decoder;
  if (!decoder.Decode(SongFile())) {
    state.SkipWithError("the mixer does not decode the song");
    return;
  }
  for (auto _ : state) {
    auto clip = decoder.Decode(SongFile());
    benchmark::DoNotOptimize(clip->samples.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(std::filesystem::file_size(SongFile())));
}
BENCHMARK(BM_SongDecode)->Unit(benchmark::kMillisecond);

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

// Frame and start-up costs of the garage scene.
//   BM_GarageFrame          one 1/60 s frame of the garage with nothing happening
//   BM_SceneLoad            building the scene and running its first frame, in process
//   BM_ProcessToFirstFrame  the headless game from process start to the end of its first frame
//                           (an empty script: the game exits right after that frame)
#include <benchmark/benchmark.h>

#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>

#include "content/scene.h"
#include "platform/log.h"
#include "platform/memory_settings.h"
#include "platform/runtime.h"

extern char** environ;

namespace {

void BM_GarageFrame(benchmark::State& state) {
  pg::MemorySettings settings;
  pg::Runtime rt(settings);
  rt.SetSceneBuilder(pg::BuildScene);
  rt.LoadFirstScene();
  rt.Advance(3);  // past the start-up work
  for (auto _ : state) rt.Frame(pg::Runtime::kFrameTicks);
  state.counters["objects"] = static_cast<double>(rt.objects().size());
}
BENCHMARK(BM_GarageFrame);

void BM_SceneLoad(benchmark::State& state) {
  for (auto _ : state) {
    pg::MemorySettings settings;
    pg::Runtime rt(settings);
    rt.SetSceneBuilder(pg::BuildScene);
    rt.LoadFirstScene();
    benchmark::DoNotOptimize(rt.objects().size());
  }
}
BENCHMARK(BM_SceneLoad)->Unit(benchmark::kMillisecond);

void BM_ProcessToFirstFrame(benchmark::State& state) {
  const auto profile = std::filesystem::temp_directory_path() / ("pg-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(profile);
  std::string bin = PG_GAME_BINARY, p = profile.string();
  char* argv[] = {bin.data(), const_cast<char*>("--headless"), const_cast<char*>("--profile"), p.data(),
                  const_cast<char*>("--script"), const_cast<char*>("/dev/null"), nullptr};
  for (auto _ : state) {
    pid_t pid;
    if (posix_spawn(&pid, bin.c_str(), nullptr, nullptr, argv, environ) != 0) {
      state.SkipWithError("cannot start the game");
      break;
    }
    int status = 0;
    waitpid(pid, &status, 0);
  }
  std::filesystem::remove_all(profile);
}
BENCHMARK(BM_ProcessToFirstFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

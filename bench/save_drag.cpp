// A colour drag as the player makes it, with the settings store the player runs: 5 s of dragging
// the body colour picker at 240 picks per second (four picks in every 1/60 s frame, frames paced
// to the wall clock as in the window), on a fresh save file in a temp folder.
//
// Prints, for each run:
//   pick      the game loop's cost of one pick (the picker's event to the end of saving), in µs:
//             median, p99, p99.9 and the worst one
//   saving    the time a frame spends inside the store (every write of its picks, and anything
//             the store does in the frame), in µs: median and worst frame, and the frames over 2 ms
//   behind    the most writes that the store had not yet reported saved at the end of a frame
//   flush     how long the store then takes to have every write of the drag in the file and synced
//   press     then 60 presses of the wheel buttons, one a frame: the worst frame's time in the store
// Usage: bench_save_drag [runs] [--memory]   (pin it to one core: taskset -c N bench_save_drag 3)
//   --memory  the same drag on the in-memory test store: what the game's own work costs
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/profile_file.h"
#include "platform/memory_settings.h"
#include "content/scene.h"
#include "core/game_controller.h"
#include "platform/log.h"
#include "platform/runtime.h"
#include "platform/ui.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

// Passes every call to the real store and adds up the time spent in it.
class TimedSettings final : public pg::Settings {
  template <class F>
  auto Time(F&& f) const {
    const auto start = Clock::now();
    auto result = f();
    spent_ += Clock::now() - start;
    return result;
  }

 public:
  explicit TimedSettings(pg::Settings& inner) : inner_(inner) {}
  int GetInt(std::string_view key) const override { return Time([&] { return inner_.GetInt(key); }); }
  float GetFloat(std::string_view key) const override { return Time([&] { return inner_.GetFloat(key); }); }
  std::string GetString(std::string_view key) const override { return Time([&] { return inner_.GetString(key); }); }
  void SetInt(std::string_view key, int v) override { Time([&] { inner_.SetInt(key, v), ++writes_; return 0; }); }
  void SetFloat(std::string_view key, float v) override { Time([&] { inner_.SetFloat(key, v), ++writes_; return 0; }); }
  void SetString(std::string_view key, std::string_view v) override {
    Time([&] { inner_.SetString(key, v), ++writes_; return 0; });
  }
  std::vector<Entry> All() const override { return inner_.All(); }

  // Time spent in the store since the previous call.
  Clock::duration Take() { return std::exchange(spent_, Clock::duration{}); }
  long writes() const { return writes_; }

 private:
  pg::Settings& inner_;
  mutable Clock::duration spent_{};
  long writes_ = 0;
};

double Quantile(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  const size_t at = std::min(v.size() - 1, static_cast<size_t>(std::ceil(q * static_cast<double>(v.size()))) - 1);
  return v[at];
}

struct Result {
  std::vector<double> picks;   // µs per pick
  std::vector<double> frames;  // µs in the store per frame
  long writes = 0;
  uint64_t behind = 0;
  double flushUs = 0;
  double worstPressUs = 0;
};

Result Drag(const fs::path& folder, bool memory) {
  constexpr int kFrames = 300, kPicksPerFrame = 4;
  Result r;
  std::unique_ptr<pg::Settings> store =
      memory ? std::make_unique<pg::MemorySettings>() : pg::OpenSaveFile(folder);  // as the game opens it
  store->SetInt("unlock03", 1);  // the paint panel is open to the player
  TimedSettings timed(*store);
  pg::MemoryLog log;  // the game keeps its log lines in memory as well
  pg::Runtime rt(timed);
  rt.SetSceneBuilder(pg::BuildScene);
  rt.LoadFirstScene();
  rt.Advance(0.5);  // past the start-up restores
  pg::GameController::Instance->PainelPintura();
  pg::GameController::Instance->OptPintura(1);
  rt.Advance(1.0 / 60);  // the body picker's set-up runs
  auto* picker = rt.Find("pinturaLatariaPicker")->GetComponent<pg::ColorPicker>();
  timed.Take();
  const long writesBefore = timed.writes();
  auto* sqlite = dynamic_cast<pg::SqliteSettings*>(store.get());

  const auto dragStart = Clock::now();
  for (int f = 0; f < kFrames; ++f) {
    for (int p = 0; p < kPicksPerFrame; ++p) {
      const float t = static_cast<float>(f * kPicksPerFrame + p) / (kFrames * kPicksPerFrame);
      const pg::Color c{t, 1 - t, 0.5f + 0.5f * std::sin(40 * t), 1};
      const auto start = Clock::now();
      picker->Pick(c);
      r.picks.push_back(Micros(Clock::now() - start));
    }
    rt.Frame(pg::Runtime::kFrameTicks);
    r.frames.push_back(Micros(timed.Take()));
    log.Clear();
    if (sqlite) r.behind = std::max(r.behind, sqlite->writes() - sqlite->saved());
    std::this_thread::sleep_until(dragStart + std::chrono::microseconds(1000000 * (f + 1) / 60));
  }
  r.writes = timed.writes() - writesBefore;
  const auto flushStart = Clock::now();
  if (sqlite) sqlite->Flush();
  r.flushUs = Micros(Clock::now() - flushStart);

  pg::GameController::Instance->OptPintura(4);
  pg::GameController::Instance->PainelRodas();
  for (int press = 0; press < 60; ++press) {
    pg::GameController::Instance->SelectWheel(press % 12 < 6 ? 1 : -1);
    rt.Frame(pg::Runtime::kFrameTicks);
    r.worstPressUs = std::max(r.worstPressUs, Micros(timed.Take()));
    log.Clear();
    std::this_thread::sleep_until(Clock::now() + std::chrono::microseconds(1000000 / 60));
  }
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 3;
  bool memory = false;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--memory") memory = true;
    else runs = std::max(1, atoi(argv[i]));
  }
  std::printf("5 s colour drag, 240 picks/s, 4 picks a frame, %s; times in us\n",
              memory ? "in-memory test store" : "the save file");
  std::printf("%-4s %9s %9s %9s %9s | %11s %11s %8s | %11s %6s %9s | %9s\n", "run", "pick p50", "p99", "p99.9",
              "max", "saving p50", "saving max", ">2ms", "writes/pick", "behind", "flush", "press max");
  for (int run = 1; run <= runs; ++run) {
    std::string templ = (fs::temp_directory_path() / "pg-drag-XXXXXX").string();
    const fs::path folder = mkdtemp(templ.data());
    const Result r = Drag(folder, memory);
    std::error_code ec;
    fs::remove_all(folder, ec);
    const long over = std::count_if(r.frames.begin(), r.frames.end(), [](double us) { return us > 2000; });
    std::printf("%-4d %9.1f %9.1f %9.1f %9.1f | %11.1f %11.1f %4ld/%zu | %11.1f %6llu %9.1f | %9.1f\n", run,
                Quantile(r.picks, 0.5), Quantile(r.picks, 0.99), Quantile(r.picks, 0.999), Quantile(r.picks, 1.0),
                Quantile(r.frames, 0.5), Quantile(r.frames, 1.0), over, r.frames.size(),
                static_cast<double>(r.writes) / static_cast<double>(r.picks.size()),
                static_cast<unsigned long long>(r.behind), r.flushUs, r.worstPressUs);
  }
  return 0;
}

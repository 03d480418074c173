// Cost of the settings store: a durable write (what an unlock costs the frame that grants it), the
// reads of start-up (65 keys) and of a spawned truck's colours, and opening the file. Runs on a
// fresh temp folder, so the write figure is the fsync cost of the file system the temp folder is
// on. The writes behind the game loop (colours, buttons) are measured by bench_save_drag.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "backends/sqlite_settings.h"

namespace {

namespace fs = std::filesystem;

class TempFolder {
 public:
  TempFolder() {
    std::string templ = (fs::temp_directory_path() / "pg-settings-bench-XXXXXX").string();
    path_ = mkdtemp(templ.data());
  }
  ~TempFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// A store holding a full garage profile: 65 keys of the three types.
void FillProfile(pg::Settings& s) {
  for (const char* truck : {"SAVEIRO", "AMAROK", "HILUX"}) {
    const std::string t = truck;
    for (const char* item : {"RODAMODEL", "SOM", "ADESIVO", "MOTOR", "TURBO", "NOS"}) s.SetInt(item + t, 1);
    s.SetFloat("SUSP" + t, -0.25f);
    s.SetFloat("ARO" + t, 1.1f);
    for (const char* part : {"_BODY_", "_RODAS_", "_VIDROS_"}) {
      for (const char* c : {"R", "G", "B"}) s.SetFloat(t + part + c, 0.5f);
    }
    s.SetFloat(t + "_VIDROS_A", 0.8f);
  }
  s.SetInt("CURRENTCAR", 1);
  s.SetString("MYNAME", "Concessionária");
  for (int i = 0; i < 9; ++i) s.SetInt("unlock0" + std::to_string(i), 1);
}

void BM_WriteInt(benchmark::State& state) {
  TempFolder folder;
  auto s = pg::SqliteSettings::Open(folder.path());
  int i = 0;
  for (auto _ : state) s->SetInt("unlock04", ++i);
}
BENCHMARK(BM_WriteInt)->Unit(benchmark::kMicrosecond);

void BM_WriteText(benchmark::State& state) {
  TempFolder folder;
  auto s = pg::SqliteSettings::Open(folder.path());
  int i = 0;
  for (auto _ : state) s->SetString("MYNAME", "Jogador " + std::to_string(++i));
}
BENCHMARK(BM_WriteText)->Unit(benchmark::kMicrosecond);

void BM_ReadFloat(benchmark::State& state) {
  TempFolder folder;
  auto s = pg::SqliteSettings::Open(folder.path());
  FillProfile(*s);
  for (auto _ : state) benchmark::DoNotOptimize(s->GetFloat("AMAROK_BODY_G"));
}
BENCHMARK(BM_ReadFloat);

void BM_ReadMissing(benchmark::State& state) {
  TempFolder folder;
  auto s = pg::SqliteSettings::Open(folder.path());
  FillProfile(*s);
  for (auto _ : state) benchmark::DoNotOptimize(s->GetInt("NEVERWRITTEN"));
}
BENCHMARK(BM_ReadMissing);

void BM_All(benchmark::State& state) {
  TempFolder folder;
  auto s = pg::SqliteSettings::Open(folder.path());
  FillProfile(*s);
  for (auto _ : state) benchmark::DoNotOptimize(s->All());
}
BENCHMARK(BM_All)->Unit(benchmark::kMicrosecond);

// Start-up: open the existing file (checks included) and read the profile.
void BM_OpenAndLoad(benchmark::State& state) {
  TempFolder folder;
  FillProfile(*pg::SqliteSettings::Open(folder.path()));
  for (auto _ : state) {
    auto s = pg::SqliteSettings::Open(folder.path());
    benchmark::DoNotOptimize(s->All());
  }
}
BENCHMARK(BM_OpenAndLoad)->Unit(benchmark::kMicrosecond);

// The ways of saving a drag that were weighed, on a bare SQLite file of the store's shape: one
// iteration is one frame of a 240 picks/s drag, twelve colour upserts (four picks of three
// channels). Arguments: synchronous (1 NORMAL, 2 FULL), and 1 for one transaction per frame or 0
// for one commit per write. The store the game runs is measured by bench_save_drag.
void BM_DragFrameDesign(benchmark::State& state) {
  TempFolder folder;
  sqlite3* db = nullptr;
  sqlite3_open((folder.path() / "settings.db").c_str(), &db);
  sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
  sqlite3_exec(db, state.range(0) == 2 ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL", nullptr, nullptr,
               nullptr);
  sqlite3_exec(db, "CREATE TABLE settings(key TEXT PRIMARY KEY NOT NULL, type TEXT NOT NULL, value) WITHOUT ROWID",
               nullptr, nullptr, nullptr);
  sqlite3_stmt* upsert = nullptr;
  sqlite3_prepare_v2(db,
                     "INSERT INTO settings(key, type, value) VALUES (?1, 'float', ?2)"
                     " ON CONFLICT(key) DO UPDATE SET type = excluded.type, value = excluded.value",
                     -1, &upsert, nullptr);
  const bool perFrame = state.range(1) == 1;
  double v = 0;
  for (auto _ : state) {
    if (perFrame) sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    for (int pick = 0; pick < 4; ++pick) {
      for (const char* key : {"SAVEIRO_BODY_R", "SAVEIRO_BODY_G", "SAVEIRO_BODY_B"}) {
        sqlite3_bind_text(upsert, 1, key, -1, SQLITE_STATIC);
        sqlite3_bind_double(upsert, 2, v += 0.001);
        sqlite3_step(upsert);
        sqlite3_reset(upsert);
      }
    }
    if (perFrame) sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  }
  sqlite3_finalize(upsert);
  sqlite3_close(db);
}
BENCHMARK(BM_DragFrameDesign)
    ->ArgNames({"sync", "txn_per_frame"})
    ->Args({2, 0})
    ->Args({1, 0})
    ->Args({2, 1})
    ->Args({1, 1})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

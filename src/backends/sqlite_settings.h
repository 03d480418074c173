#pragma once
// The settings store the player runs: one SQLite file, settings.db, in the player's data folder.
//
// Every write is one autocommit upsert in WAL mode with synchronous=FULL, so a write that has
// returned survives a crash of the game and a power loss. Writes are rare (button presses), so
// the fsync per write costs nothing the player feels.
//
// Open() never fails and never throws, so the game always starts:
//  - a damaged file (not a database, corrupt, or a settings table of another shape) is closed,
//    renamed with its -wal and -shm to settings.db.damaged-N (first free N), and the game starts
//    from an empty store in a fresh file; one log line says so;
//  - a folder that cannot be created or a file that cannot be opened for writing gives an
//    in-memory store for this run, and a log line says why and that nothing will be saved.
// A write that fails at run time (disk full, I/O error) is logged once per key and never thrown;
// the value still reads back for the rest of the run, it is just not on disk.
#include <filesystem>
#include <map>
#include <memory>
#include <optional>

#include "platform/settings.h"

struct sqlite3;
struct sqlite3_stmt;

namespace pg {

class SqliteSettings final : public Settings {
 public:
  // Opens (creating if needed) folder/settings.db; the folder is created like `mkdir -p`.
  // Returns an in-memory store when no file can be used (see above).
  static std::unique_ptr<Settings> Open(const std::filesystem::path& folder);

  ~SqliteSettings() override;
  SqliteSettings(const SqliteSettings&) = delete;
  SqliteSettings& operator=(const SqliteSettings&) = delete;

  int GetInt(std::string_view key) const override;
  float GetFloat(std::string_view key) const override;
  std::string GetString(std::string_view key) const override;
  void SetInt(std::string_view key, int value) override;
  void SetFloat(std::string_view key, float value) override;
  void SetString(std::string_view key, std::string_view value) override;
  std::vector<Entry> All() const override;

  const std::filesystem::path& file() const { return file_; }

  // The open file and its prepared statements (defined where it is used).
  struct Connection;

 private:
  SqliteSettings(std::filesystem::path file, std::unique_ptr<Connection> connection);

  // The stored value of a key, or nothing when it is missing or cannot be read.
  std::optional<Value> Read(std::string_view key) const;
  void Write(std::string_view key, const Value& value);
  // The first read that fails is logged; later ones would only repeat it.
  void LogReadFailure(std::string_view key, const char* reason) const;

  std::filesystem::path file_;
  std::unique_ptr<Connection> db_;
  // Values whose write failed: they hold for this run so the game sees what it wrote, and each
  // key is logged once until a later write of it reaches the disk.
  std::map<std::string, Value, std::less<>> unsaved_;
  mutable bool read_failure_logged_ = false;
};

}  // namespace pg

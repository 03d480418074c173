#pragma once
// The settings store the player runs: one SQLite file, settings.db, in the player's data folder,
// and beside it settings.db.last-good, the last good copy of it.
//
// Reads never touch the file: the whole profile (65 small values) is held in memory, loaded when
// the store opens, and a read sees the latest write at once. Writes go to the file on a writer
// thread of the store's own, in the order they were made; how soon depends on the key (Options):
//  - a durable key (every key unless told otherwise) is in the file and synced to the disk when
//    its write returns, with every write made before it: it survives a crash of the game and a
//    power cut. The caller waits for that (a fraction of a millisecond, more on a busy disk);
//  - a key written behind costs the caller a map update: the writer commits it within about
//    10 ms (synchronous=NORMAL in WAL mode: it then survives a crash of the game) and syncs it to
//    the disk within half a second (a power cut loses at most that much). A colour drag writes
//    hundreds of these a second;
//  - a key that also refreshes the last good copy (the unlocks) is durable, and the copy is taken
//    again right after it.
// A write of the value a key already holds changes nothing and is skipped.
//
// Open() never fails and never throws, so the game always starts:
//  - a damaged file (not a database, corrupt, without its settings table, or a table of another
//    shape) is closed and renamed with its -wal and -shm to settings.db.damaged-N (first free N);
//    the profile comes back from the last good copy when there is a sound one, else the game
//    starts from an empty store in a fresh file; one log line says which. A missing file with a
//    sound copy beside it comes back from the copy too, and says so;
//  - after an open that found the file sound, the store takes the last good copy (SQLite's online
//    backup API, on the writer thread);
//  - a folder that cannot be created or a file that cannot be opened for writing gives an
//    in-memory store for this run, and a log line says why and that nothing will be saved.
// A value whose storage class does not match its type (an edited file), and a read of a key with
// the getter of another type, are logged once with the key, and read as the type's zero.
// A write that fails at run time (disk full, I/O error) is logged once per key and never thrown;
// the value still reads back for the rest of the run, it is just not on disk.
//
// One thread (the game loop) uses a store; the writer thread is the store's own business.
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "platform/settings.h"

namespace pg {

class SqliteSettings final : public Settings {
 public:
  enum class Durability {
    kDurable,         // in the file and synced when the write returns
    kDurableAndCopy,  // the same, and the last good copy is taken again after it
    kBehind,          // in the file within about 10 ms, synced within half a second
  };
  struct Options {
    // How each key is written; every key is durable when this is empty.
    std::function<Durability(std::string_view key)> durability;
  };

  // Opens (creating if needed) folder/settings.db; the folder is created like `mkdir -p`.
  // Returns an in-memory store when no file can be used (see above).
  static std::unique_ptr<Settings> Open(const std::filesystem::path& folder, Options options = {});
  // The names of the save file and of its last good copy in a profile folder.
  static std::filesystem::path FileIn(const std::filesystem::path& folder);
  static std::filesystem::path CopyIn(const std::filesystem::path& folder);

  // Closing waits as Flush() does, then closes the file.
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

  // Writes are numbered from 1 in the order they were made (skipped ones take no number).
  // writes(): the number of the latest. saved(): every write up to this number is in the file
  // (it survives a crash of the game from now on), or the disk refused it and that was logged.
  uint64_t writes() const;
  uint64_t saved() const;
  // Waits for the writer: every write so far is in the file and synced, and a copy that was asked
  // for is taken.
  void Flush();

  // Replaces the whole profile with `entries` in one transaction (the file holds either the old
  // profile or the new one, never a mix), after keeping a copy of the current file beside it as
  // settings.db.before-import-N (its name goes to `keptAs`); then the last good copy is taken
  // again. Returns what went wrong, or the empty text.
  std::string ReplaceAll(const std::vector<Entry>& entries, std::filesystem::path* keptAs);

  const std::filesystem::path& file() const { return file_; }

  // The open file and its prepared statements, and the writer thread (defined where they are used).
  struct Connection;
  class Writer;

 private:
  SqliteSettings(std::filesystem::path file, std::unique_ptr<Connection> connection, Options options, bool copyNow);

  template <class T>
  T Read(std::string_view key, const char* type) const;
  void Write(std::string_view key, Value value);

  std::filesystem::path file_;
  Options options_;
  std::map<std::string, Value, std::less<>> values_;
  // Keys that are written even when they already hold the value: their file copy is not what
  // memory holds (a write the disk refused, a value of the wrong storage class).
  std::set<std::string, std::less<>> stale_;
  // Keys whose read with another getter was logged.
  mutable std::set<std::string, std::less<>> mistyped_;
  std::unique_ptr<Writer> writer_;
};

}  // namespace pg

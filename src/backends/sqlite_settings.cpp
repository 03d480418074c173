#include "backends/sqlite_settings.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <variant>

#include "platform/log.h"
#include "platform/memory_settings.h"

// Sections: the file's shape; opening and checking a file; files beside the save file (kept
// aside, fresh, restored, copied); the writer thread; Open(); reads; writes.

namespace pg {

namespace fs = std::filesystem;

namespace {

// ---- The file's shape ---------------------------------------------------------------------

constexpr const char* kFileName = "settings.db";
constexpr const char* kCopySuffix = ".last-good";

// `value` has no declared type on purpose: such a column keeps each value's own storage class.
// With REAL or NUMERIC affinity SQLite would turn the text "007" into the integer 7 and store
// -0.0 as the integer 0.
constexpr const char* kSchema =
    "CREATE TABLE settings("
    " key TEXT PRIMARY KEY NOT NULL,"
    " type TEXT NOT NULL CHECK (type IN ('int', 'float', 'text')),"
    " value"
    ") WITHOUT ROWID";
// What pragma_table_info reports for the table above: column name and primary-key position.
const std::vector<std::string> kShape = {"key:1", "type:0", "value:0"};

constexpr const char* kWrite =
    "INSERT INTO settings(key, type, value) VALUES (?1, ?2, ?3)"
    " ON CONFLICT(key) DO UPDATE SET type = excluded.type, value = excluded.value";
constexpr const char* kReadAll = "SELECT key, type, value FROM settings ORDER BY key";

// Another copy of the game on the same profile holds the write lock only for one commit or a
// checkpoint (milliseconds); wait that out rather than fail the write.
constexpr int kBusyTimeoutMs = 2000;

// Writes made behind the game loop are synced to the disk at most this long after their commit.
constexpr auto kSyncWithin = std::chrono::milliseconds(500);
// While writes behind keep coming, the writer commits them this often, until it has found nothing
// new that many times in a row.
constexpr auto kLookAgain = std::chrono::milliseconds(10);
constexpr int kQuietLooks = 10;

constexpr const char* kNotSaved = "settings are kept in memory and will not be saved when the game closes";

// ---- Opening and checking a file ----------------------------------------------------------

// Why a file could not be used. A damaged file is kept aside and replaced; any other trouble
// (permissions, a locked or read-only file, an I/O error) leaves the file exactly as it is, since
// the player's profile in it may be perfectly good.
struct Failure {
  bool damaged = false;
  std::string reason;
};

bool IsDamage(int rc) {
  const int primary = rc & 0xff;
  return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

Failure FailureOf(sqlite3* db, int rc) {
  std::string reason = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  return {IsDamage(rc), std::move(reason)};
}

// Runs one statement and collects the first column of every row as text.
int Query(sqlite3* db, const char* sql, std::vector<std::string>* rows = nullptr) {
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
  if (rc == SQLITE_OK) {
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      if (rows == nullptr) continue;
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
      rows->emplace_back(text != nullptr ? text : "");
    }
  }
  sqlite3_finalize(stmt);
  return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

// Closes a handle that is not (or no longer) a store's connection.
struct Handle {
  sqlite3* db = nullptr;
  Handle() = default;
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { sqlite3_close_v2(db); }  // also right after a failed sqlite3_open_v2, which still allocates
};

// Opens a file that must exist, read-write (a hot journal left by a crash is rolled back).
std::optional<Failure> OpenExisting(const fs::path& file, Handle& h) {
  const int rc = sqlite3_open_v2(file.c_str(), &h.db, SQLITE_OPEN_READWRITE, nullptr);
  if (rc != SQLITE_OK) return FailureOf(h.db, rc);
  sqlite3_extended_result_codes(h.db, 1);
  sqlite3_busy_timeout(h.db, kBusyTimeoutMs);
  return std::nullopt;
}

// Is this a sound settings file: intact, with the settings table in its shape.
std::optional<Failure> Check(sqlite3* db) {
  std::vector<std::string> rows;
  int rc = Query(db, "PRAGMA quick_check", &rows);
  if (rc != SQLITE_OK) return FailureOf(db, rc);
  if (rows.empty() || rows.front() != "ok") {
    return Failure{true, "integrity check: " + (rows.empty() ? std::string("no answer") : rows.front())};
  }
  rows.clear();
  rc = Query(db, "SELECT name || ':' || pk FROM pragma_table_info('settings') ORDER BY cid", &rows);
  if (rc != SQLITE_OK) return FailureOf(db, rc);
  // The game creates the table before the file takes its name, so a file without it lost it.
  if (rows.empty()) return Failure{true, "the file holds no settings table"};
  if (rows != kShape) return Failure{true, "the settings table has an unknown shape"};
  return std::nullopt;
}

}  // namespace

struct SqliteSettings::Connection {
  sqlite3* db = nullptr;
  sqlite3_stmt* write = nullptr;
  bool wal = false;   // in WAL mode (else a rollback journal, which syncs every commit)
  bool full = true;   // synchronous=FULL in force (else NORMAL)

  Connection() = default;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() {
    sqlite3_finalize(write);
    sqlite3_close_v2(db);
  }
};

namespace {

using ConnectionPtr = std::unique_ptr<SqliteSettings::Connection>;

// Opens the file and checks it before anything writes to it. Until the checks pass, closing
// must not checkpoint the WAL into the main file, and the journal mode is not switched yet
// (that rewrites the header): a damaged file is kept aside with exactly the bytes it had.
// Returning a failure closes the file.
std::variant<ConnectionPtr, Failure> Connect(const fs::path& file) {
  auto c = std::make_unique<SqliteSettings::Connection>();
  int rc = sqlite3_open_v2(file.c_str(), &c->db, SQLITE_OPEN_READWRITE, nullptr);
  if (rc != SQLITE_OK) return FailureOf(c->db, rc);
  sqlite3_extended_result_codes(c->db, 1);
  sqlite3_db_config(c->db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  sqlite3_busy_timeout(c->db, kBusyTimeoutMs);
  // SQLite quietly opens a write-protected file read-only; every write would then fail.
  if (sqlite3_db_readonly(c->db, "main") == 1) return Failure{false, "the file is read-only"};
  if (auto failure = Check(c->db)) return *failure;

  std::vector<std::string> rows;
  if ((rc = Query(c->db, "PRAGMA journal_mode=WAL", &rows)) != SQLITE_OK) return FailureOf(c->db, rc);
  c->wal = !rows.empty() && rows.front() == "wal";
  if (!c->wal) {
    // Still safe (a rollback journal with synchronous=FULL is as durable), only slower to write.
    Log("settings file " + file.string() + " cannot use WAL mode; using journal mode " +
        (rows.empty() ? std::string("?") : rows.front()));
  }
  if ((rc = Query(c->db, "PRAGMA synchronous=FULL")) != SQLITE_OK) return FailureOf(c->db, rc);
  rc = sqlite3_prepare_v3(c->db, kWrite, -1, SQLITE_PREPARE_PERSISTENT, &c->write, nullptr);
  if (rc != SQLITE_OK) return FailureOf(c->db, rc);
  sqlite3_db_config(c->db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
  return c;
}

// ---- Files beside the save file -----------------------------------------------------------

fs::path WithSuffix(const fs::path& file, const std::string& suffix) {
  fs::path out = file;
  out += suffix;
  return out;
}

bool Exists(const fs::path& p) {
  std::error_code ec;
  return fs::symlink_status(p, ec).type() != fs::file_type::not_found;
}

constexpr const char* kCompanions[] = {"-wal", "-shm"};

// Which of the file's -wal and -shm exist. Checking a WAL-mode file makes SQLite create both if
// they are missing; those are ours, empty of the player's data, and are not kept.
std::vector<std::string> CompanionsPresent(const fs::path& file) {
  std::vector<std::string> out;
  for (const char* suffix : kCompanions) {
    if (Exists(WithSuffix(file, suffix))) out.emplace_back(suffix);
  }
  return out;
}

// <file>.<tag>-N with the first N for which no such file (nor its -wal or -shm) exists yet.
std::optional<fs::path> FreeName(const fs::path& file, const std::string& tag) {
  for (int n = 1; n <= 10000; ++n) {
    fs::path name = WithSuffix(file, "." + tag + "-" + std::to_string(n));
    if (!Exists(name) && !Exists(WithSuffix(name, "-wal")) && !Exists(WithSuffix(name, "-shm"))) return name;
  }
  return std::nullopt;
}

// Renames the file to <file>.damaged-N, and the -wal and -shm that were there before along with
// it. The WAL must not stay behind: a fresh settings.db would replay the old WAL's pages and
// bring the damage back. A file that is gone leaves only its -wal and -shm to move. Returns the
// new name, or an error text when the file could not be moved.
std::variant<fs::path, std::string> KeepAside(const fs::path& file, const std::vector<std::string>& companions) {
  const auto aside = FreeName(file, "damaged");
  if (!aside) return std::string("no free damaged-N name");
  std::error_code ec;
  if (Exists(file)) fs::rename(file, *aside, ec);
  if (ec) return ec.message();
  for (const char* suffix : kCompanions) {
    const fs::path from = WithSuffix(file, suffix);
    if (!Exists(from)) continue;
    if (std::find(companions.begin(), companions.end(), suffix) == companions.end()) {
      fs::remove(from, ec);
    } else {
      fs::rename(from, WithSuffix(*aside, suffix), ec);
    }
    if (ec) return std::string(suffix).substr(1) + " file: " + ec.message();
  }
  return *aside;
}

// Syncs a file, or a folder (which makes a renamed file's new name survive a power cut).
bool SyncPath(const fs::path& path, bool folder) {
  const int fd = ::open(path.c_str(), (folder ? O_RDONLY | O_DIRECTORY : O_RDWR) | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

// Writes a whole database with `fill` under a temporary name and renames it to `file`, so that a
// file by that name is always a complete one, also after a crash or a power cut at any moment.
// The temporary file needs no journal: a crash leaves only a leftover that the next try removes.
std::optional<Failure> Install(const fs::path& file, const std::function<std::optional<Failure>(sqlite3*)>& fill) {
  const fs::path fresh = WithSuffix(file, ".new");
  std::error_code ec;
  for (const char* leftover : {"", "-journal", "-wal", "-shm"}) fs::remove(WithSuffix(fresh, leftover), ec);
  {
    Handle h;
    const int rc = sqlite3_open_v2(fresh.c_str(), &h.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) return Failure{false, FailureOf(h.db, rc).reason};
    sqlite3_extended_result_codes(h.db, 1);
    Query(h.db, "PRAGMA journal_mode=OFF");
    Query(h.db, "PRAGMA synchronous=OFF");
    if (auto failure = fill(h.db)) {
      fs::remove(fresh, ec);
      return failure;
    }
  }
  if (!SyncPath(fresh, false)) return Failure{false, std::error_code(errno, std::generic_category()).message()};
  fs::rename(fresh, file, ec);
  if (ec) return Failure{false, ec.message()};
  SyncPath(file.parent_path(), true);
  return std::nullopt;
}

// Copies the database open as `from` into the one open as `to` with SQLite's online backup API.
// (The copy takes the source's header, which asks for WAL mode: a copy opened later comes with a
// -wal and -shm of its own while it is open.)
std::optional<Failure> Backup(sqlite3* from, sqlite3* to) {
  sqlite3_backup* b = sqlite3_backup_init(to, "main", from, "main");
  if (b == nullptr) return FailureOf(to, sqlite3_errcode(to));
  const int step = sqlite3_backup_step(b, -1);
  const int rc = sqlite3_backup_finish(b);
  if (step != SQLITE_DONE) return Failure{IsDamage(step), sqlite3_errstr(step)};
  if (rc != SQLITE_OK) return FailureOf(to, rc);
  return std::nullopt;
}

// The last good copy, or a kept copy, of the database open as `from`. Returns what went wrong, or
// the empty text.
std::string BackupToFile(sqlite3* from, const fs::path& to) {
  auto failure = Install(to, [&](sqlite3* db) { return Backup(from, db); });
  return failure ? failure->reason : std::string();
}

struct Restored {
  bool present = false;  // there is a copy at all
  std::string error;     // why it could not be used; empty when the profile came back from it
};

// Brings the profile back from the last good copy into `file` (which is not there).
Restored RestoreFromCopy(const fs::path& copy, const fs::path& file) {
  if (!Exists(copy)) return {};
  Handle src;
  auto failure = OpenExisting(copy, src);
  if (!failure) failure = Check(src.db);
  if (!failure) {
    failure = Install(file, [&](sqlite3* db) { return Backup(src.db, db); });
  }
  return {true, failure ? failure->reason : std::string()};
}

std::optional<Failure> CreateFresh(const fs::path& file) {
  return Install(file, [](sqlite3* db) -> std::optional<Failure> {
    if (const int rc = Query(db, kSchema); rc != SQLITE_OK) return FailureOf(db, rc);
    return std::nullopt;
  });
}

std::unique_ptr<Settings> InMemory(const std::string& why) {
  Log(why + "; " + kNotSaved);
  return std::make_unique<MemorySettings>();
}

// ---- Values in and out of the file --------------------------------------------------------

// Binds text as a parameter; an empty view may have no data pointer, which SQLite takes as NULL.
void BindText(sqlite3_stmt* stmt, int index, std::string_view text) {
  sqlite3_bind_text64(stmt, index, text.empty() ? "" : text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

std::string ColumnText(sqlite3_stmt* stmt, int column) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
  if (text == nullptr) return {};
  return std::string(text, static_cast<size_t>(sqlite3_column_bytes(stmt, column)));
}

const char* ValueTypeName(const Settings::Value& v) {
  if (std::holds_alternative<int>(v)) return "int";
  if (std::holds_alternative<float>(v)) return "float";
  return "text";
}

const char* ZeroText(const Settings::Value& v) { return std::holds_alternative<std::string>(v) ? "the empty text" : "0"; }

const char* StorageClassName(int storage_class) {
  switch (storage_class) {
    case SQLITE_INTEGER: return "integer";
    case SQLITE_FLOAT: return "real";
    case SQLITE_TEXT: return "text";
    case SQLITE_BLOB: return "blob";
    default: return "null";
  }
}

// A row's value from its type and value columns. A value whose storage class does not match its
// type (the game writes none: an edited file) gives the type's zero and says why in `wrong`.
// Nothing for a type this game does not write.
std::optional<Settings::Value> RowValue(sqlite3_stmt* stmt, std::string* wrong) {
  const std::string type = ColumnText(stmt, 1);
  const int storage_class = sqlite3_column_type(stmt, 2);
  auto mismatch = [&] { *wrong = std::string("is stored as ") + StorageClassName(storage_class) + ", not as " + type; };
  if (type == "int") {
    const sqlite3_int64 v = sqlite3_column_int64(stmt, 2);
    if (storage_class != SQLITE_INTEGER) {
      mismatch();
      return 0;
    }
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) {
      *wrong = "is out of the range of an int";
      return 0;
    }
    return static_cast<int>(v);
  }
  if (type == "float") {
    // SQLite stores NaN as NULL; a float row with NULL can only have come from a NaN.
    // Otherwise exact: every float is a double, and the column keeps the double we wrote.
    if (storage_class == SQLITE_NULL) return std::numeric_limits<float>::quiet_NaN();
    if (storage_class != SQLITE_FLOAT) {
      mismatch();
      return 0.0f;
    }
    return static_cast<float>(sqlite3_column_double(stmt, 2));
  }
  if (type == "text") {
    if (storage_class != SQLITE_TEXT) {
      mismatch();
      return std::string();
    }
    return ColumnText(stmt, 2);
  }
  return std::nullopt;
}

bool SameValue(const Settings::Value& a, const Settings::Value& b) {
  if (a.index() != b.index()) return false;
  if (const float* fa = std::get_if<float>(&a)) return std::bit_cast<uint32_t>(*fa) == std::bit_cast<uint32_t>(std::get<float>(b));
  return a == b;
}

// Upserts one value with the prepared write statement; SQLITE_DONE when it went in.
int Upsert(sqlite3_stmt* stmt, std::string_view key, const Settings::Value& value) {
  BindText(stmt, 1, key);
  if (const int* i = std::get_if<int>(&value)) {
    sqlite3_bind_text(stmt, 2, "int", -1, SQLITE_STATIC);
    sqlite3_bind_int(stmt, 3, *i);
  } else if (const float* f = std::get_if<float>(&value)) {
    sqlite3_bind_text(stmt, 2, "float", -1, SQLITE_STATIC);
    sqlite3_bind_double(stmt, 3, static_cast<double>(*f));
  } else {
    sqlite3_bind_text(stmt, 2, "text", -1, SQLITE_STATIC);
    BindText(stmt, 3, std::get<std::string>(value));
  }
  const int rc = sqlite3_step(stmt);
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
  return rc;
}

using Values = std::map<std::string, Settings::Value, std::less<>>;

}  // namespace

// ---- The writer thread --------------------------------------------------------------------

// Owns the connection once the store is open. The game loop hands writes over (coalesced per
// key: only the latest value of a key is still to be written) and, for a durable write, waits
// until the writer has committed and synced it with everything before it. The writer commits
// what it finds in one transaction, with synchronous=NORMAL unless something in it is durable,
// and syncs what it committed that way within kSyncWithin.
//
// The writer never logs (the log belongs to the game loop): it leaves its lines as notes, which
// the game loop writes at its next write.
class SqliteSettings::Writer {
 public:
  struct Note {
    std::string key;  // the key whose write the disk refused
    std::string line;
  };

  Writer(std::unique_ptr<Connection> connection, fs::path copy, bool copyNow)
      : c_(std::move(connection)), copy_(std::move(copy)), copyWanted_(copyNow), thread_([this] { Loop(); }) {}

  ~Writer() {
    {
      std::lock_guard lock(mu_);
      stop_ = true;
    }
    work_.notify_one();
    thread_.join();
  }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  void Put(std::string_view key, const Value& value, Durability durability, std::vector<Note>* notes) {
    std::unique_lock lock(mu_);
    const bool wake = asleep_ || durability != Durability::kBehind;
    pending_.insert_or_assign(std::string(key), value);
    const uint64_t number = ++issued_;
    if (durability != Durability::kBehind) {
      syncWanted_ = number;
      if (durability == Durability::kDurableAndCopy) copyWanted_ = true;
    }
    if (wake) work_.notify_one();
    if (durability != Durability::kBehind) progress_.wait(lock, [&] { return synced_ >= number; });
    TakeNotes(notes);
  }

  // Runs `task` on the writer after every write so far is committed and synced, and waits for it.
  void Run(std::function<void(Connection&)> task, std::vector<Note>* notes) {
    std::unique_lock lock(mu_);
    tasks_.push_back(std::move(task));
    const uint64_t number = ++tasksIssued_;
    work_.notify_one();
    progress_.wait(lock, [&] { return tasksDone_ >= number; });
    TakeNotes(notes);
  }

  uint64_t issued() const {
    std::lock_guard lock(mu_);
    return issued_;
  }
  uint64_t done() const {
    std::lock_guard lock(mu_);
    return done_;
  }

  // Runs on the writer: the profile becomes exactly `entries` (see SqliteSettings::ReplaceAll).
  std::string Replace(const std::vector<Entry>& entries, const fs::path& file, fs::path* keptAs) {
    const auto keepAs = FreeName(file, "before-import");
    if (!keepAs) return "no free before-import-N name";
    if (std::string error = BackupToFile(c_->db, *keepAs); !error.empty()) {
      return "the current file cannot be kept (" + error + ")";
    }
    *keptAs = *keepAs;
    Synchronous(true);
    int rc = Query(c_->db, "BEGIN IMMEDIATE");
    if (rc == SQLITE_OK) rc = Query(c_->db, "DELETE FROM settings");
    for (const Entry& e : entries) {
      if (rc != SQLITE_OK) break;
      rc = Upsert(c_->write, e.key, e.value) == SQLITE_DONE ? SQLITE_OK : SQLITE_ERROR;
    }
    if (rc == SQLITE_OK) rc = Query(c_->db, "COMMIT");
    if (rc != SQLITE_OK) {
      std::string error = sqlite3_errmsg(c_->db);
      Query(c_->db, "ROLLBACK");
      return "the new profile cannot be written (" + error + ")";
    }
    std::vector<Note> notes;
    TakeCopy(notes);
    return notes.empty() ? std::string() : notes.front().line;
  }

 private:
  using Clock = std::chrono::steady_clock;

  // With mu_ held.
  void TakeNotes(std::vector<Note>* notes) {
    notes->insert(notes->end(), std::make_move_iterator(notes_.begin()), std::make_move_iterator(notes_.end()));
    notes_.clear();
  }

  void Loop() {
    // Mildly disfavoured by the scheduler: a write handed over does not take the core from the
    // game loop that handed it (where both share one core).
    sched_param param{};
    pthread_setschedparam(pthread_self(), SCHED_BATCH, &param);

    bool unsynced = false;          // some commits wait for a sync,
    Clock::time_point syncDue{};    // which is due then
    int quietLooks = kQuietLooks;   // looks in a row that found nothing to write
    std::unique_lock lock(mu_);
    for (;;) {
      auto urgent = [&] { return copyWanted_ || !tasks_.empty() || stop_ || syncWanted_ > synced_; };
      auto ready = [&] { return urgent() || !pending_.empty(); };
      if (quietLooks < kQuietLooks) {
        // A drag goes on: the game loop hands its writes over without waking the writer (that
        // would cost it a system call a frame), and the writer looks again in a moment.
        work_.wait_until(lock, Clock::now() + kLookAgain, urgent);
      } else {
        asleep_ = true;
        if (unsynced) {
          work_.wait_until(lock, syncDue, ready);
        } else {
          work_.wait(lock, ready);
        }
        asleep_ = false;
      }
      Values batch = std::exchange(pending_, {});
      const uint64_t last = issued_;
      const bool sync = syncWanted_ > synced_ || !tasks_.empty() || stop_ ||
                        (unsynced && Clock::now() >= syncDue);
      const bool copy = std::exchange(copyWanted_, false);
      std::vector<std::function<void(Connection&)>> tasks = std::exchange(tasks_, {});
      lock.unlock();

      quietLooks = batch.empty() ? quietLooks + 1 : 0;
      std::vector<Note> notes;
      if (!batch.empty()) Commit(batch, sync, notes);
      if (sync) {
        if (batch.empty() && unsynced) Sync();
        unsynced = false;
      } else if (!batch.empty() && !unsynced) {
        unsynced = true;
        syncDue = Clock::now() + kSyncWithin;
      }
      Publish(last, sync, 0, notes);
      if (copy) TakeCopy(notes);
      for (auto& task : tasks) task(*c_);
      Publish(last, sync, tasks.size(), notes);

      lock.lock();
      if (stop_ && pending_.empty() && tasks_.empty() && !copyWanted_) break;
    }
  }

  void Publish(uint64_t last, bool sync, size_t tasksDone, std::vector<Note>& notes) {
    {
      std::lock_guard lock(mu_);
      done_ = last;
      if (sync) synced_ = last;
      tasksDone_ += tasksDone;
      notes_.insert(notes_.end(), std::make_move_iterator(notes.begin()), std::make_move_iterator(notes.end()));
    }
    notes.clear();
    progress_.notify_all();
  }

  void Synchronous(bool full) {
    full = full || !c_->wal;  // a rollback journal is only crash-safe with FULL
    if (c_->full == full) return;
    if (Query(c_->db, full ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL") == SQLITE_OK) c_->full = full;
  }

  // One transaction for the batch; when that fails, each write alone, so that a value the disk
  // refuses does not take the others with it.
  void Commit(const Values& batch, bool sync, std::vector<Note>& notes) {
    Synchronous(sync);
    if (batch.size() > 1) {
      bool ok = Query(c_->db, "BEGIN IMMEDIATE") == SQLITE_OK;
      for (auto it = batch.begin(); ok && it != batch.end(); ++it) ok = Upsert(c_->write, it->first, it->second) == SQLITE_DONE;
      if (ok) ok = Query(c_->db, "COMMIT") == SQLITE_OK;
      if (ok) {
        for (const auto& [key, value] : batch) Landed(key);
        return;
      }
      if (!sqlite3_get_autocommit(c_->db)) Query(c_->db, "ROLLBACK");
    }
    for (const auto& [key, value] : batch) {
      if (Upsert(c_->write, key, value) == SQLITE_DONE) {  // autocommit
        Landed(key);
      } else if (refused_.insert(key).second) {
        notes.push_back({key, "settings write of " + key + " failed (" + sqlite3_errmsg(c_->db) +
                                  "); the value holds only until the game closes"});
      }
    }
  }

  void Landed(std::string_view key) {
    if (auto it = refused_.find(key); it != refused_.end()) refused_.erase(it);
  }

  // A checkpoint syncs the WAL (and then the main file) to the disk.
  void Sync() { sqlite3_wal_checkpoint_v2(c_->db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr); }

  void TakeCopy(std::vector<Note>& notes) {
    if (std::string error = BackupToFile(c_->db, copy_); !error.empty()) {
      notes.push_back({"", "the last good copy " + copy_.string() + " cannot be written (" + error + ")"});
    }
  }

  std::unique_ptr<Connection> c_;
  const fs::path copy_;
  std::set<std::string, std::less<>> refused_;  // keys whose refused write was noted

  mutable std::mutex mu_;
  std::condition_variable work_, progress_;
  Values pending_;
  uint64_t issued_ = 0, done_ = 0, synced_ = 0, syncWanted_ = 0;
  bool copyWanted_ = false;
  bool asleep_ = false;  // waiting to be woken: a write behind wakes it
  std::vector<std::function<void(Connection&)>> tasks_;
  uint64_t tasksIssued_ = 0, tasksDone_ = 0;
  bool stop_ = false;
  std::vector<Note> notes_;
  std::thread thread_;  // last: it starts once everything above is in place
};

// ---- Open() -------------------------------------------------------------------------------

fs::path SqliteSettings::FileIn(const fs::path& folder) { return folder / kFileName; }
fs::path SqliteSettings::CopyIn(const fs::path& folder) { return WithSuffix(folder / kFileName, kCopySuffix); }

std::unique_ptr<Settings> SqliteSettings::Open(const fs::path& folder, Options options) {
  if (folder.empty()) return InMemory("no settings folder is known");
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return InMemory("settings folder " + folder.string() + " cannot be created (" + ec.message() + ")");

  const fs::path file = FileIn(folder), copy = CopyIn(folder);
  auto cannotOpen = [&](const std::string& reason) {
    return InMemory("settings file " + file.string() + " cannot be opened (" + reason + ")");
  };
  bool sound = true;  // the file was found as it should be: the copy is taken again
  if (!Exists(file)) {
    // What a removed file left behind must not be replayed into the new one.
    if (auto companions = CompanionsPresent(file); !companions.empty()) {
      auto moved = KeepAside(file, companions);
      if (auto* error = std::get_if<std::string>(&moved)) return cannotOpen(*error);
    }
    const Restored restored = RestoreFromCopy(copy, file);
    if (restored.present && restored.error.empty()) {
      Log("settings file " + file.string() + " is missing; the profile comes back from the last good copy " +
          copy.string());
      sound = false;
    } else {
      if (auto failure = CreateFresh(file)) return cannotOpen(failure->reason);
      if (restored.present) {
        Log("settings file " + file.string() + " is missing and its last good copy cannot be used (" + restored.error +
            "); starting from an empty profile");
        sound = false;
      }
    }
  }

  const auto companions = CompanionsPresent(file);
  auto attempt = Connect(file);
  if (auto* failure = std::get_if<Failure>(&attempt)) {
    if (!failure->damaged) return cannotOpen(failure->reason);
    const std::string damage = failure->reason;
    auto aside = KeepAside(file, companions);
    if (auto* error = std::get_if<std::string>(&aside)) {
      return InMemory("settings file damaged (" + damage + ") and cannot be kept aside (" + *error + ")");
    }
    const std::string kept = "settings file damaged (" + damage + "); kept aside as " + std::get<fs::path>(aside).string();
    const Restored restored = RestoreFromCopy(copy, file);
    if (restored.present && restored.error.empty()) {
      Log(kept + "; the profile comes back from the last good copy " + copy.string());
    } else {
      if (auto again = CreateFresh(file)) return cannotOpen(again->reason);
      Log(kept + "; starting from an empty profile" +
          (restored.present ? " (the last good copy cannot be used: " + restored.error + ")" : std::string()));
    }
    sound = false;
    attempt = Connect(file);
    if (auto* again = std::get_if<Failure>(&attempt)) return cannotOpen(again->reason);
  }
  auto connection = std::move(std::get<ConnectionPtr>(attempt));

  // The whole profile into memory, before the writer takes the connection.
  Values values;
  std::set<std::string, std::less<>> stale;
  {
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(connection->db, kReadAll, -1, &stmt, nullptr);
    while (rc == SQLITE_OK && (rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      rc = SQLITE_OK;
      std::string key = ColumnText(stmt, 0), wrong;
      auto value = RowValue(stmt, &wrong);
      if (!value) continue;
      if (!wrong.empty()) {
        Log("settings value of " + key + " " + wrong + "; it reads as " + ZeroText(*value));
        stale.insert(key);
      }
      values.emplace(std::move(key), std::move(*value));
    }
    if (rc != SQLITE_DONE) {
      Log("settings file " + file.string() + " cannot be read to the end (" + sqlite3_errmsg(connection->db) +
          "); keys that cannot be read give 0 or empty text");
    }
    sqlite3_finalize(stmt);
  }
  std::unique_ptr<SqliteSettings> store(new SqliteSettings(file, std::move(connection), std::move(options), sound));
  store->values_ = std::move(values);  // the game loop's own: the writer never reads them
  store->stale_ = std::move(stale);
  return store;
}

SqliteSettings::SqliteSettings(fs::path file, std::unique_ptr<Connection> connection, Options options, bool copyNow)
    : file_(std::move(file)),
      options_(std::move(options)),
      writer_(std::make_unique<Writer>(std::move(connection), CopyIn(file_.parent_path()), copyNow)) {}

SqliteSettings::~SqliteSettings() {
  std::vector<Writer::Note> notes;
  if (writer_) {
    writer_->Run([](Connection&) {}, &notes);
    writer_.reset();  // closing the file checkpoints the WAL into it
  }
  for (const auto& note : notes) Log(note.line);
}

// ---- Reads --------------------------------------------------------------------------------

template <class T>
T SqliteSettings::Read(std::string_view key, const char* type) const {
  auto it = values_.find(key);
  if (it == values_.end()) return T{};
  if (const T* v = std::get_if<T>(&it->second)) return *v;
  if (mistyped_.insert(std::string(key)).second) {
    Log("settings key " + std::string(key) + " holds " + (std::holds_alternative<int>(it->second) ? "an " : "a ") +
        ValueTypeName(it->second) + ", not " + (std::string_view(type) == "int" ? "an " : "a ") + type + "; it reads as " +
        ZeroText(T{}));
  }
  return T{};
}

int SqliteSettings::GetInt(std::string_view key) const { return Read<int>(key, "int"); }
float SqliteSettings::GetFloat(std::string_view key) const { return Read<float>(key, "float"); }
std::string SqliteSettings::GetString(std::string_view key) const { return Read<std::string>(key, "text"); }

std::vector<Settings::Entry> SqliteSettings::All() const {
  std::vector<Entry> out;
  out.reserve(values_.size());
  for (const auto& [key, value] : values_) out.push_back({key, value});
  return out;
}

uint64_t SqliteSettings::writes() const { return writer_->issued(); }
uint64_t SqliteSettings::saved() const { return writer_->done(); }

void SqliteSettings::Flush() {
  std::vector<Writer::Note> notes;
  writer_->Run([](Connection&) {}, &notes);
  for (const auto& note : notes) Log(note.line);
}

// ---- Writes -------------------------------------------------------------------------------

void SqliteSettings::SetInt(std::string_view key, int value) { Write(key, value); }
void SqliteSettings::SetFloat(std::string_view key, float value) { Write(key, value); }
void SqliteSettings::SetString(std::string_view key, std::string_view value) { Write(key, std::string(value)); }

void SqliteSettings::Write(std::string_view key, Value value) {
  auto it = values_.find(key);
  if (it != values_.end() && SameValue(it->second, value) && !stale_.contains(key)) return;
  if (it == values_.end()) {
    it = values_.emplace(std::string(key), std::move(value)).first;
  } else {
    it->second = std::move(value);
  }
  const Durability durability = options_.durability ? options_.durability(key) : Durability::kDurable;
  std::vector<Writer::Note> notes;
  writer_->Put(key, it->second, durability, &notes);
  for (const auto& note : notes) {
    // The game goes on with the value it wrote; only the disk copy is missing.
    if (!note.key.empty()) stale_.insert(note.key);
    Log(note.line);
  }
}

std::string SqliteSettings::ReplaceAll(const std::vector<Entry>& entries, fs::path* keptAs) {
  std::string error;
  std::vector<Writer::Note> notes;
  writer_->Run([&](Connection&) { error = writer_->Replace(entries, file_, keptAs); }, &notes);
  for (const auto& note : notes) Log(note.line);
  if (!error.empty()) return error;
  values_.clear();
  stale_.clear();
  for (const Entry& e : entries) values_.insert_or_assign(e.key, e.value);
  return {};
}

}  // namespace pg

#include "backends/sqlite_settings.h"

#include <sqlite3.h>

#include <algorithm>
#include <limits>
#include <system_error>
#include <variant>

#include "platform/log.h"
#include "platform/memory_settings.h"

// Sections: the file's shape; opening and checking a file; keeping a damaged file aside;
// Open(); reads; writes.

namespace pg {

namespace fs = std::filesystem;

namespace {

// ---- The file's shape ---------------------------------------------------------------------

constexpr const char* kFileName = "settings.db";

// `value` has no declared type on purpose: such a column keeps each value's own storage class.
// With REAL or NUMERIC affinity SQLite would turn the text "007" into the integer 7 and store
// -0.0 as the integer 0.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS settings("
    " key TEXT PRIMARY KEY NOT NULL,"
    " type TEXT NOT NULL CHECK (type IN ('int', 'float', 'text')),"
    " value"
    ") WITHOUT ROWID";
// What pragma_table_info reports for the table above: column name and primary-key position.
const std::vector<std::string> kShape = {"key:1", "type:0", "value:0"};

constexpr const char* kRead = "SELECT type, value FROM settings WHERE key = ?1";
constexpr const char* kWrite =
    "INSERT INTO settings(key, type, value) VALUES (?1, ?2, ?3)"
    " ON CONFLICT(key) DO UPDATE SET type = excluded.type, value = excluded.value";
constexpr const char* kReadAll = "SELECT key, type, value FROM settings ORDER BY key";

// Another copy of the game on the same profile holds the write lock only for one upsert or a
// checkpoint (milliseconds); wait that out rather than fail the write.
constexpr int kBusyTimeoutMs = 2000;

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
int Query(sqlite3* db, const char* sql, std::vector<std::string>* rows) {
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

}  // namespace

struct SqliteSettings::Connection {
  sqlite3* db = nullptr;
  sqlite3_stmt* read = nullptr;
  sqlite3_stmt* write = nullptr;
  sqlite3_stmt* read_all = nullptr;

  Connection() = default;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() {
    sqlite3_finalize(read);
    sqlite3_finalize(write);
    sqlite3_finalize(read_all);
    sqlite3_close_v2(db);  // also right after a failed sqlite3_open_v2, which still allocates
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
  int rc = sqlite3_open_v2(file.c_str(), &c->db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (rc != SQLITE_OK) return FailureOf(c->db, rc);
  sqlite3_extended_result_codes(c->db, 1);
  sqlite3_db_config(c->db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  sqlite3_busy_timeout(c->db, kBusyTimeoutMs);
  // SQLite quietly opens a write-protected file read-only; every write would then fail.
  if (sqlite3_db_readonly(c->db, "main") == 1) return Failure{false, "the file is read-only"};

  std::vector<std::string> rows;
  if ((rc = Query(c->db, "PRAGMA quick_check", &rows)) != SQLITE_OK) return FailureOf(c->db, rc);
  if (rows.empty() || rows.front() != "ok") {
    return Failure{true, "integrity check: " + (rows.empty() ? std::string("no answer") : rows.front())};
  }
  rows.clear();
  rc = Query(c->db, "SELECT name || ':' || pk FROM pragma_table_info('settings') ORDER BY cid", &rows);
  if (rc != SQLITE_OK) return FailureOf(c->db, rc);
  if (!rows.empty() && rows != kShape) return Failure{true, "the settings table has an unknown shape"};

  rows.clear();
  if ((rc = Query(c->db, "PRAGMA journal_mode=WAL", &rows)) != SQLITE_OK) return FailureOf(c->db, rc);
  if (rows.empty() || rows.front() != "wal") {
    // Still safe (a rollback journal with synchronous=FULL is as durable), only slower to write.
    Log("settings file " + file.string() + " cannot use WAL mode; using journal mode " +
        (rows.empty() ? std::string("?") : rows.front()));
  }
  if ((rc = Query(c->db, "PRAGMA synchronous=FULL", nullptr)) != SQLITE_OK) return FailureOf(c->db, rc);
  if ((rc = Query(c->db, kSchema, nullptr)) != SQLITE_OK) return FailureOf(c->db, rc);
  for (auto [sql, stmt] : {std::pair{kRead, &c->read}, std::pair{kWrite, &c->write}, std::pair{kReadAll, &c->read_all}}) {
    rc = sqlite3_prepare_v3(c->db, sql, -1, SQLITE_PREPARE_PERSISTENT, stmt, nullptr);
    if (rc != SQLITE_OK) return FailureOf(c->db, rc);
  }
  sqlite3_db_config(c->db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
  return c;
}

// ---- Keeping a damaged file aside ---------------------------------------------------------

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

// Renames the file to <file>.damaged-N, with the first N for which no such file (nor its -wal
// or -shm) exists yet, and the -wal and -shm that were there before along with it. The WAL must
// not stay behind: a fresh, empty settings.db would replay the old WAL's pages and bring the
// damage back. Returns the new name, or an error text when the file could not be moved.
std::variant<fs::path, std::string> KeepAside(const fs::path& file, const std::vector<std::string>& companions) {
  fs::path aside;
  for (int n = 1;; ++n) {
    if (n > 10000) return std::string("no free damaged-N name");
    aside = WithSuffix(file, ".damaged-" + std::to_string(n));
    if (!Exists(aside) && !Exists(WithSuffix(aside, "-wal")) && !Exists(WithSuffix(aside, "-shm"))) break;
  }
  std::error_code ec;
  fs::rename(file, aside, ec);
  if (ec) return ec.message();
  for (const char* suffix : kCompanions) {
    const fs::path from = WithSuffix(file, suffix);
    if (!Exists(from)) continue;
    if (std::find(companions.begin(), companions.end(), suffix) == companions.end()) {
      fs::remove(from, ec);
    } else {
      fs::rename(from, WithSuffix(aside, suffix), ec);
    }
    if (ec) return std::string(suffix).substr(1) + " file: " + ec.message();
  }
  return aside;
}

std::unique_ptr<Settings> InMemory(const std::string& why) {
  Log(why + "; " + kNotSaved);
  return std::make_unique<MemorySettings>();
}

}  // namespace

// ---- Open() -------------------------------------------------------------------------------

std::unique_ptr<Settings> SqliteSettings::Open(const fs::path& folder) {
  if (folder.empty()) return InMemory("no settings folder is known");
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return InMemory("settings folder " + folder.string() + " cannot be created (" + ec.message() + ")");

  const fs::path file = folder / kFileName;
  const auto companions = CompanionsPresent(file);
  auto attempt = Connect(file);
  if (auto* failure = std::get_if<Failure>(&attempt)) {
    if (!failure->damaged) {
      return InMemory("settings file " + file.string() + " cannot be opened (" + failure->reason + ")");
    }
    const std::string damage = failure->reason;
    auto aside = KeepAside(file, companions);
    if (auto* error = std::get_if<std::string>(&aside)) {
      return InMemory("settings file damaged (" + damage + ") and cannot be kept aside (" + *error + ")");
    }
    Log("settings file damaged (" + damage + "); kept aside as " + std::get<fs::path>(aside).string() +
        "; starting from an empty profile");
    attempt = Connect(file);
    if (auto* again = std::get_if<Failure>(&attempt)) {
      return InMemory("settings file " + file.string() + " cannot be opened (" + again->reason + ")");
    }
  }
  return std::unique_ptr<Settings>(new SqliteSettings(file, std::move(std::get<ConnectionPtr>(attempt))));
}

SqliteSettings::SqliteSettings(fs::path file, std::unique_ptr<Connection> connection)
    : file_(std::move(file)), db_(std::move(connection)) {}

SqliteSettings::~SqliteSettings() = default;

// ---- Reads --------------------------------------------------------------------------------

namespace {

// Resets a statement when a call is done with it. A read statement left un-reset would hold
// its read snapshot: later reads would not see newer data and checkpoints could not finish.
class InUse {
 public:
  explicit InUse(sqlite3_stmt* stmt) : stmt_(stmt) {}
  InUse(const InUse&) = delete;
  InUse& operator=(const InUse&) = delete;
  ~InUse() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }

 private:
  sqlite3_stmt* stmt_;
};

// Binds text as a parameter; an empty view may have no data pointer, which SQLite takes as NULL.
void BindText(sqlite3_stmt* stmt, int index, std::string_view text) {
  sqlite3_bind_text64(stmt, index, text.empty() ? "" : text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
}

std::string ColumnText(sqlite3_stmt* stmt, int column) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
  if (text == nullptr) return {};
  return std::string(text, static_cast<size_t>(sqlite3_column_bytes(stmt, column)));
}

// A row's value from its type and value columns; nothing for a type this game does not write.
std::optional<Settings::Value> ColumnValue(sqlite3_stmt* stmt, int type_column, int value_column) {
  const auto* type_text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, type_column));
  const std::string_view type = type_text != nullptr ? type_text : "";
  std::optional<Settings::Value> out;
  if (type == "int") {
    out.emplace(std::in_place_type<int>, sqlite3_column_int(stmt, value_column));
  } else if (type == "float") {
    // SQLite stores NaN as NULL; a float row with NULL can only have come from a NaN.
    // Otherwise exact: every float is a double, and the column keeps the double we wrote.
    const bool nan = sqlite3_column_type(stmt, value_column) == SQLITE_NULL;
    out.emplace(std::in_place_type<float>, nan ? std::numeric_limits<float>::quiet_NaN()
                                               : static_cast<float>(sqlite3_column_double(stmt, value_column)));
  } else if (type == "text") {
    out.emplace(std::in_place_type<std::string>, ColumnText(stmt, value_column));
  }
  return out;
}

template <class T>
T As(const std::optional<Settings::Value>& value) {
  if (value) {
    if (const T* v = std::get_if<T>(&*value)) return *v;
  }
  return T{};
}

}  // namespace

std::optional<Settings::Value> SqliteSettings::Read(std::string_view key) const {
  if (auto it = unsaved_.find(key); it != unsaved_.end()) return it->second;
  InUse use(db_->read);
  BindText(db_->read, 1, key);
  const int rc = sqlite3_step(db_->read);
  if (rc == SQLITE_ROW) return ColumnValue(db_->read, 0, 1);
  if (rc != SQLITE_DONE) LogReadFailure(key, sqlite3_errmsg(db_->db));
  return std::nullopt;
}

void SqliteSettings::LogReadFailure(std::string_view key, const char* reason) const {
  if (read_failure_logged_) return;
  read_failure_logged_ = true;
  Log("settings read of " + std::string(key) + " failed (" + reason + "); keys that cannot be read give 0 or empty text");
}

int SqliteSettings::GetInt(std::string_view key) const { return As<int>(Read(key)); }
float SqliteSettings::GetFloat(std::string_view key) const { return As<float>(Read(key)); }
std::string SqliteSettings::GetString(std::string_view key) const { return As<std::string>(Read(key)); }

std::vector<Settings::Entry> SqliteSettings::All() const {
  std::vector<Entry> out;
  {
    InUse use(db_->read_all);
    int rc;
    while ((rc = sqlite3_step(db_->read_all)) == SQLITE_ROW) {
      if (auto value = ColumnValue(db_->read_all, 1, 2)) out.push_back({ColumnText(db_->read_all, 0), *value});
    }
    if (rc != SQLITE_DONE) LogReadFailure("(all keys)", sqlite3_errmsg(db_->db));
  }
  // ORDER BY key compares bytes, as std::string does, so the merge keeps the order.
  for (const auto& [key, value] : unsaved_) {
    auto at = std::lower_bound(out.begin(), out.end(), key, [](const Entry& e, const std::string& k) { return e.key < k; });
    if (at != out.end() && at->key == key) {
      at->value = value;
    } else {
      out.insert(at, {key, value});
    }
  }
  return out;
}

// ---- Writes -------------------------------------------------------------------------------

void SqliteSettings::SetInt(std::string_view key, int value) { Write(key, value); }
void SqliteSettings::SetFloat(std::string_view key, float value) { Write(key, value); }
void SqliteSettings::SetString(std::string_view key, std::string_view value) { Write(key, std::string(value)); }

void SqliteSettings::Write(std::string_view key, const Value& value) {
  sqlite3_stmt* stmt = db_->write;
  std::string reason;
  {
    InUse use(stmt);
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
    if (sqlite3_step(stmt) == SQLITE_DONE) {  // autocommit: durable once it returns
      if (auto it = unsaved_.find(key); it != unsaved_.end()) unsaved_.erase(it);
      return;
    }
    reason = sqlite3_errmsg(db_->db);
  }
  // The game goes on with the value it wrote; only the disk copy is missing.
  const bool first = unsaved_.insert_or_assign(std::string(key), value).second;
  if (first) {
    Log("settings write of " + std::string(key) + " failed (" + reason + "); the value holds only until the game closes");
  }
}

}  // namespace pg

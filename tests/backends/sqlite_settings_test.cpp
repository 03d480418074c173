// The SQLite settings store, tested on real files and real processes: values keep their type
// and exact bits, writes survive the process (also a SIGKILL in the middle of a write), a
// damaged file is kept aside and replaced by an empty store, and a folder or file that cannot
// be used still lets the game start.
#include "backends/sqlite_settings.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <bit>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <random>
#include <sstream>
#include <thread>

#include "platform/log.h"

namespace pg {
namespace {

namespace fs = std::filesystem;
using Value = Settings::Value;

// ---- Helpers ------------------------------------------------------------------------------

void Put(Settings& s, const std::string& key, const Value& v) {
  if (const int* i = std::get_if<int>(&v)) s.SetInt(key, *i);
  if (const float* f = std::get_if<float>(&v)) s.SetFloat(key, *f);
  if (const std::string* t = std::get_if<std::string>(&v)) s.SetString(key, *t);
}

// The value read back with the getter of its own type.
Value Get(const Settings& s, const std::string& key, const Value& like) {
  if (std::holds_alternative<int>(like)) return s.GetInt(key);
  if (std::holds_alternative<float>(like)) return s.GetFloat(key);
  return s.GetString(key);
}

// Same type and same value; floats compare by their bits (so -0.0 differs from 0.0) except that
// every NaN is the same NaN.
bool Same(const Value& a, const Value& b) {
  if (a.index() != b.index()) return false;
  if (const float* fa = std::get_if<float>(&a)) {
    const float fb = std::get<float>(b);
    if (std::isnan(*fa) || std::isnan(fb)) return std::isnan(*fa) && std::isnan(fb);
    return std::bit_cast<uint32_t>(*fa) == std::bit_cast<uint32_t>(fb);
  }
  return a == b;
}

std::string Show(const Value& v) {
  if (const int* i = std::get_if<int>(&v)) return "int " + std::to_string(*i);
  if (const float* f = std::get_if<float>(&v)) return "float " + Str(*f);
  const auto& t = std::get<std::string>(v);
  return "text \"" + (t.size() > 40 ? t.substr(0, 40) + "...(" + std::to_string(t.size()) + " bytes)" : t) + "\"";
}

std::map<std::string, Value> AsMap(const std::vector<Settings::Entry>& entries) {
  std::map<std::string, Value> out;
  for (const auto& e : entries) out.emplace(e.key, e.value);
  return out;
}

// The bytes of a file; empty when there is no such file.
std::string ReadBytes(const fs::path& p) {
  if (!fs::is_regular_file(p)) return {};
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string RandomBytes(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string out(n, '\0');
  for (char& c : out) c = static_cast<char>(rng() & 0xff);
  return out;
}

// Runs `body` in a forked child and returns what it returned: the empty text when all went
// well, else what went wrong. The child leaves with _exit, so nothing of the test runner's
// state (atexit handlers, buffered output) runs twice.
std::string InChild(const std::function<std::string()>& body) {
  int fds[2];
  if (pipe(fds) != 0) return "pipe failed";
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    std::string report;
    try {
      report = body();
    } catch (const std::exception& e) {
      report = std::string("exception: ") + e.what();
    }
    for (size_t done = 0; done < report.size();) {
      const ssize_t n = write(fds[1], report.data() + done, report.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    _exit(0);
  }
  close(fds[1]);
  std::string report;
  char buf[4096];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    report.append(buf, static_cast<size_t>(n));
  }
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) report += " [child ended abnormally]";
  return report;
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Forks a child that runs `writer`, which writes for ever and sends a Record through the pipe it
// is given after every write; once `records` of them have come (or the child stopped sending),
// waits `pause` and SIGKILLs it. Returns every record it sent. Records of a few bytes are
// written atomically to a pipe, so a record is whole or absent.
template <class Record>
std::vector<Record> KillWriter(int records, std::chrono::microseconds pause, const std::function<void(int fd)>& writer) {
  std::vector<Record> got;
  int fds[2];
  if (pipe(fds) != 0) {
    ADD_FAILURE() << "pipe failed";
    return got;
  }
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    writer(fds[1]);
    _exit(1);
  }
  close(fds[1]);
  auto readRecord = [&] {
    Record r;
    for (;;) {
      const ssize_t n = read(fds[0], &r, sizeof r);
      if (n == sizeof r) {
        got.push_back(r);
        return true;
      }
      if (n < 0 && errno == EINTR) continue;
      return false;
    }
  };
  for (int k = 0; k < records && readRecord(); ++k) {
  }
  std::this_thread::sleep_for(pause);
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status)) << "the writer ended on its own: " << status;
  while (readRecord()) {
  }
  close(fds[0]);
  return got;
}

class SqliteSettingsTest : public ::testing::Test {
 protected:
  SqliteSettingsTest() {
    std::string templ = (fs::temp_directory_path() / "pg-settings-XXXXXX").string();
    folder_ = mkdtemp(templ.data());
  }
  ~SqliteSettingsTest() override {
    // Tests take write permission away; give it back so the folder can be removed.
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder_, ec); it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::permissions(folder_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(folder_, ec);
  }

  std::unique_ptr<Settings> Open() { return SqliteSettings::Open(folder_); }
  fs::path Db() const { return folder_ / "settings.db"; }
  fs::path Copy() const { return folder_ / "settings.db.last-good"; }
  fs::path Aside(int n, const char* suffix = "") const {
    return folder_ / ("settings.db.damaged-" + std::to_string(n) + suffix);
  }

  fs::path folder_;
  MemoryLog log_;
};

// ---- Values -------------------------------------------------------------------------------

TEST_F(SqliteSettingsTest, ValuesKeepTypeAndExactBitsAcrossReopen) {
  const std::vector<std::pair<std::string, Value>> cases = {
      {"CURRENTCAR", 0},
      {"int.minus", -1},
      {"int.min", INT_MIN},
      {"int.max", INT_MAX},
      {"AROSAVEIRO", 1.1f},
      {"SUSPAMAROK", -0.5f},
      {"float.979", 97.9f},
      {"float.denormal", std::numeric_limits<float>::denorm_min()},
      {"float.max", std::numeric_limits<float>::max()},
      {"float.inf", std::numeric_limits<float>::infinity()},
      {"float.minus_inf", -std::numeric_limits<float>::infinity()},
      {"float.minus_zero", -0.0f},
      {"float.nan", std::numeric_limits<float>::quiet_NaN()},
      {"MYNAME", std::string("Concessionária do João 🚚")},
      {"text.empty", std::string()},
      // Would turn into numbers in a column with numeric affinity.
      {"text.leading_zeros", std::string("007")},
      {"text.exponent", std::string("1e3")},
      {"text.sql", std::string("x'); DROP TABLE settings; --")},
      {"text.nul", std::string("a\0b", 3)},
      {"text.long", std::string(200000, 'z')},
      {"", std::string("the empty key")},
      {"key with 'quotes' and ção", 42},
  };
  {
    auto s = Open();
    for (const auto& [key, v] : cases) Put(*s, key, v);
    for (const auto& [key, v] : cases) EXPECT_TRUE(Same(Get(*s, key, v), v)) << key << ": " << Show(Get(*s, key, v));
  }
  auto s = Open();
  ASSERT_NE(dynamic_cast<SqliteSettings*>(s.get()), nullptr);
  for (const auto& [key, v] : cases) EXPECT_TRUE(Same(Get(*s, key, v), v)) << key << ": " << Show(Get(*s, key, v));

  auto expected = cases;
  std::sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  const auto all = s->All();
  ASSERT_EQ(all.size(), expected.size());
  for (size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(all[i].key, expected[i].first);
    EXPECT_TRUE(Same(all[i].value, expected[i].second)) << all[i].key << ": " << Show(all[i].value);
  }
  EXPECT_TRUE(log_.lines().empty());
}

TEST_F(SqliteSettingsTest, MissingKeyAndOtherTypeReadAsZero) {
  auto s = Open();
  s->SetInt("unlock04", 1);
  s->SetFloat("SUSPHILUX", -0.25f);
  s->SetString("MYNAME", "Zé");

  EXPECT_EQ(s->GetFloat("unlock04"), 0.0f);
  EXPECT_EQ(s->GetString("unlock04"), "");
  EXPECT_EQ(s->GetInt("SUSPHILUX"), 0);
  EXPECT_EQ(s->GetString("SUSPHILUX"), "");
  EXPECT_EQ(s->GetInt("MYNAME"), 0);
  EXPECT_EQ(s->GetFloat("MYNAME"), 0.0f);
  for (const char* key : {"NEVERWRITTEN", "unlock4", "UNLOCK04", "unlock04 "}) {
    EXPECT_EQ(s->GetInt(key), 0) << key;
    EXPECT_EQ(s->GetFloat(key), 0.0f) << key;
    EXPECT_EQ(s->GetString(key), "") << key;
  }
}

TEST_F(SqliteSettingsTest, WritingAnotherTypeReplacesValueAndType) {
  const std::vector<Value> writes = {7, std::string("sete"), 7.5f, 8};
  for (const Value& v : writes) {
    SCOPED_TRACE(Show(v));
    {
      auto s = Open();
      Put(*s, "KEY", v);
      ASSERT_EQ(s->All().size(), 1u);
    }
    auto s = Open();
    const auto all = s->All();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_TRUE(Same(all[0].value, v)) << Show(all[0].value);
    // Only the getter of the new type sees it.
    EXPECT_EQ(s->GetInt("KEY"), std::holds_alternative<int>(v) ? std::get<int>(v) : 0);
    EXPECT_EQ(s->GetFloat("KEY"), std::holds_alternative<float>(v) ? std::get<float>(v) : 0.0f);
    EXPECT_EQ(s->GetString("KEY"), std::holds_alternative<std::string>(v) ? std::get<std::string>(v) : "");
  }
}

// ---- Durability ---------------------------------------------------------------------------

TEST_F(SqliteSettingsTest, WritesOfAnotherProcessAreReadBack) {
  const std::string report = InChild([&] {
    auto s = SqliteSettings::Open(folder_);
    s->SetInt("RODAMODELHILUX", 5);
    s->SetFloat("HILUX_BODY_R", 0.3f);
    s->SetString("MYNAME", "Inválido");
    return std::string();
  });
  ASSERT_EQ(report, "");

  auto s = Open();
  EXPECT_EQ(s->GetInt("RODAMODELHILUX"), 5);
  EXPECT_EQ(s->GetFloat("HILUX_BODY_R"), 0.3f);
  EXPECT_EQ(s->GetString("MYNAME"), "Inválido");
  EXPECT_EQ(s->All().size(), 3u);
  EXPECT_TRUE(log_.lines().empty());
}

// Write number i of the kill test: twelve keys in turn, and each key changes type every round.
constexpr uint32_t kKillKeys = 12;
std::string KillKey(uint32_t i) { return "KEY" + std::to_string(i % kKillKeys); }
Value KillValue(uint32_t i) {
  switch ((i / kKillKeys) % 3) {
    case 0: return static_cast<int>(i) * 7 - 3;
    case 1: return static_cast<float>(i) / 3.0f;
    default: return "v" + std::to_string(i) + " ção";
  }
}

// A child writes in a loop and acknowledges every write that returned through a pipe; it is
// SIGKILLed at a random moment (while it opens the file, between writes, inside a write). After
// each kill every acknowledged write must be there with its exact value. The one write in
// flight at the kill may or may not have landed; nothing else may differ, and the file is never
// found damaged.
TEST_F(SqliteSettingsTest, AcknowledgedWritesSurviveSigkillAtAnyMoment) {
  constexpr int kCycles = 150;
  std::mt19937 rng(7);
  std::map<std::string, Value> model;  // every key's value as found by the last check
  uint32_t next = 0;                   // the first write number of the next child
  int acknowledged = 0;
  int landed_in_flight = 0;

  for (int cycle = 0; cycle < kCycles; ++cycle) {
    SCOPED_TRACE("cycle " + std::to_string(cycle));
    const int acks_before_kill = std::uniform_int_distribution<int>(0, 24)(rng);
    const std::chrono::microseconds pause(std::uniform_int_distribution<int>(0, 400)(rng));
    const auto acks = KillWriter<uint32_t>(acks_before_kill, pause, [&](int fd) {
      auto s = SqliteSettings::Open(folder_);
      for (uint32_t i = next;; ++i) {
        Put(*s, KillKey(i), KillValue(i));
        if (write(fd, &i, sizeof i) != sizeof i) _exit(1);
      }
    });
    const std::optional<uint32_t> last = acks.empty() ? std::nullopt : std::optional<uint32_t>(acks.back());

    if (last) {
      for (uint32_t i = next; i <= *last; ++i) model[KillKey(i)] = KillValue(i);
      acknowledged += static_cast<int>(*last - next + 1);
    }
    const uint32_t in_flight = last ? *last + 1 : next;

    MemoryLog log;
    auto s = Open();
    ASSERT_EQ(log.lines(), std::vector<std::string>{});
    auto stored = AsMap(s->All());
    s.reset();
    for (const auto& [key, v] : stored) ASSERT_TRUE(key.starts_with("KEY")) << key;
    for (uint32_t k = 0; k < kKillKeys; ++k) {
      const std::string key = KillKey(k);
      auto expected = model.find(key);
      auto actual = stored.find(key);
      const bool may_be_in_flight = KillKey(in_flight) == key;
      if (may_be_in_flight && actual != stored.end() && Same(actual->second, KillValue(in_flight))) {
        model[key] = actual->second;
        ++landed_in_flight;
        continue;
      }
      if (expected == model.end()) {
        ASSERT_EQ(actual, stored.end()) << key << " holds " << Show(actual->second) << ", never acknowledged";
      } else {
        ASSERT_NE(actual, stored.end()) << key << " lost, expected " << Show(expected->second);
        ASSERT_TRUE(Same(actual->second, expected->second))
            << key << " holds " << Show(actual->second) << ", expected " << Show(expected->second);
      }
    }
    next = in_flight + 1;
  }
  // The parent waits for 12 acknowledgements per cycle on average.
  EXPECT_GT(acknowledged, kCycles) << "the writers hardly wrote anything";
  RecordProperty("acknowledged", acknowledged);
  RecordProperty("landed_in_flight", landed_in_flight);
  EXPECT_FALSE(fs::exists(Aside(1)));
}

// Write number i of the drag kill test: a drag's colours, twelve keys in turn, and now and then
// an unlock between them.
bool DragUnlock(uint32_t i) { return i % 50 == 49; }
std::string DragKey(uint32_t i) { return DragUnlock(i) ? "unlock0" + std::to_string(i / 50 % 9) : "COLOUR" + std::to_string(i % 12); }
Value DragValue(uint32_t i) { return DragUnlock(i) ? Value(static_cast<int>(i)) : Value(static_cast<float>(i) / 7.0f); }

// As the game saves: colours behind the game loop, unlocks durable with a fresh copy.
SqliteSettings::Options DragOptions() {
  return {[](std::string_view key) {
    return key.starts_with("unlock") ? SqliteSettings::Durability::kDurableAndCopy : SqliteSettings::Durability::kBehind;
  }};
}

// A child drags (three writes a pick, a pick every 200 µs) and after every write sends how many
// of its writes the store reports saved; it is SIGKILLed at a random moment. The file must then
// hold exactly what the writes up to some point made of it (writes land in order, none half),
// and that point is no earlier than what the store last reported saved: every write reported
// saved is there, and so is every unlock whose write returned.
TEST_F(SqliteSettingsTest, WritesReportedSavedSurviveSigkillInTheMiddleOfADrag) {
  constexpr int kCycles = 30;
  std::mt19937 rng(11);
  std::map<std::string, Value> model;  // the file's content as the last check found it
  uint32_t next = 0;                   // the first write number of the next child
  uint64_t reportedSaved = 0, unlocksReturned = 0;

  for (int cycle = 0; cycle < kCycles; ++cycle) {
    SCOPED_TRACE("cycle " + std::to_string(cycle));
    const int recordsBeforeKill = std::uniform_int_distribution<int>(0, 150)(rng);
    const std::chrono::microseconds pause(std::uniform_int_distribution<int>(0, 3000)(rng));
    // {write number in this child, how many of its writes the store reported saved}
    const auto records = KillWriter<std::array<uint64_t, 2>>(recordsBeforeKill, pause, [&](int fd) {
      auto s = SqliteSettings::Open(folder_, DragOptions());
      auto* store = dynamic_cast<SqliteSettings*>(s.get());
      if (store == nullptr) _exit(1);
      for (uint64_t k = 0;; ++k) {
        Put(*s, DragKey(next + static_cast<uint32_t>(k)), DragValue(next + static_cast<uint32_t>(k)));
        const std::array<uint64_t, 2> record = {k, store->saved()};
        if (write(fd, record.data(), sizeof record) != sizeof record) _exit(1);
        if (k % 3 == 2) std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    });
    const std::optional<uint64_t> lastWrite = records.empty() ? std::nullopt : std::optional<uint64_t>(records.back()[0]);
    uint64_t saved = records.empty() ? 0 : records.back()[1];
    // Writes 0 .. lastWrite returned; the one after may have been under way.
    const uint64_t upTo = lastWrite ? *lastWrite + 2 : 1;
    // A durable write returns once it is in the file, with every write before it.
    for (uint64_t k = 0; lastWrite && k <= *lastWrite; ++k) {
      if (!DragUnlock(next + static_cast<uint32_t>(k))) continue;
      ++unlocksReturned;
      saved = std::max(saved, k + 1);
    }
    reportedSaved += saved;

    MemoryLog log;
    std::map<std::string, Value> stored;
    {
      auto s = Open();
      stored = AsMap(s->All());
    }
    ASSERT_EQ(log.lines(), std::vector<std::string>{});
    // The first n writes made the file what it is, for one n from `saved` to `upTo`.
    std::map<std::string, Value> state = model;
    auto matches = [&] {
      if (state.size() != stored.size()) return false;
      for (const auto& [key, v] : state) {
        auto it = stored.find(key);
        if (it == stored.end() || !Same(it->second, v)) return false;
      }
      return true;
    };
    for (uint64_t k = 0; k < saved; ++k) state[DragKey(next + k)] = DragValue(next + k);
    bool found = false;
    for (uint64_t n = saved; n <= upTo && !found; ++n) {
      found = matches();
      if (!found) state[DragKey(next + n)] = DragValue(next + n);
    }
    ASSERT_TRUE(found) << "the file is not what the first " << saved << " to " << upTo << " writes made it";
    model = stored;
    next += static_cast<uint32_t>(upTo);
  }
  EXPECT_GT(reportedSaved, 10u * kCycles) << "the writers hardly saved anything";
  EXPECT_GT(unlocksReturned, 0u);
  EXPECT_FALSE(fs::exists(Aside(1)));
}

// A write that the disk refuses (here the file-size limit, as a full disk would) is logged once
// for its key, throws nothing, and the value holds for the rest of the run; other writes go on
// reaching the disk, and the file is sound afterwards.
TEST_F(SqliteSettingsTest, RefusedWriteIsLoggedOnceAndTheGameGoesOn) {
  const std::string big(1 << 20, 'n');
  const std::string report = InChild([&] {
    MemoryLog log;
    auto s = SqliteSettings::Open(folder_);
    s->SetInt("unlock04", 1);
    std::error_code ec;
    uintmax_t largest = 0;
    for (const auto& entry : fs::directory_iterator(folder_)) largest = std::max(largest, entry.file_size(ec));
    signal(SIGXFSZ, SIG_IGN);  // the write then fails with EFBIG instead of killing the process
    const rlimit limit{static_cast<rlim_t>(largest + 64 * 1024), static_cast<rlim_t>(largest + 64 * 1024)};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return std::string("setrlimit failed");

    std::ostringstream out;
    s->SetString("MYNAME", big);
    s->SetString("MYNAME", big + "!");
    if (s->GetString("MYNAME") != big + "!") out << "the refused value does not read back; ";
    if (AsMap(s->All()).count("MYNAME") == 0) out << "All() misses the refused value; ";
    s->SetInt("unlock05", 1);
    if (s->GetInt("unlock05") != 1) out << "a later write does not read back; ";
    int mentions = 0;
    for (const auto& line : log.lines()) {
      if (Contains(line, "MYNAME") && Contains(line, "failed")) ++mentions;
    }
    if (mentions != 1 || log.lines().size() != 1) {
      out << "log lines:";
      for (const auto& line : log.lines()) out << " [" << line << "]";
    }
    return out.str();
  });
  EXPECT_EQ(report, "");

  auto s = Open();
  EXPECT_EQ(s->GetInt("unlock04"), 1);
  EXPECT_EQ(s->GetInt("unlock05"), 1);
  EXPECT_EQ(s->GetString("MYNAME"), "");
  EXPECT_EQ(log_.lines(), std::vector<std::string>{});
}

// ---- Damaged files and the last good copy -------------------------------------------------

// Every key written behind: a profile of many keys is written in a few commits.
SqliteSettings::Options AllBehind() {
  return {[](std::string_view) { return SqliteSettings::Durability::kBehind; }};
}

// A profile as the game writes it, big enough to span many pages, then opened once more so that
// the last good copy holds all of it.
void WriteBigProfile(const fs::path& folder) {
  {
    auto s = SqliteSettings::Open(folder, AllBehind());
    s->SetInt("unlock04", 1);
    s->SetString("MYNAME", "Zé");
    for (int i = 0; i < 300; ++i) s->SetString("KEY" + std::to_string(i), std::string(200, static_cast<char>('a' + i % 26)));
  }
  SqliteSettings::Open(folder).reset();
}

// Overwrites a page in the middle of the file with noise.
void OverwriteMiddlePage(const fs::path& db) {
  std::string bytes = ReadBytes(db);
  const size_t pages = bytes.size() / 4096;
  bytes.replace(pages / 2 * 4096, 4096, RandomBytes(4096, 3));
  WriteBytes(db, bytes);
}

// Overwrites the middle half of the file's pages with noise. The layout of the file depends on how
// the writer happened to group its commits, and one page in the middle may be a free page or one
// whose newer version is in the WAL (SQLite then never reads it): half the pages cannot all be.
void OverwriteMiddlePages(const fs::path& db) {
  std::string bytes = ReadBytes(db);
  const size_t pages = bytes.size() / 4096;
  bytes.replace(pages / 4 * 4096, pages / 2 * 4096, RandomBytes(pages / 2 * 4096, 3));
  WriteBytes(db, bytes);
}

void Exec(const fs::path& file, const char* sql) {
  sqlite3* db = nullptr;
  sqlite3_open(file.c_str(), &db);
  char* error = nullptr;
  sqlite3_exec(db, sql, nullptr, nullptr, &error);
  EXPECT_EQ(error, nullptr) << error << " in " << sql;
  sqlite3_free(error);
  sqlite3_close(db);
}

struct DamageCase {
  const char* name;
  std::function<void(const fs::path& folder)> make;  // damages the settings.db of a big profile
};

void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

const DamageCase kDamage[] = {
    {"GarbageBytesWithAStrayWal",
     [](const fs::path& folder) {
       WriteBytes(folder / "settings.db", RandomBytes(3 * 4096, 1));
       WriteBytes(folder / "settings.db-wal", RandomBytes(5000, 2));
     }},
    {"Truncated", [](const fs::path& folder) {
       const fs::path db = folder / "settings.db";
       fs::resize_file(db, fs::file_size(db) * 3 / 5 + 100);
     }},
    {"TruncatedHeader", [](const fs::path& folder) { fs::resize_file(folder / "settings.db", 60); }},
    // SQLite itself takes files of 0 and 1 byte for empty databases.
    {"TruncatedTo0Bytes", [](const fs::path& folder) { fs::resize_file(folder / "settings.db", 0); }},
    {"TruncatedTo1Byte", [](const fs::path& folder) { fs::resize_file(folder / "settings.db", 1); }},
    {"TruncatedTo100Bytes", [](const fs::path& folder) { fs::resize_file(folder / "settings.db", 100); }},
    {"PageOverwrittenInTheMiddle", [](const fs::path& folder) { OverwriteMiddlePage(folder / "settings.db"); }},
    // The game died with writes still in the WAL: checking the file must not checkpoint them
    // into the damaged file, and the WAL goes aside with it.
    {"PagesOverwrittenWithWritesInTheWal",
     [](const fs::path& folder) {
       InChild([&] {
         SqliteSettings::Open(folder).release()->SetString("ZZ", std::string(300, 'z'));
         return std::string();
       });
       ASSERT_TRUE(fs::exists(folder / "settings.db-wal"));
       OverwriteMiddlePages(folder / "settings.db");
     }},
    {"TableDropped", [](const fs::path& folder) { Exec(folder / "settings.db", "DROP TABLE settings"); }},
    {"ForeignTableShape",
     [](const fs::path& folder) {
       fs::remove(folder / "settings.db");
       Exec(folder / "settings.db", "CREATE TABLE settings(name TEXT, data BLOB); INSERT INTO settings VALUES ('a', x'00')");
     }},
};

// Each damage, with the last good copy beside the file and without it.
class DamagedFileTest : public SqliteSettingsTest, public ::testing::WithParamInterface<std::tuple<DamageCase, bool>> {};

TEST_P(DamagedFileTest, IsKeptAsideUnchangedAndTheProfileComesBackFromTheCopyOrStartsEmpty) {
  const auto& [damage, withCopy] = GetParam();
  WriteBigProfile(folder_);
  ASSERT_TRUE(fs::exists(Copy()));
  damage.make(folder_);
  if (!withCopy) fs::remove(Copy());
  const std::string damaged = ReadBytes(Db());
  const bool had_wal = fs::exists(folder_ / "settings.db-wal");
  const std::string wal = had_wal ? ReadBytes(folder_ / "settings.db-wal") : "";

  {
    auto s = Open();
    ASSERT_EQ(log_.lines().size(), 1u);
    const std::string& line = log_.lines()[0];
    EXPECT_TRUE(line.starts_with("settings file damaged (")) << line;
    EXPECT_TRUE(Contains(line, "; kept aside as " + Aside(1).string() + "; ")) << line;
    EXPECT_TRUE(line.ends_with(withCopy ? "; the profile comes back from the last good copy " + Copy().string()
                                        : "; starting from an empty profile"))
        << line;
    if (withCopy) {
      EXPECT_EQ(s->GetInt("unlock04"), 1);
      EXPECT_EQ(s->GetString("MYNAME"), "Zé");
      EXPECT_EQ(s->GetString("KEY299"), std::string(200, 'a' + 299 % 26));
      EXPECT_GE(s->All().size(), 302u);
    } else {
      EXPECT_EQ(s->All().size(), 0u);
    }

    ASSERT_TRUE(fs::exists(Aside(1)));
    EXPECT_TRUE(ReadBytes(Aside(1)) == damaged) << "the damaged bytes were not kept as they were";
    EXPECT_EQ(fs::exists(Aside(1, "-wal")), had_wal);
    if (had_wal) {
      EXPECT_TRUE(ReadBytes(Aside(1, "-wal")) == wal) << "the WAL was not kept as it was";
    }
    s->SetInt("unlock05", 1);
  }
  log_.Clear();
  auto s = Open();
  EXPECT_EQ(s->GetInt("unlock04"), withCopy ? 1 : 0);
  EXPECT_EQ(s->GetInt("unlock05"), 1);
  EXPECT_EQ(log_.lines(), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(Aside(2)));
}

INSTANTIATE_TEST_SUITE_P(Damage, DamagedFileTest, ::testing::Combine(::testing::ValuesIn(kDamage), ::testing::Bool()),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) ? "_WithCopy" : "_WithoutCopy");
                         });

TEST_F(SqliteSettingsTest, RemovedFileComesBackFromTheCopyAndAFreshOneStartsSilently) {
  {
    auto s = Open();
    s->SetInt("unlock02", 1);
    s->SetFloat("HILUX_BODY_G", 0.25f);
  }
  Open().reset();  // a clean start: the copy holds both
  fs::remove(Db());
  {
    auto s = Open();
    EXPECT_EQ(log_.lines(), std::vector<std::string>{"settings file " + Db().string() +
                                                     " is missing; the profile comes back from the last good copy " +
                                                     Copy().string()});
    EXPECT_EQ(s->GetInt("unlock02"), 1);
    EXPECT_EQ(s->GetFloat("HILUX_BODY_G"), 0.25f);
  }
  // Without a copy a missing file is a new installation.
  fs::remove(Db());
  fs::remove(Copy());
  log_.Clear();
  auto s = Open();
  EXPECT_EQ(s->All().size(), 0u);
  EXPECT_EQ(log_.lines(), std::vector<std::string>{});
}

// The copy is taken after an unlock as well as after a clean start, and a copy that is itself
// damaged is neither used nor kept: the next copy replaces it.
TEST_F(SqliteSettingsTest, TheCopyFollowsUnlocksAndADamagedCopyIsReplaced) {
  SqliteSettings::Options unlocks{[](std::string_view key) {
    return key.starts_with("unlock") ? SqliteSettings::Durability::kDurableAndCopy
                                     : SqliteSettings::Durability::kDurable;
  }};
  {
    auto s = SqliteSettings::Open(folder_, unlocks);
    s->SetInt("unlock07", 1);
    s->SetString("MYNAME", "after the unlock");
  }
  WriteBytes(Db(), RandomBytes(4096, 5));
  {
    auto s = Open();
    EXPECT_EQ(s->GetInt("unlock07"), 1);
    EXPECT_EQ(s->GetString("MYNAME"), "") << "the copy was taken at the unlock, before the name";
  }

  WriteBytes(Copy(), RandomBytes(4096, 6));
  WriteBytes(Db(), RandomBytes(4096, 7));
  log_.Clear();
  {
    auto s = Open();
    EXPECT_EQ(s->All().size(), 0u);
    ASSERT_EQ(log_.lines().size(), 1u);
    EXPECT_TRUE(Contains(log_.lines()[0], "; starting from an empty profile (the last good copy cannot be used: "))
        << log_.lines()[0];
    s->SetInt("unlock01", 1);
  }
  Open().reset();  // a clean start writes a sound copy over the damaged one
  fs::remove(Db());
  log_.Clear();
  auto s = Open();
  EXPECT_EQ(s->GetInt("unlock01"), 1);
  ASSERT_EQ(log_.lines().size(), 1u);
  EXPECT_TRUE(Contains(log_.lines()[0], "comes back from the last good copy")) << log_.lines()[0];
}

// ---- Values of the wrong type -------------------------------------------------------------

// An edited file: each row's value has a storage class that does not go with its type.
TEST_F(SqliteSettingsTest, ValueOfTheWrongStorageClassIsLoggedWithItsKeyAndReadsAsZero) {
  struct Row {
    const char* key;
    const char* type;
    const char* value;  // SQL
    const char* says;
  };
  const std::vector<Row> rows = {
      {"unlock04", "int", "'1'", "is stored as text, not as int; it reads as 0"},
      {"unlock05", "int", "1.0", "is stored as real, not as int; it reads as 0"},
      {"unlock06", "int", "NULL", "is stored as null, not as int; it reads as 0"},
      {"unlock07", "int", "5000000000", "is out of the range of an int; it reads as 0"},
      {"AMAROK_BODY_R", "float", "1", "is stored as integer, not as float; it reads as 0"},
      {"AMAROK_BODY_G", "float", "'0.5'", "is stored as text, not as float; it reads as 0"},
      {"MYNAME", "text", "x'41'", "is stored as blob, not as text; it reads as the empty text"},
      {"RODAMODELHILUX", "text", "3", "is stored as integer, not as text; it reads as the empty text"},
  };
  Open()->SetInt("unlock08", 1);
  for (const Row& r : rows) {
    Exec(Db(), ("INSERT INTO settings VALUES ('" + std::string(r.key) + "', '" + r.type + "', " + r.value + ")").c_str());
  }
  {
    auto s = Open();
    std::vector<std::string> expected;
    for (const Row& r : rows) expected.push_back("settings value of " + std::string(r.key) + " " + r.says);
    std::sort(expected.begin(), expected.end());
    auto lines = log_.lines();
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(s->GetInt("unlock04"), 0);
    EXPECT_EQ(s->GetInt("unlock07"), 0);
    EXPECT_EQ(s->GetFloat("AMAROK_BODY_R"), 0.0f);
    EXPECT_EQ(s->GetString("MYNAME"), "");
    EXPECT_EQ(s->GetInt("unlock08"), 1);
    // Writing the zero the key reads as still mends the row.
    s->SetInt("unlock04", 0);
    s->SetInt("unlock05", 1);
  }
  log_.Clear();
  auto s = Open();
  EXPECT_EQ(log_.lines().size(), rows.size() - 2);
  EXPECT_EQ(s->GetInt("unlock05"), 1);
  for (const auto& line : log_.lines()) EXPECT_FALSE(Contains(line, "unlock04") || Contains(line, "unlock05")) << line;
}

TEST_F(SqliteSettingsTest, ReadWithTheGetterOfAnotherTypeIsLoggedOnceWithItsKey) {
  auto s = Open();
  s->SetFloat("unlock04", 1.0f);
  s->SetString("SUSPHILUX", "-0.2");
  EXPECT_EQ(s->GetInt("unlock04"), 0);
  EXPECT_EQ(s->GetInt("unlock04"), 0);
  EXPECT_EQ(s->GetFloat("SUSPHILUX"), 0.0f);
  EXPECT_EQ(s->GetFloat("unlock04"), 1.0f);
  EXPECT_EQ(s->GetInt("NEVERWRITTEN"), 0);
  EXPECT_EQ(log_.lines(), (std::vector<std::string>{
                              "settings key unlock04 holds a float, not an int; it reads as 0",
                              "settings key SUSPHILUX holds a text, not a float; it reads as 0",
                          }));
}

TEST_F(SqliteSettingsTest, DamagedFileTakesTheFirstFreeDamagedName) {
  WriteBytes(Aside(1), "older");
  WriteBytes(Aside(2, "-wal"), "older wal");
  WriteBytes(Db(), RandomBytes(4096, 4));
  auto s = Open();
  EXPECT_TRUE(ReadBytes(Aside(3)) == RandomBytes(4096, 4));
  EXPECT_EQ(ReadBytes(Aside(1)), "older");
  EXPECT_EQ(ReadBytes(Aside(2, "-wal")), "older wal");
  EXPECT_FALSE(fs::exists(Aside(2)));
  ASSERT_EQ(log_.lines().size(), 1u);
  EXPECT_TRUE(Contains(log_.lines()[0], Aside(3).string())) << log_.lines()[0];
}

// ---- Folders and files that cannot be used ------------------------------------------------

// Each case leaves a place where no settings file can be written (for an unprivileged player),
// and names what must stay as it is there.
struct UnusableCase {
  const char* name;
  std::function<fs::path(const fs::path& root)> make;  // returns the profile folder to open
  const char* says;                                     // what the log line says
};

// The game runs as an ordinary user; as root, permissions would not stop anything, so the
// child drops to the `nobody` account first.
TEST_F(SqliteSettingsTest, UnusableFolderOrFileFallsBackToAStoreInMemory) {
  const std::vector<UnusableCase> cases = {
      {"folder below a regular file",
       [](const fs::path& root) {
         WriteBytes(root / "a-file", "x");
         return root / "a-file" / "profile";
       },
       "cannot be created"},
      {"folder without write permission",
       [](const fs::path& root) {
         fs::create_directory(root / "locked");
         fs::permissions(root / "locked", fs::perms(0555));
         return root / "locked" / "profile";
       },
       "cannot be created"},
      {"file cannot be created",
       [](const fs::path& root) {
         fs::create_directory(root / "locked-profile");
         fs::permissions(root / "locked-profile", fs::perms(0555));
         return root / "locked-profile";
       },
       "cannot be opened"},
      {"settings.db is a folder",
       [](const fs::path& root) {
         fs::create_directories(root / "odd" / "settings.db");
         return root / "odd";
       },
       "cannot be opened"},
      {"read-only file with a profile in it",
       [](const fs::path& root) {
         const fs::path folder = root / "read-only";
         SqliteSettings::Open(folder)->SetInt("unlock04", 1);
         fs::permissions(folder / "settings.db", fs::perms(0444));
         fs::permissions(folder, fs::perms(0555));
         return folder;
       },
       "cannot be opened (the file is read-only)"},
  };
  fs::permissions(folder_, fs::perms(0755));  // let `nobody` in
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path profile = c.make(folder_);
    const std::string before = ReadBytes(profile / "settings.db");
    const std::string report = InChild([&] {
      if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return std::string("cannot drop root");
      MemoryLog log;
      auto s = SqliteSettings::Open(profile);
      if (s == nullptr) return std::string("no store");
      s->SetInt("unlock04", 7);
      std::string out;
      if (s->GetInt("unlock04") != 7) out += "the store does not hold a write; ";
      if (log.lines().size() != 1 || !Contains(log.lines()[0], c.says) ||
          !Contains(log.lines()[0], "will not be saved")) {
        out += "log:";
        for (const auto& line : log.lines()) out += " [" + line + "]";
      }
      return out;
    });
    EXPECT_EQ(report, "");
    EXPECT_TRUE(ReadBytes(profile / "settings.db") == before) << "the file was changed";
  }
}

}  // namespace
}  // namespace pg

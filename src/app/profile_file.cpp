/*
 * Opens the save file with the game's durability rules and carries the garage profile to and from
 * a JSON file. Export reads every stored entry, keeps those that pass the key table and writes the
 * text through a temporary file. Import goes the other way and is strict: size, JSON, header, then
 * each entry, and only a profile that passes whole reaches the store. The checks return their
 * complaint as text, and an empty text means success.
 */
#include "app/profile_file.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <ostream>
#include <set>
#include <system_error>

#include "app/dump.h"
#include "content/profile_keys.h"

namespace pg {

namespace fs = std::filesystem;
using ParsedJson = nlohmann::json;
using WrittenJson = nlohmann::ordered_json;  // the file keeps its fields in the order written

namespace {

// Both are written on export and must match exactly on import, so changing either makes earlier
// files unreadable.
constexpr const char* kFormat = "pickup-garage profile";
constexpr int kVersion = 1;
// A whole profile is a few kilobytes; anything much bigger is not one.
constexpr uintmax_t kLargestFile = 64 * 1024;

// A float as the shortest decimal that reads back as the same float (0.3, not
// 0.30000001192092896), unless reading it back through a double would not give it exactly.
WrittenJson ExactFloatJson(float f) {
  // The shortest form is taken only if it survives the trip an import makes, decimal to double to
  // float. For 0.3f the text 0.3 does. Otherwise the float is widened to double, which is exact
  // but longer.
  WrittenJson shortest = FloatJson(f);
  if (shortest.is_number() && static_cast<float>(shortest.get<double>()) == f) return shortest;
  return static_cast<double>(f);
}

WrittenJson ValueJson(const Settings::Value& v) {
  if (const int* i = std::get_if<int>(&v)) return *i;
  if (const float* f = std::get_if<float>(&v)) return ExactFloatJson(*f);
  return std::get<std::string>(v);
}

// The value of one profile entry, or why it is not one.
std::string EntryValue(const ProfileKey& key, const ParsedJson& entry, Settings::Value* value) {
  // Checks shape first, then type, then value, so that each later step can rely on the earlier
  // ones. `*value` may already be set when the last check fails; callers must look at the returned
  // text first.
  if (!entry.is_object()) return "each key must hold an object with its type and value";
  for (const auto& [field, _] : entry.items()) {
    if (field != "type" && field != "value") return "unknown field \"" + field + "\"";
  }
  if (!entry.contains("type") || !entry.contains("value")) return "each key must hold an object with its type and value";
  const ParsedJson& type = entry["type"];
  if (!type.is_string()) return "the type must be a text";
  // The type in the file is only a cross-check: the key table decides how the value is read.
  if (type.get<std::string>() != TypeName(key.type)) {
    return "the type is " + type.dump() + ", the game keeps " + (key.type == ProfileKey::Type::kInt ? "an " : "a ") +
           TypeName(key.type) + " there";
  }
  const ParsedJson& v = entry["value"];
  switch (key.type) {
    case ProfileKey::Type::kInt:
      if (!v.is_number_integer()) return "the value must be a whole number";
      // The library keeps non-negative whole numbers as unsigned, so those are compared unsigned.
      // Read as int64_t, 18446744073709551615 would become -1 and pass the range test.
      if (v.is_number_unsigned() ? v.get<uint64_t>() > static_cast<uint64_t>(INT_MAX)
                                 : (v.get<int64_t>() < INT_MIN || v.get<int64_t>() > INT_MAX)) {
        return "the value " + v.dump() + " does not fit an int";
      }
      *value = v.get<int>();
      break;
    case ProfileKey::Type::kFloat:
      // A whole number is fine for a float, so 1 is read as 1.0.
      if (!v.is_number()) return "the value must be a number";
      *value = static_cast<float>(v.get<double>());
      break;
    case ProfileKey::Type::kText:
      if (!v.is_string()) return "the value must be a text";
      *value = v.get<std::string>();
      break;
  }
  return CheckProfileValue(key, *value);
}

// Writes `text` to `file` through a temporary file, so a file that was there is replaced whole
// or not at all.
std::string WriteFile(const fs::path& file, const std::string& text) {
  // The name is extended, not replaced: "a.json" gives "a.json.partial" in the same folder, so the
  // rename stays within one file system.
  fs::path temp = file;
  temp += ".partial";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << text;
    // Flushed before the test, because a full disk may show only when the buffered text is really
    // written. The block then closes the file ahead of the rename.
    out.flush();
    if (!out) return std::error_code(errno, std::generic_category()).message();
  }
  std::error_code ec;
  fs::rename(temp, file, ec);
  if (ec) {
    fs::remove(temp, ec);
    return ec.message();
  }
  return {};
}

}  // namespace

SqliteSettings::Options SaveOptions() {
  SqliteSettings::Options options;
  // Decides per key at run time. A name that is not in the table is treated like an ordinary
  // setting and saved behind.
  options.durability = [](std::string_view name) {
    const ProfileKey* key = FindProfileKey(name);
    return key != nullptr && key->use == ProfileKey::Use::kUnlock ? SqliteSettings::Durability::kDurableAndCopy
                                                                   : SqliteSettings::Durability::kBehind;
  };
  return options;
}

std::unique_ptr<Settings> OpenSaveFile(const fs::path& folder) { return SqliteSettings::Open(folder, SaveOptions()); }

std::string ProfileJson(const std::vector<Settings::Entry>& entries, std::vector<std::string>* leftOut) {
  WrittenJson settings = WrittenJson::object();
  for (const auto& e : entries) {
    const ProfileKey* key = FindProfileKey(e.key);
    // Export applies the same value check as import, so it does not write an entry that import
    // would refuse for its value. A bad entry is skipped and reported, and the rest still goes
    // out.
    const std::string why = key ? CheckProfileValue(*key, e.value) : "not a key of the garage profile";
    if (!why.empty()) {
      leftOut->push_back(e.key + ": " + why);
      continue;
    }
    settings[e.key] = {{"type", TypeName(key->type)}, {"value", ValueJson(e.value)}};
  }
  const WrittenJson file = {{"format", kFormat}, {"version", kVersion}, {"settings", settings}};
  return file.dump(2) + "\n";
}

std::string ParseProfile(std::string_view text, std::vector<Settings::Entry>* entries) {
  // A key twice in one object would leave it open which value counts.
  std::vector<std::set<std::string>> seen;
  // Remembers only the first repeated key, for the message.
  std::string twice;
  using Event = ParsedJson::parse_event_t;
  // Called by the parser as it goes. `seen` is a stack with one set of names for each object still
  // open, so {"a": {"a": 1}} is fine while {"a": 1, "a": 2} is caught. It returns true throughout
  // to keep every value; the verdict waits until parsing is over.
  auto watch = [&](int, Event event, ParsedJson& parsed) {
    if (event == Event::object_start) seen.emplace_back();
    if (event == Event::object_end && !seen.empty()) seen.pop_back();
    if (event == Event::key && !seen.empty() && !seen.back().insert(parsed.get<std::string>()).second &&
        twice.empty()) {
      twice = parsed.get<std::string>();
    }
    return true;
  };
  ParsedJson doc;
  try {
    doc = ParsedJson::parse(text.begin(), text.end(), watch);
  } catch (const ParsedJson::parse_error& e) {
    return std::string("it is not JSON (") + e.what() + ")";
  }
  if (!twice.empty()) return "\"" + twice + "\" appears twice";
  if (!doc.is_object()) return "it is not a profile: the file must hold one object";
  for (const auto& [field, _] : doc.items()) {
    if (field != "format" && field != "version" && field != "settings") return "unknown field \"" + field + "\"";
  }
  if (!doc.contains("format") || doc["format"] != kFormat) {
    return std::string("it is not a profile: \"format\" must be \"") + kFormat + "\"";
  }
  // The integer test is needed because 1.0 compares equal to 1 in this library.
  if (!doc.contains("version") || !doc["version"].is_number_integer() || doc["version"] != kVersion) {
    return "version " + (doc.contains("version") ? doc["version"].dump() : std::string("(none)")) +
           " is not one this game reads (it reads version " + std::to_string(kVersion) + ")";
  }
  if (!doc.contains("settings") || !doc["settings"].is_object()) return "\"settings\" must be an object";

  // Collected on the side and handed over only at the end, so `*entries` is untouched when any
  // entry is refused.
  std::vector<Settings::Entry> out;
  for (const auto& [name, entry] : doc["settings"].items()) {
    const ProfileKey* key = FindProfileKey(name);
    if (key == nullptr) return "\"" + name + "\" is not a key of the garage profile";
    Settings::Value value;
    if (std::string why = EntryValue(*key, entry, &value); !why.empty()) return name + ": " + why;
    out.push_back({name, std::move(value)});
  }
  *entries = std::move(out);
  return {};
}

int ExportProfile(const fs::path& folder, const fs::path& file, std::ostream& out, std::ostream& err) {
  auto store = OpenSaveFile(folder);
  // Opening can yield a store that is not the SQLite one when the file is unusable. Its contents
  // are not the player's profile, so exporting them would mislead.
  if (dynamic_cast<SqliteSettings*>(store.get()) == nullptr) {
    err << "pickup-garage: no profile to export: the save file in " << folder.string() << " cannot be opened\n";
    return 2;
  }
  std::vector<std::string> leftOut;
  const auto entries = store->All();
  const std::string text = ProfileJson(entries, &leftOut);
  for (const auto& line : leftOut) err << "pickup-garage: left out of the export: " << line << "\n";
  if (std::string error = WriteFile(file, text); !error.empty()) {
    err << "pickup-garage: cannot write " << file.string() << " (" << error << ")\n";
    return 2;
  }
  // The subtraction holds because ProfileJson adds exactly one line for each entry it skips.
  // Skipped entries do not change the exit status.
  out << "profile exported to " << file.string() << " (" << entries.size() - leftOut.size() << " keys)\n";
  return 0;
}

// Everything that can refuse the file comes before the save file is opened, and ReplaceAll is the
// only step that changes it.
int ImportProfile(const fs::path& folder, const fs::path& file, std::ostream& out, std::ostream& err) {
  auto refuse = [&](const std::string& why) {
    err << "pickup-garage: " << file.string() << " cannot be imported: " << why << "; nothing was changed\n";
    return 2;
  };
  std::error_code ec;
  const uintmax_t size = fs::file_size(file, ec);
  if (ec) return refuse("it cannot be read (" + ec.message() + ")");
  // Tested before reading, so a huge file is never loaded into memory.
  if (size > kLargestFile) return refuse("it is " + std::to_string(size) + " bytes, far more than a profile");
  std::ifstream in(file, std::ios::binary);
  const std::string text(std::istreambuf_iterator<char>(in), {});
  // The iterators read past the stream's own state flags, so this catches a file that did not
  // open.
  if (!in && !in.eof()) return refuse("it cannot be read");

  std::vector<Settings::Entry> entries;
  if (std::string why = ParseProfile(text, &entries); !why.empty()) return refuse(why);

  auto store = OpenSaveFile(folder);
  auto* sqlite = dynamic_cast<SqliteSettings*>(store.get());
  if (sqlite == nullptr) return refuse("the save file in " + folder.string() + " cannot be opened");
  fs::path keptAs;
  if (std::string error = sqlite->ReplaceAll(entries, &keptAs); !error.empty()) return refuse(error);
  out << "profile imported from " << file.string() << " (" << entries.size() << " keys); the save file before it is kept as "
      << keptAs.string() << "\n";
  return 0;
}

}  // namespace pg

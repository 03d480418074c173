/*
 * Keeps settings in an ordered map of typed values. The getters share one lookup that does not
 * convert between types, and the setters replace the value together with its type.
 */
#include "platform/memory_settings.h"

namespace pg {

namespace {
template <class T>
T Read(const std::map<std::string, Settings::Value, std::less<>>& values, std::string_view key) {
  // The map's transparent std::less<> finds a string_view without building a string.
  auto it = values.find(key);
  if (it == values.end()) return T{};
  if (const T* v = std::get_if<T>(&it->second)) return *v;
  // Stored as another type: after SetInt of 5, GetFloat on that key gives 0.
  return T{};
}
}  // namespace

int MemorySettings::GetInt(std::string_view key) const { return Read<int>(values_, key); }
float MemorySettings::GetFloat(std::string_view key) const { return Read<float>(values_, key); }
std::string MemorySettings::GetString(std::string_view key) const { return Read<std::string>(values_, key); }

void MemorySettings::SetInt(std::string_view key, int value) {
  values_.insert_or_assign(std::string(key), value);
  // Counts a write even when the value is unchanged.
  ++writes_;
}
void MemorySettings::SetFloat(std::string_view key, float value) {
  values_.insert_or_assign(std::string(key), value);
  ++writes_;
}
void MemorySettings::SetString(std::string_view key, std::string_view value) {
  values_.insert_or_assign(std::string(key), std::string(value));
  ++writes_;
}

std::vector<Settings::Entry> MemorySettings::All() const {
  std::vector<Entry> out;
  out.reserve(values_.size());
  // Copies entries in key order.
  for (const auto& [k, v] : values_) out.push_back({k, v});
  return out;
}

}  // namespace pg

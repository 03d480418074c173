#pragma once
// The settings store: the player's persistent key-value store of ints, floats and texts.
//
// A key holds one value of one type. Reading a key that was never written, or that holds a value
// of another type, gives 0, 0.0 or the empty text. Every write replaces the value (and its type)
// at once; there is no separate save step and the game never deletes a key.
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace pg {

class Settings {
 public:
  using Value = std::variant<int, float, std::string>;
  struct Entry {
    std::string key;
    Value value;
  };

  virtual ~Settings() = default;

  virtual int GetInt(std::string_view key) const = 0;
  virtual float GetFloat(std::string_view key) const = 0;
  virtual std::string GetString(std::string_view key) const = 0;

  // Every later read sees a write at once. How soon it is on disk is the store's own: the save
  // file makes most writes durable before they return, and writes colours a moment later
  // (backends/sqlite_settings.h).
  virtual void SetInt(std::string_view key, int value) = 0;
  virtual void SetFloat(std::string_view key, float value) = 0;
  virtual void SetString(std::string_view key, std::string_view value) = 0;

  // Every key with its value, sorted by key (for the scenario runner's dump and for tools).
  virtual std::vector<Entry> All() const = 0;
};

}  // namespace pg

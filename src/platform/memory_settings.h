#pragma once
// The in-memory settings store: what tests use, and the fallback when no file can be opened.
#include <map>

#include "platform/settings.h"

namespace pg {

class MemorySettings final : public Settings {
 public:
  int GetInt(std::string_view key) const override;
  float GetFloat(std::string_view key) const override;
  std::string GetString(std::string_view key) const override;
  void SetInt(std::string_view key, int value) override;
  void SetFloat(std::string_view key, float value) override;
  void SetString(std::string_view key, std::string_view value) override;
  std::vector<Entry> All() const override;

  // How many writes this store has taken (tests use it to see that a value was written again).
  int writes() const { return writes_; }

 private:
  std::map<std::string, Value, std::less<>> values_;
  int writes_ = 0;
};

}  // namespace pg

#pragma once
// The garage profile's keys: every key the game keeps in the settings store, with its type, the
// values the game can write to it, and what it is for (an unlock must be on the disk the moment it
// is granted). Carrying a profile to another machine checks a file against this table.
#include <string>
#include <string_view>
#include <vector>

#include "platform/settings.h"

namespace pg {

struct ProfileKey {
  enum class Type { kInt, kFloat, kText };
  enum class Use {
    kChoice,  // a garage choice: a button press, or a colour picker's every change
    kUnlock,  // an unlock slot, saved when a rewarded video has been watched
  };
  std::string_view name;
  Type type;
  Use use;
  // The values the game can write: an int from min to max, a float from min to max, a text of
  // min to max characters.
  double min, max;
};

// The 65 keys, sorted by name.
const std::vector<ProfileKey>& ProfileKeys();
// The key of that name (exactly), or null.
const ProfileKey* FindProfileKey(std::string_view name);
// Why the game could not have written `value` under `key`; the empty text when it could.
std::string CheckProfileValue(const ProfileKey& key, const Settings::Value& value);
// "int", "float" or "text".
const char* TypeName(ProfileKey::Type type);

}  // namespace pg

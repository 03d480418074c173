#pragma once
// The saved paint's keys: the truck word of a car model key and one colour channel of one part,
// "SAVEIRO" + "BODY" + "R" giving "SAVEIRO_BODY_R". Restoring, saving and the spawned trucks'
// getter all read and write these keys.
#include <string>
#include <string_view>

namespace pg {

// "SAVEIRO", "AMAROK" or "HILUX" for the three car model keys (compared exactly); null otherwise.
inline const char* TruckWord(std::string_view carModel) {
  if (carModel == "saveiro") return "SAVEIRO";
  if (carModel == "amarok") return "AMAROK";
  if (carModel == "hilux") return "HILUX";
  return nullptr;
}

// part: "BODY", "RODAS" or "VIDROS"; channel: "R", "G", "B" or "A".
inline std::string ColourKey(const char* truck, const char* part, const char* channel) {
  return std::string(truck) + "_" + part + "_" + channel;
}

}  // namespace pg

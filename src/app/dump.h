#pragma once
// The whole state of a running game as one JSON object: time, new log lines, settings, the
// controller's fields, every scene object with its components, and the materials.
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace pg {

class Runtime;
class Component;

// A float as JSON: the shortest decimal that reads back as the same float (1.1f shows as 1.1).
nlohmann::ordered_json FloatJson(float value);
// Every field a component lists, by name.
nlohmann::ordered_json ComponentJson(const Component& component);
nlohmann::ordered_json Dump(Runtime& runtime, const std::vector<std::string>& newLogLines);

}  // namespace pg
